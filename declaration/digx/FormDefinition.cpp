#include "declaration/digx/FormDefinition.h"

#include "declaration/xsd/UVYRXSDXML3.h"
#include "lib/foundation/TextLines.h"
#include "lib/foundation/XmlHandles.h"
#include "platform/CharacterReferences.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"

#include <QFileDevice>
#include <QIODevice>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <set>

namespace {

const QString kStreamError = QStringLiteral("Bląd w strumieniu danych: %1");

AppError streamError(const QString& fileName, const QString& problem)
{
    return AppError(kStreamError.arg(fileName.isEmpty() ? problem : fileName + QStringLiteral(": ") + problem));
}

struct ParseResult {
    xmlh::DocPtr doc;
    QString problem;
};

// Parses without network access, DTD loading or entity substitution; errors are collected, not printed.
// A document whose DTD declares entities is refused: its references could expand without bound.
ParseResult parseBytes(const QByteArray& bytes, const char* encoding, const QByteArray& url, int extraOptions = 0)
{
    ParseResult result;
    if (bytes.size() > INT_MAX) {
        result.problem = QStringLiteral("dokument jest za duży");
        return result;
    }
    const xmlh::ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        result.problem = QStringLiteral("brak pamięci na analizę dokumentu");
        return result;
    }
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | extraOptions;
    result.doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), static_cast<int>(bytes.size()),
                                       url.isEmpty() ? nullptr : url.constData(), encoding, options));
    const bool wellFormed = ctxt->wellFormed != 0;
    if (!result.doc || !wellFormed) {
        result.doc.reset();
        const xmlError* err = xmlCtxtGetLastError(ctxt.get());
        if (err && err->message) {
            QString message = QString::fromUtf8(err->message).trimmed();
            result.problem = err->line > 0 ? QStringLiteral("linia %1: %2").arg(err->line).arg(message) : message;
        } else {
            result.problem = QStringLiteral("dokument nie jest poprawnym XML");
        }
    }
    if (result.doc) {
        const QString refused = xmlh::dtdProblem(result.doc.get(), xmlh::DtdRule::NoEntityDeclarations);
        if (!refused.isEmpty()) {
            result.doc.reset();
            result.problem = refused;
        }
    }
    return result;
}

// Texts of a definition are decoded by the rule of their element, so the parser must hand over the file's
// own bytes, while a character reference stands for its Unicode character in every text. Each byte above
// 0x7F is therefore parsed as one code point of a block of 128 that no reference of the file names; a
// text then tells the file's bytes (ASCII and that block) from the characters its references gave. The
// blocks lie where XML allows name characters, so element names may hold any bytes too.
constexpr char32_t kFirstByteBlock = 0x40000;
constexpr char32_t kLastNameChar = 0xEFFFF;

// The first block no character reference of the file falls into; 0 when every block is taken.
char32_t freeByteBlock(const QByteArray& bytes)
{
    std::set<char32_t> taken;
    if (bytes.contains("&#")) {
        // In the file read as Latin-1, only references give characters above U+00FF.
        const QString decoded = DecodeCharacterReferences(QString::fromLatin1(bytes), {});
        for (const char32_t code : decoded.toUcs4())
            if (code >= kFirstByteBlock) taken.insert((code - kFirstByteBlock) / 0x80);
    }
    char32_t block = 0;
    while (taken.count(block)) ++block;
    const char32_t first = kFirstByteBlock + block * 0x80;
    return first + 0x7F <= kLastNameChar ? first : 0;
}

// The bytes as UTF-8 text in which every byte above 0x7F became its code point of the block.
QByteArray bytesAsMarkedText(const QByteArray& bytes, char32_t block)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out += byte;
            continue;
        }
        const char32_t code = block + (b - 0x80);  // four bytes of UTF-8, as every code point above U+FFFF
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

QString decodeBytes(const QByteArray& bytes, TDigXCoding coding)
{
    return coding == TDigXCoding::Cp1250 ? CodePage1250::toUnicode(bytes) : QString::fromUtf8(bytes);
}

quint8 readByteNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? static_cast<quint8>(value & 0xFF) : 0;
}

// Fills one of the two maps from the children of its element.
void readMap(const TDigXDocument& doc, const xmlNode* element, bool decodeColons, QStringList& lines)
{
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        QString path = doc.Name(child);
        if (decodeColons) path = TVYRXSDXML::UpdateXmlNodeName(path, true);
        lines << path + u'=' + doc.Text(child);
    }
}

} // namespace

TDigXDocument::TDigXDocument(xmlDocPtr doc, char32_t byteBlock, QString fileName)
    : FDoc(doc), FByteBlock(byteBlock), FFileName(std::move(fileName))
{
}

std::shared_ptr<TDigXDocument> TDigXDocument::Parse(const QByteArray& bytes, const QString& fileName)
{
    if (bytes.size() > INT_MAX) throw streamError(fileName, QStringLiteral("dokument jest za duży"));
    xmlInitParser();
    const QByteArray url = fileName.toUtf8();
    // Read the file's bytes first, so that every text can be decoded by its own rule; a UTF-8 byte-order
    // mark is dropped for that reading, and the file's own encoding declaration does not apply to it.
    QByteArray raw = bytes;
    if (raw.startsWith("\xEF\xBB\xBF")) raw.remove(0, 3);
    if (const char32_t block = freeByteBlock(raw)) {
        ParseResult byBytes = parseBytes(bytesAsMarkedText(raw, block), "UTF-8", url, XML_PARSE_IGNORE_ENC);
        if (byBytes.doc)
            return std::shared_ptr<TDigXDocument>(new TDigXDocument(byBytes.doc.release(), block, fileName));
    }
    // A file that is not byte-oriented (UTF-16): read by the document's own encoding.
    ParseResult declared = parseBytes(bytes, nullptr, url);
    if (declared.doc)
        return std::shared_ptr<TDigXDocument>(new TDigXDocument(declared.doc.release(), 0, fileName));
    throw streamError(fileName, declared.problem);
}

QString TDigXDocument::Decode(const xmlChar* text, TDigXCoding coding) const
{
    if (!text) return {};
    const QString unicode = QString::fromUtf8(reinterpret_cast<const char*>(text));
    if (FByteBlock == 0) return unicode;
    // Runs of the file's bytes are decoded by the rule; characters of references are taken as they are.
    QString out;
    QByteArray pending;
    for (const char32_t code : unicode.toUcs4()) {
        if (code < 0x80) {
            pending += static_cast<char>(code);
        } else if (code >= FByteBlock && code < FByteBlock + 0x80) {
            pending += static_cast<char>(0x80 + (code - FByteBlock));
        } else {
            out += decodeBytes(pending, coding);
            pending.clear();
            out += QString::fromUcs4(&code, 1);
        }
    }
    out += decodeBytes(pending, coding);
    return out;
}

QString TDigXDocument::Text(const xmlNode* node, TDigXCoding coding) const
{
    if (!node) return {};
    const QByteArray content = xmlh::contentBytes(node);
    return Decode(reinterpret_cast<const xmlChar*>(content.constData()), coding);
}

QString TDigXDocument::Name(const xmlNode* node) const
{
    if (!node || !node->name) return {};
    QString name = Decode(node->name);
    if (node->ns && node->ns->prefix) name = Decode(node->ns->prefix) + u':' + name;
    return name;
}

QString TDigXDocument::Attribute(const xmlNode* node, const char* name, bool* present) const
{
    xmlAttrPtr attr = node ? xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) : nullptr;
    if (present) *present = attr != nullptr;
    if (!attr) return {};
    const xmlh::CharPtr value(xmlNodeListGetString(FDoc.get(), attr->children, 1));
    return Decode(value.get());
}

xmlNodePtr TDigXDocument::FindChild(const xmlNode* parent, const char* name)
{
    if (!parent) return nullptr;
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || (child->ns && child->ns->prefix)) continue;
        if (xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0) return child;
    }
    return nullptr;
}

QString ReadInitialScript(const TDigXDocument& doc, const xmlNode* element, TDigXCoding coding)
{
    if (!element) return {};
    if (!element->children) return doc.Text(element, coding);
    QString script;
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) continue;
        script += TextLines::join(TextLines::split(doc.Text(child, coding)));
    }
    return script;
}

TDigXDefinition ReadDigXDefinition(const QByteArray& bytes, const QString& fileName)
{
    TDigXDefinition def;
    def.Document = TDigXDocument::Parse(bytes, fileName);
    const TDigXDocument& doc = *def.Document;
    const xmlNodePtr root = doc.Root();
    if (!root) throw streamError(fileName, QStringLiteral("Brak elementu głównego"));

    const xmlNodePtr info = TDigXDocument::FindChild(root, "Info");
    if (!info) throw streamError(fileName, QStringLiteral("Brak elementu \"Info\""));
    if (const xmlNodePtr version = TDigXDocument::FindChild(info, "Version"))
        def.Version = readByteNumber(doc.Text(version));
    if (const xmlNodePtr versionDigx = TDigXDocument::FindChild(info, "VersionDigx"))
        def.VersionDigx = readByteNumber(doc.Text(versionDigx));

    const TDigXCoding scriptCoding = def.VersionDigx == 0 ? TDigXCoding::Cp1250 : TDigXCoding::Utf8;
    if (const xmlNodePtr scripts = TDigXDocument::FindChild(root, "Skrypty"))
        if (const xmlNodePtr location = TDigXDocument::FindChild(scripts, "SHTTPSciezka"))
            def.HTTPXSDFileName = doc.Text(location, scriptCoding);
    if (const xmlNodePtr script = TDigXDocument::FindChild(root, "SkryptPoczatkowy"))
        def.InitialScript = ReadInitialScript(doc, script, scriptCoding);

    const xmlNodePtr values = TDigXDocument::FindChild(root, "Wartosci");
    if (!values) throw streamError(fileName, QStringLiteral("Brak elementu \"Wartosci\""));
    readMap(doc, values, def.VersionDigx != 0, def.Values);
    const xmlNodePtr conditions = TDigXDocument::FindChild(root, "Warunki");
    if (!conditions) throw streamError(fileName, QStringLiteral("Brak elementu \"Warunki\""));
    readMap(doc, conditions, def.VersionDigx != 0, def.Conditions);

    def.ObjectModel = TDigXDocument::FindChild(root, "ObjectModel");
    return def;
}

TDigXDefinition ReadDigXDefinition(QIODevice& stream, const QString& fileName)
{
    QString name = fileName;
    if (name.isEmpty())
        if (auto* file = qobject_cast<QFileDevice*>(&stream)) name = file->fileName();
    return ReadDigXDefinition(stream.readAll(), name);
}

namespace {

const xmlChar* X(const QByteArray& s) { return reinterpret_cast<const xmlChar*>(s.constData()); }

xmlNodePtr addTextChild(xmlNodePtr parent, const QString& name, const QString& text)
{
    const QByteArray utf8Name = name.toUtf8();
    if (xmlValidateName(X(utf8Name), 0) != 0)
        throw AppError(QStringLiteral("Ścieżka \"%1\" nie może być nazwą elementu definicji").arg(name));
    xmlNodePtr node = xmlNewChild(parent, nullptr, X(utf8Name), nullptr);
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.isEmpty()) xmlNodeAddContentLen(node, X(utf8), static_cast<int>(utf8.size()));
    return node;
}

void writeMap(xmlNodePtr parent, const QString& name, const QStringList& lines)
{
    xmlNodePtr map = xmlNewChild(parent, nullptr, X(name.toUtf8()), nullptr);
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        const QString path = eq < 0 ? line : line.left(eq);
        addTextChild(map, TVYRXSDXML::UpdateXmlNodeName(path, false), eq < 0 ? QString() : line.mid(eq + 1));
    }
}

} // namespace

QByteArray WriteDigXDefinition(const TDigXDefinition& def, quint8 versionDigx,
                               const std::function<bool(xmlNodePtr objectModel)>& writeModel)
{
    if (versionDigx == 0)
        throw AppError(QStringLiteral("Definicja z modelem obiektów musi mieć wersję formatu co najmniej 1"));
    QString rootName = QStringLiteral("DIGX");
    if (def.Document && def.Document->Root()) rootName = def.Document->Name(def.Document->Root());
    const xmlh::DocPtr doc(xmlNewDoc(X("1.0")));
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X(rootName.toUtf8()), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlNodePtr info = xmlNewChild(root, nullptr, X("Info"), nullptr);
    addTextChild(info, QStringLiteral("Version"), QString::number(def.Version));
    addTextChild(info, QStringLiteral("VersionDigx"), QString::number(versionDigx));
    xmlNodePtr scripts = xmlNewChild(root, nullptr, X("Skrypty"), nullptr);
    addTextChild(scripts, QStringLiteral("SHTTPSciezka"), def.HTTPXSDFileName);
    addTextChild(root, QStringLiteral("SkryptPoczatkowy"), def.InitialScript);
    writeMap(root, QStringLiteral("Wartosci"), def.Values);
    writeMap(root, QStringLiteral("Warunki"), def.Conditions);
    if (writeModel) {
        xmlNodePtr model = xmlNewChild(root, nullptr, X("ObjectModel"), nullptr);
        if (!writeModel(model)) throw AppError(QStringLiteral("Nie udało się zapisać modelu obiektów"));
    }
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &dumped, &size, "UTF-8", 1);
    const xmlh::CharPtr buffer(dumped);
    if (!buffer) throw AppError(QStringLiteral("Nie udało się zapisać definicji"));
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), size);
}
