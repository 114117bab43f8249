#pragma once
// Reading of form definitions (".DIGX" files): the schema location, the initial script, the value and
// condition maps and the optional serialised object model. The engine component loads a definition
// through ReadDigXDefinition; the object model's element stays reachable through the parsed document.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <libxml/tree.h>
#include "lib/foundation/XmlHandles.h"
#include <functional>
#include <memory>

class QIODevice;

// How a text of the definition is to be read: the generation-0 script and schema location are
// Windows-1250, everything else is UTF-8.
enum class TDigXCoding { Utf8, Cp1250 };

// A parsed definition document. Parsing keeps the file's bytes as they stand (each text is decoded by
// the rule of the element it comes from, each character reference stands for its Unicode character);
// a file that cannot be read byte by byte (UTF-16) is parsed by its own encoding declaration instead. No
// network access, no DTD, no external entities.
class TDigXDocument {
public:
    // Raises AppError "Bląd w strumieniu danych: %s" naming the file when the bytes are not well-formed.
    static std::shared_ptr<TDigXDocument> Parse(const QByteArray& bytes, const QString& fileName = {});
    TDigXDocument(const TDigXDocument&) = delete;
    TDigXDocument& operator=(const TDigXDocument&) = delete;

    xmlDocPtr Doc() const { return FDoc.get(); }
    xmlNodePtr Root() const { return xmlDocGetRootElement(FDoc.get()); }
    const QString& FileName() const { return FFileName; }

    // The node's text (all text below it), decoded by the given rule.
    QString Text(const xmlNode* node, TDigXCoding coding = TDigXCoding::Utf8) const;
    // The element's name as written, with its namespace prefix.
    QString Name(const xmlNode* node) const;
    // The attribute's value; *present tells whether the attribute exists.
    QString Attribute(const xmlNode* node, const char* name, bool* present = nullptr) const;
    // Decodes a text that libxml2 handed over from this document.
    QString Decode(const xmlChar* text, TDigXCoding coding = TDigXCoding::Utf8) const;

    // The first child element of the given name (letter case counts), or none.
    static xmlNodePtr FindChild(const xmlNode* parent, const char* name);

private:
    TDigXDocument(xmlDocPtr doc, char32_t byteBlock, QString fileName);
    xmlh::DocPtr FDoc;
    char32_t FByteBlock;  // bytes 0x80-0xFF were parsed as this code point on; 0 when parsed as text
    QString FFileName;
};

// What one definition holds.
struct TDigXDefinition {
    quint8 Version = 0;
    quint8 VersionDigx = 0;
    QString HTTPXSDFileName;
    QString InitialScript;
    QStringList Values;      // lines path=expression, in the order of the definition
    QStringList Conditions;  // the same for the conditions
    std::shared_ptr<TDigXDocument> Document;
    xmlNodePtr ObjectModel = nullptr;  // the "ObjectModel" element inside Document, or none
};

// Reads a definition from its bytes; fileName names it in error messages. Raises AppError with
// "Bląd w strumieniu danych: %s" for a malformed definition or a missing "Info", "Wartosci" or "Warunki".
TDigXDefinition ReadDigXDefinition(const QByteArray& bytes, const QString& fileName = {});
// The same from a stream, from its current position to its end; a file names itself.
TDigXDefinition ReadDigXDefinition(QIODevice& stream, const QString& fileName = {});

// Writes a definition of generation versionDigx (1 or more, every text UTF-8) with the versions, the
// schema location, the initial script and the maps of def (each ":" of a path written as "_cln_"); when
// writeModel is given, an "ObjectModel" element follows, which it fills (false fails the writing). The
// root element keeps the name it had in def's document. Raises AppError when a path cannot be an element
// name or the model cannot be written.
QByteArray WriteDigXDefinition(const TDigXDefinition& def, quint8 versionDigx,
                               const std::function<bool(xmlNodePtr objectModel)>& writeModel = {});

// A definition's initial script from the "SkryptPoczatkowy" element: the lines of each child node in
// order joined by CR LF with a final CR LF, or the element's own text when it has no children.
QString ReadInitialScript(const TDigXDocument& doc, const xmlNode* element, TDigXCoding coding);
