/*
 * Turns an XML document into the HTML page its stylesheet describes. SetXML parses the document,
 * derives the stylesheet and schema names from its root and form code, and may validate it; then
 * HTML transforms in the calling thread, or RunTransform does so in a worker and hands the page to
 * OnEndTransform on the UI thread. Both go through DataTransform, which picks this process or a
 * child. Folders, settings, the cancel flag and the error list live in XsltShared and not in the
 * transformer, so the order in which errors are cleared, added and read matters throughout.
 */
#include "lib/transform/uXmlXsltTransform.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/download/StyleDownload.h"
#include "lib/download/SchemaResolver.h"
#include "lib/download/StyleResolver.h"
#include "lib/download/TransformGuard.h"
#include "lib/download/ViewLimits.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/download/XsltSharedState.h"
#include "lib/foundation/XmlHandles.h"
#include "lib/transform/TransformChild.h"
#include "lib/transform/TransformWatchdog.h"
#include "platform/Folders.h"
#include "platform/ReplaceFile.h"

using XsltShared::Html;

namespace {

// Input documents are read without network, DTD, entity substitution or XInclude.
constexpr int kInputOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

// An identity copy with one exception: an element without child nodes matches the first template,
// which outranks the copying one and writes nothing, so the element goes even if it has
// attributes. The test is made on the input, in one pass: <a><b/></a> becomes <a/>, not nothing.
const char* kEmptyElementStylesheet =
    R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" version="1.0" encoding="UTF-8" omit-xml-declaration="no" indent="yes"/>
<xsl:template match="*[not(node())]"/>
<xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>)XSL";

void ensureLibraries()
{
    // Workers and the UI thread may both arrive first; call_once lets one do the setup and holds
    // the others until it is finished.
    static std::once_flag once;
    std::call_once(once, [] {
        InstallXmlEntityLoader();
        xsltInit();
        exsltRegisterAll();
    });
}

// libxml2 and libxslt messages: one line each, CR LF inside, escaped, "<br>" after.
void collectMessage(void*, const QString& message)
{
    // CR LF is first reduced to LF, or the second replacement would turn it into CR CR LF.
    // "a\r\nb\n" becomes "a\r\nb" once the line ends at its tail are cut off.
    QString m = message;
    m.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\n', QLatin1String("\r\n"));
    while (m.endsWith(u'\r') || m.endsWith(u'\n')) m.chop(1);
    // A message made of line ends alone adds no line, so it does not raise the error count that
    // other code tests.
    if (m.isEmpty()) return;
    XsltShared::AddError(Html(m) + QStringLiteral("<br>"));
}

// Structured errors of schema parsing and validation, with the position shown once per place.
void schemaError(void*, xmlErrorPtr error)
{
    // Warnings (an import skipped because its namespace came already) do not make a document invalid.
    if (!error || error->level == XML_ERR_WARNING) return;
    const QString file = xmlh::text(reinterpret_cast<const xmlChar*>(error->file));
    const int line = error->line, column = error->int2;
    XsltShared::ErrorPosition last = XsltShared::LastErrorPosition();
    QString text;
    if (!(line == last.line && column == last.column && file == last.file)) {
        text = QStringLiteral("<font color=\"red\">linia: %1   kolumna: %2</font> ").arg(line).arg(column);
        if (file != last.file) text = QStringLiteral("Plik: ") + Html(file) + QStringLiteral("<br>") + text;
        XsltShared::SetLastErrorPosition({file, line, column});
    }
    // An empty string is shown as a pair of quotes, so that an empty value in the document can be
    // told from a value that was not reported. The pointer must not be null, which each caller
    // tests first.
    auto shown = [](const char* s) { return *s ? Html(QString::fromUtf8(s)) : QStringLiteral("\"\""); };
    if (error->str1) {
        const QString v = QStringLiteral("Wartość: <font color=\"red\">") + shown(error->str1) + QStringLiteral("</font>");
        text = text.isEmpty() ? v : text + QStringLiteral("  ") + v;
    }
    if (error->str2) text += QStringLiteral("   Powód błędu: ") + shown(error->str2);
    if (error->str3) text += QStringLiteral("<br>  ") + shown(error->str3);
    QString message = Html(xmlh::text(reinterpret_cast<const xmlChar*>(error->message)).trimmed());
    if (!message.isEmpty()) text = text.isEmpty() ? message : text + QStringLiteral("<br>") + message;
    if (!text.isEmpty()) XsltShared::AddError(text + QStringLiteral("<br>"));
}

QString setExtension(const QString& name, const QString& ext)
{
    // Only the part after the last dot is replaced, and a name without a dot just gets the
    // extension: "a.b.xsl" with ".htm" gives "a.b.htm", and "a" gives "a.htm".
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot >= 0 ? name.left(dot) : name) + ext;
}

QString cleanName(QString name)
{
    // The result is used as part of a file name, so both kinds of slash become hyphens before the
    // spaces go: "PIT / 37" gives "PIT-37".
    name = name.trimmed();
    name.replace(u'/', u'-').replace(u'\\', u'-');
    name.remove(u' ');
    return name;
}

// Why there is nothing to transform, unless an earlier line says so already.
void addNoDataError(const QByteArray& xml)
{
    if (XsltShared::ErrorCount() == 0)
        XsltShared::AddError(xml.isEmpty() ? QStringLiteral("Brak danych xml do wykonania transformacji xslt.<br>")
                                           : QStringLiteral("Nieprawidłowe dane xml do wykonania transformacji xslt.<br>"));
}

// Input with a document type declaration is refused with a line.
bool refusedForDtd(xmlDocPtr doc)
{
    // Either subset is enough to refuse the document. A null document is not refused and gets no
    // line, so callers test for it themselves.
    if (!doc || (!doc->intSubset && !doc->extSubset)) return false;
    XsltShared::AddError(QStringLiteral("Dane wejściowe zawierają deklarację DTD, której program nie przyjmuje.<br>"));
    return true;
}

using StylePtr = std::shared_ptr<xsltStylesheet>;

StylePtr ownStyle(xsltStylesheetPtr style)
{
    // The deleter also frees the stylesheet's own document, which libxslt hands over to it on a
    // successful compile. A null stylesheet gives an empty pointer, so callers can test the result
    // directly.
    return style ? StylePtr(style, [](xsltStylesheetPtr s) { xsltFreeStylesheet(s); }) : StylePtr();
}

// Compiled stylesheet files, kept while their file stays the same (path, size, time): parsing the
// published stylesheets with their imports costs more than the transformation itself. A compiled
// stylesheet is only read while it transforms, so workers may share one.
class CompiledStylesheets {
public:
    // Looks for an entry with the same path, size and time, and compiles the file when there is
    // none. The caller shares ownership, so a stylesheet dropped from the list lives on until the
    // last transformation using it has ended.
    StylePtr get(const QString& path)
    {
        const QFileInfo info(path);
        const Key key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
        {
            // The lock covers the search but not the compile that may follow, so a slow compile
            // holds up no other worker. Two workers may then compile the same file at once; the
            // later one replaces the earlier entry.
            std::lock_guard lock(FMutex);
            for (const auto& e : FEntries)
                if (e.first == key) return e.second;
        }
        StylePtr style = ownStyle(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(QFile::encodeName(path).constData())));
        // Kept only when every import came in: a stylesheet that needed the network and did not get it is
        // not remembered.
        if (style && XsltShared::ErrorCount() == 0) {
            std::lock_guard lock(FMutex);
            // Removing entries by path alone drops the one made from an earlier state of the file,
            // so a path has at most one entry.
            FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e.first.path == key.path; }),
                           FEntries.end());
            FEntries.push_back({key, style});
            // A ninth entry pushes out the one added first. A hit does not move an entry, so age
            // counts from the compile, not from the last use.
            if (FEntries.size() > 8) FEntries.erase(FEntries.begin());
        }
        return style;
    }

private:
    struct Key {
        QString path;
        qint64 size;
        qint64 time;
        bool operator==(const Key&) const = default;
    };
    std::mutex FMutex;
    std::vector<std::pair<Key, StylePtr>> FEntries;
};

std::atomic<int>& lettingGo()
{
    // Counts for the whole process, over all transformers, and is only ever raised: a worker that
    // ends after it was let go is not taken off again.
    static std::atomic<int> count{0};
    return count;
}

CompiledStylesheets& compiledStylesheets()
{
    // Never destroyed: freeing the compiled stylesheets when the process ends would only cost its end
    // the time of freeing every node of them.
    static CompiledStylesheets* cache = new CompiledStylesheets;
    return *cache;
}

} // namespace

QString HtmlToShow(const QByteArray& utf8Html)
{
    // The limit is compared with UTF-16 units and not with bytes, so the text is converted first.
    // With a limit of 10 and a high surrogate at index 9, the cut falls after 9 units.
    QString text = QString::fromUtf8(utf8Html);
    if (text.size() <= kMaxShownHtmlChars) return text;
    // Never half of a character written as two UTF-16 units.
    const qsizetype keep = text.at(kMaxShownHtmlChars - 1).isHighSurrogate() ? kMaxShownHtmlChars - 1 : kMaxShownHtmlChars;
    return text.left(keep) + QStringLiteral("... Zbyt dużo danych do wyświetlenia!");
}

QString WithoutCommentMarkersInStyles(const QString& html)
{
    // The lazy middle group ends at the nearest closing tag, so two style blocks are not taken for
    // one, and the dot option lets it run over several lines. The word boundary keeps out longer
    // tag names that begin with "style".
    static const QRegularExpression style(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = style.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString css = m.captured(2);
        css.remove(QStringLiteral("<!--")).remove(QStringLiteral("-->"));
        // Copies everything from the end of the last style text through the opening tag unchanged,
        // so comments outside styles stay. "<style><!-- a{} --></style>" comes out as "<style> a{}
        // </style>".
        out += QStringView(html).mid(from, m.capturedStart(2) - from);
        out += css;
        from = m.capturedEnd(2);
    }
    // A match always ends its text past the opening tag, so zero here means that there was no
    // style block, and the input goes back as it is.
    if (from == 0) return html;
    out += QStringView(html).mid(from);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Transformation

namespace {

// At run time a stylesheet may read by address only what is there without the network: a cached copy,
// or a file of that name in the read-only folder or the resources.
int readWithoutNetwork(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value)
{
    // For libxslt 1 allows the read and 0 refuses it; a null address is refused.
    return value && StyleResolver(false).availableWithoutNetwork(QString::fromUtf8(value)) ? 1 : 0;
}

// The line that says why a guarded transformation was ended ("" when it was not, or was stopped).
QString guardLine(TransformGuard::Reason reason, const TransformChild::Job& job)
{
    // The limits are turned back into the units of the message by whole division: 268435456 bytes
    // are shown as 256 MB, and 30000 ms as 30 s.
    switch (reason) {
    case TransformGuard::Reason::Memory:
        return QStringLiteral("Przekształcenie dokumentu arkuszem stylów przekroczyło dopuszczalną pamięć (%1 MB) i zostało przerwane.<br>")
            .arg(job.maxBytes / (1024 * 1024));
    case TransformGuard::Reason::Deadline:
        return QStringLiteral("Przekształcenie dokumentu arkuszem stylów trwało dłużej niż dopuszczalne %1 s i zostało przerwane.<br>")
            .arg(job.deadlineMs / 1000);
    default:
        return {};
    }
}

// The line that starts the error list of a failed transformation.
QString transformationFailedLine(const QString& xslPath)
{
    return QStringLiteral("<p><font color=\"red\">Błąd transformacji XSLT pliku:</font><br> %1</p>").arg(Html(xslPath));
}

// Set through UseOwnProcessForTransforms and read by every DataTransform call, also in worker
// threads, hence atomic.
std::atomic<bool> gOwnProcessForTransforms{false};

// Stylesheets that came with the program (its resources, the built-in one, the read-only folder of
// shipped files) are transformed in this process; any other runs in a child that can be ended.
bool carriedWithProgram(const TransformChild::Job& job)
{
    if (!job.xslText.isEmpty() || job.xslPath.isEmpty()) return true;
    const QString readOnly = XsltShared::ReadOnlyDir();
    return !readOnly.isEmpty() && QFileInfo(job.xslPath).absolutePath() + u'/' == QFileInfo(readOnly).absoluteFilePath() + u'/';
}

} // namespace

// Parses the input, compiles the stylesheet, runs it and writes the result out, all under one
// guard. Each early return goes through `ended`, which adds the guard's reason; ok is then still
// false and html empty. DataTransform turns the outcome into error lines, while messages from the
// libraries reach the shared list as they occur.
TransformChild::Outcome TransformHere(const TransformChild::Job& job, const std::atomic<bool>* stop)
{
    ensureLibraries();
    TransformChild::Outcome out;
    StyleDownload::DownloadRun downloads;
    StyleResolver resolver(job.network, stop);
    // Held in an optional so that it can be ended in the middle of the function, before the
    // offline resolver takes its place.
    std::optional<XmlResolverScope> resolverScope(std::in_place, resolver);
    XmlErrorScope errorScope(&collectMessage, nullptr);
    // Compiling, running and writing out the result: bounded in memory and time, stopped with the run.
    TransformGuard guard(job.maxBytes, job.deadlineMs, stop);
    auto ended = [&] {
        out.reason = guard.reason();
        return out;
    };
    if (XsltShared::Stopped(stop)) return ended();

    // With the recover option, input that is not well formed still gives a tree where libxml2 can
    // build one. Only a null tree or a document type declaration ends the job at this point.
    const xmlh::DocPtr doc(xmlReadMemory(job.xml.constData(), static_cast<int>(job.xml.size()), "dane.xml", nullptr,
                                         kInputOptions | XML_PARSE_RECOVER));
    if (!doc || refusedForDtd(doc.get())) return ended();

    StylePtr owned;
    if (!job.xslText.isEmpty() || job.xslPath.isEmpty()) {
        const QByteArray text = job.xslText.isEmpty() ? QByteArray(kEmptyElementStylesheet) : job.xslText;
        // The base address is what relative imports are resolved against. A path ending in "a.xsl"
        // gives "/xsd/a.xsl", so its import of "b.xsl" asks the resolver for "/xsd/b.xsl",
        // wherever the text itself came from.
        const QByteArray base = job.xslPath.isEmpty() ? QByteArray("/xsd/wbudowany.xsl")
                                                      : (QStringLiteral("/xsd/") + QFileInfo(job.xslPath).fileName()).toUtf8();
        xmlDocPtr sdoc = xmlReadMemory(text.constData(), static_cast<int>(text.size()), base.constData(), nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                           (job.xslPath.isEmpty() ? XML_PARSE_RECOVER : 0));
        if (sdoc) {
            owned = ownStyle(xsltParseStylesheetDoc(sdoc));
            // A compiled stylesheet owns its document, but after a failed compile the document
            // still belongs to the caller and would leak.
            if (!owned) xmlFreeDoc(sdoc);
        }
    } else {
        owned = compiledStylesheets().get(job.xslPath);
    }
    xsltStylesheetPtr style = owned.get();
    // A stylesheet may have compiled and still have used up the memory or the time, so the guard
    // is asked before the run starts.
    if (!style || !guard.check()) return ended();

    // Imports came in while compiling; what the stylesheet reads while it runs comes from our folders only.
    resolverScope.reset();
    // From here on nothing is downloaded: a tool's watchdog may count the time.
    std::optional<TransformWatchdog::Armed> watchdog;
    // The lines are put together beforehand, because at the deadline this thread may be stuck
    // inside libxslt and the watchdog can only write out what is ready. They stand in the order
    // DataTransform would give them: the failed file first, then the reason. The grace time lets
    // the guard end the run normally first.
    if (TransformWatchdog::Enabled())
        watchdog.emplace(guard.deadline() + std::chrono::milliseconds(TransformChild::kDeadlineGraceMs),
                         (PlainErrorLines(transformationFailedLine(job.xslPath) + guardLine(TransformGuard::Reason::Deadline, job)) +
                          u'\n')
                             .toLocal8Bit());
    // Declared before its scope, so that the scope ends first and never refers to a resolver that
    // is gone.
    StyleResolver offline(false, stop);
    XmlResolverScope offlineScope(offline);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, doc.get());
    if (!ctxt) return ended();
    // Output documents, new folders and network writes are refused to the stylesheet; the page
    // itself is not affected, since it is taken from the result tree in memory. The context keeps
    // only a pointer to these preferences, so they must outlive it and are freed after it.
    xsltSecurityPrefsPtr sec = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(sec, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(sec, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(sec, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(sec, XSLT_SECPREF_READ_NETWORK, readWithoutNetwork);
    xsltSetCtxtSecurityPrefs(sec, ctxt);
    // These options apply to documents the stylesheet loads while it runs: no network, and CDATA
    // sections read as plain text, as in the input document.
    ctxt->parserOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;
    guard.attach(ctxt);
    const xmlh::DocPtr res(xsltApplyStylesheetUser(style, doc.get(), nullptr, nullptr, nullptr, ctxt));
    // libxslt can return a partial tree after a runtime error or an xsl:message that terminates.
    // The state tells such a tree from a finished one and keeps half a page from being passed on.
    if (res && guard.check() && ctxt->state == XSLT_STATE_OK) {
        xmlChar* text = nullptr;
        int size = 0;
        const bool saved = xsltSaveResultToString(&text, &size, res.get(), style) == 0;
        // Takes ownership of the buffer whether or not the save succeeded. The guard is asked once
        // more after it, because writing out a large tree costs memory and time too.
        const xmlh::CharPtr result(text);
        if (saved && result && guard.check()) out.html = QByteArray(reinterpret_cast<const char*>(result.get()), size);
    }
    // Taken off the context before it is freed, so the guard does not keep a pointer to it.
    guard.attach(nullptr);
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(sec);
    // An empty page counts as a failure, also when the stylesheet ran to its end without an error.
    out.ok = !out.html.isEmpty();
    if (!out.ok) out.html.clear();
    return ended();
}

// Runs one job, optionally saves the page in the buffer folder, and turns an early end into error
// lines. It returns true only with a page in `html`, and a failed save counts as a failed
// transformation. After a false result `html` is empty and the shared error list tells why, unless
// the run was stopped.
bool DataTransform(const QString& xslPath, const QByteArray& xslText, const QByteArray& xml, bool saveToFile,
                   QByteArray& html, const std::atomic<bool>* stop, bool network)
{
    ensureLibraries();
    html.clear();
    StyleDownload::DownloadRun downloads;

    QString resultFile;
    if (saveToFile) {
        QString name = QFileInfo(xslPath).fileName();
        // Resource names carry "_xsl" in place of an extension: "abc_xsl" becomes "abc.xsl" and
        // then "abc.htm", where it would otherwise end up as "abc_xsl.htm".
        name.replace(QLatin1String("_xsl"), QLatin1String(".xsl"));
        resultFile = XsltShared::BufferDir() + setExtension(name, QStringLiteral(".htm"));
        // Removed before anything can fail, so a page from an earlier run is never taken for the
        // result of this one.
        QFile::remove(resultFile);
    }
    if (XsltShared::Stopped(stop)) return false;
    const ViewLimits::Limits limits = ViewLimits::Read();
    const TransformChild::Job job{xslPath, xslText, xml, network, limits.transformDeadlineSec * 1000, limits.transformMaxBytes};
    // A child's cost can be cut off from outside, so it is the choice for stylesheets that are
    // neither carried with the program nor covered by the own-process setting.
    const TransformChild::Outcome outcome =
        gOwnProcessForTransforms || carriedWithProgram(job) ? TransformHere(job, stop) : TransformChild::Run(job, stop);
    bool ok = outcome.ok;
    if (ok && saveToFile) {
        // Written under a temporary name and renamed: a failed write leaves no partial page.
        ok = replaceFileContents(resultFile, outcome.html, nullptr);
    }
    if (!ok) {
        // Each insertion goes to the front of the list, so the lines are added in reverse: the
        // failed file ends up first, then the reason, then the messages collected on the way. A
        // stopped run adds none of them, since nobody waits for its result.
        if (!XsltShared::Stopped(stop)) {
            if (const QString line = guardLine(outcome.reason, job); !line.isEmpty()) XsltShared::InsertError(line);
            if (!outcome.lost.isEmpty()) XsltShared::InsertError(Html(outcome.lost) + QStringLiteral("<br>"));
            XsltShared::InsertError(transformationFailedLine(xslPath));
        }
        return false;
    }
    html = outcome.html;
    return true;
}

// Makes every later DataTransform run in this process, also for downloaded stylesheets, and turns
// on the watchdog in exchange. It belongs before the first transformation; on a second call the
// first exit code stays.
void UseOwnProcessForTransforms(int exitCodePastDeadline)
{
    gOwnProcessForTransforms = true;
    TransformWatchdog::Enable(exitCodePastDeadline);
}

QString PlainErrorLines(const QString& html)
{
    // The order of the steps matters. Breaks become line ends before the tags go, or the lines
    // would run together, and tags go before entities are decoded, or an escaped "&lt;b&gt;" would
    // be removed as a tag. "&amp;" comes last, so "&amp;lt;" gives "&lt;" and not "<".
    QString text = html;
    text.replace(QRegularExpression(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("\n"));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    QStringList lines;
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        if (!l.trimmed().isEmpty()) lines << l.trimmed();
    return lines.join(u'\n');
}

QByteArray FormatXML(const QByteArray& xml)
{
    if (xml.isEmpty()) return {};
    // Parsed without the recover option, unlike the input in TransformHere, so damaged XML is not
    // quietly repaired. CDATA sections become ordinary text and are written out escaped.
    const xmlh::DocPtr doc(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, kInputOptions));
    return xmlh::documentText(doc.get(), true);
}

// ---------------------------------------------------------------------------------------------
// The transformer

struct TXMLToHTML::Worker {
    // Raised by stopWorkers and handed by address to the file search and the transformation, so
    // one flag ends a worker in whichever step it is.
    std::atomic<bool> stop{false};
    // Raised as the last act of the thread's function, so joining a worker that shows it takes
    // hardly any time.
    std::atomic<bool> done{false};
    // The worker has its own copy of the file data and the XML, so SetXML or Cancel may change the
    // transformer's while it runs.
    TWorkerXslFiles files;
    QByteArray xml;
    bool saveToFile = false;
    bool isStopped() const { return XsltShared::Stopped(&stop); }
};

TXMLToHTML::TXMLToHTML(QObject* owner) : QObject(owner), FAlive(std::make_shared<bool>(true))
{
    ensureLibraries();
}

TXMLToHTML::~TXMLToHTML()
{
    // The handler goes first, so no receiver is called on an object being destroyed. Deliveries
    // already queued find FAlive expired and return without touching the transformer.
    OnEndTransform = nullptr;
    stopWorkers(true);
}

QString TXMLToHTML::BufferDir() { return XsltShared::BufferDir(); }
void TXMLToHTML::setBufferDir(const QString& folder)
{
    if (folder != XsltShared::BufferDir()) XsltShared::SetBufferDir(folder);
}
TCorvo2LIBInternetSettings* TXMLToHTML::InternetSettings() { return XsltShared::InternetSettings(); }
void TXMLToHTML::setInternetSettings(std::unique_ptr<TCorvo2LIBInternetSettings> settings)
{
    XsltShared::SetInternetSettings(std::move(settings));
}
QString TXMLToHTML::ReadOnlyDir() { return XsltShared::ReadOnlyDir(); }
void TXMLToHTML::setReadOnlyDir(const QString& folder) { XsltShared::SetReadOnlyDir(folder); }

int TXMLToHTML::ErrCount() { return XsltShared::ErrorCount(); }
QString TXMLToHTML::ErrTx() { return XsltShared::ErrorText(); }

// Turning this on also turns off the removal of empty elements and the validation; turning it off
// does not bring them back. While it is on, transformations run without the network, and
// RunTransform takes the stylesheet from the read-only folder.
void TXMLToHTML::setMakeJpkUpo(bool v)
{
    FFiles.MakeJpkUpo = v;
    if (v) {
        fRemoveBlanc = false;
        FFiles.ValidateInData = false;
    }
}

// Forgets what the last document gave and keeps the options. With InDataOk false, RunTransform and
// HTML answer with an error line and do not transform.
void TXMLToHTML::clearObject()
{
    FFiles.InDataOk = false;
    FXML.clear();
    FFiles.xsl_FileName.clear();
    FFiles.xsl_URL.clear();
    FFiles.xsd_URL.clear();
    FFiles.fHref.clear();
    FFiles.KodFormularza.clear();
    fKodSystemowy.clear();
    fWersjaSchemy.clear();
    fKodUS.clear();
    FNsList.clear();
}

// Loads a document in a fixed order: parse it, build the file names, check them, locate the files
// and validate if asked. A call made while SetXML or HTML is at work returns at once and changes
// nothing. Nothing is returned, so a failure shows in InDataOk and in the error list.
void TXMLToHTML::SetXML(const QByteArray& xml)
{
    if (isWork) return;
    FFiles.KodFormularza.clear();
    fKodSystemowy.clear();
    fWersjaSchemy.clear();
    isWork = true;
    // Lowers the flag on every way out, including the early return below and an exception; left
    // up, it would turn away all later calls.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clearWork{isWork};
    // A flag left by an earlier Cancel would stop this document's parsing as well, so it is
    // lowered first.
    XsltShared::CancelFlag() = false;
    XsltShared::ClearState();
    clearObject();
    StyleDownload::DownloadRun downloads;
    if (parseDoc(xml)) {
        makeOutFileName();
        // The names come from the document, so they are checked before they are used to look for
        // files.
        if (!XslXsdLocation::SafeNames(FFiles)) return;
        XslXsdLocation::Locate(FFiles);
        if (FFiles.ValidateInData && FFiles.InDataOk) validateXmlInternal();
    }
    // A cancel may arrive between any two steps. Wiping data and errors here keeps a half-loaded
    // document from being transformed.
    if (XsltShared::CancelFlag()) {
        clearObject();
        XsltShared::ClearState();
    }
}

// Checks the document, reads its codes through makeFilePath and stores the text to be transformed
// in FXML. Each failure puts the general line in front of the more exact one that the failing step
// may have added. A missing office code is no failure.
bool TXMLToHTML::parseDoc(const QByteArray& xml)
{
    ensureLibraries();
    const QString processing = QStringLiteral("<font color=\"red\">Błąd przetwarzania danych wejściowych!</font><br>");
    const xmlh::DocPtr doc(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, kInputOptions));
    if (!doc) {
        XsltShared::InsertError(processing);
        return false;
    }
    if (refusedForDtd(doc.get())) {
        XsltShared::InsertError(processing);
        return false;
    }
    if (!makeFilePath(doc.get())) {
        XsltShared::InsertError(processing);
        return false;
    }
    if (XsltShared::CancelFlag()) {
        clearObject();
        return false;
    }
    const QByteArray text = xmlh::documentText(doc.get(), false);
    if (fRemoveBlanc) {
        QByteArray cleaned;
        // Without a path or a text, DataTransform falls back to the built-in stylesheet that drops
        // empty elements. On failure FXML is left empty and the test below refuses the document.
        FXML = DataTransform(QString(), QByteArray(), text, false, cleaned, nullptr, false) ? cleaned : QByteArray();
    } else {
        FXML = FormatXML(text);
    }
    if (FXML.isEmpty()) {   // e.g. a namespace name that does not survive being written out again
        XsltShared::InsertError(processing);
        return false;
    }
    // Office code: the first KodUrzedu after a Naglowek among the first nodes.
    xmlTextReaderPtr reader = xmlReaderForMemory(FXML.constData(), static_cast<int>(FXML.size()), nullptr, nullptr, kInputOptions);
    if (reader) {
        int seen = 0;
        int headerDepth = -1;   // the header's depth once found
        while (xmlTextReaderRead(reader) == 1) {
            // Names are compared in upper case and without their prefix, so the spelling of the
            // header may vary between forms.
            const QString name = xmlh::text(xmlTextReaderConstLocalName(reader)).toUpper();
            const int type = xmlTextReaderNodeType(reader);
            if (headerDepth < 0) {
                // Only the first 100 nodes are searched for the header, so a large document
                // without one is not read to its end.
                if (++seen > 100) break;
                if (type == XML_READER_TYPE_ELEMENT && name == QLatin1String("NAGLOWEK")) {
                    // An empty header holds no code: nothing after it is taken for one.
                    if (xmlTextReaderIsEmptyElement(reader) == 1) break;
                    headerDepth = xmlTextReaderDepth(reader);
                }
                continue;
            }
            // The reader gives an end tag the depth of its start tag. For a header at depth 1 its
            // content has depth 2 or more, and the first node back at depth 1 ends the search.
            if (xmlTextReaderDepth(reader) <= headerDepth) break;   // the header's end
            if (type == XML_READER_TYPE_ELEMENT && name == QLatin1String("KODURZEDU")) {
                // Only text directly after the start tag is taken: <KodUrzedu>1471</KodUrzedu>
                // gives "1471", while an element that is empty or starts with another element
                // leaves the code empty.
                if (xmlTextReaderRead(reader) == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_TEXT)
                    fKodUS = xmlh::text(xmlTextReaderConstValue(reader));
                break;
            }
        }
        xmlFreeTextReader(reader);
    }
    return true;
}

// Collects the root's namespaces as "prefix=address" pairs, then uses them to query for the form
// code, its system code and its schema version. It returns true only when a system code was found
// or could be put together, since the file names are built from it.
bool TXMLToHTML::makeFilePath(void* docPtr)
{
    auto* doc = static_cast<xmlDocPtr>(docPtr);
    const bool cancelled = XsltShared::CancelFlag();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) {
        if (!cancelled)
            XsltShared::AddError(QStringLiteral("Nieprawidłowa struktura pliku xml, niednaleziono głównego elementu.<br>"));
        return false;
    }
    const QString localName = xmlh::text(root->name);
    // XPath 1.0 has no default namespace, so a root without a prefix lends its local name as one.
    // <Deklaracja xmlns="urn:a"> gives the pair "Deklaracja=urn:a", and the queries then ask for
    // "Deklaracja:KodFormularza".
    const QString rootPrefix = root->ns && root->ns->prefix ? xmlh::text(root->ns->prefix) : localName;
    auto addPair = [&](const QString& prefix, const QString& href, bool first) {
        if (prefix.isEmpty() && href.isEmpty()) return;
        const QString p = first && prefix.isEmpty() ? rootPrefix : prefix;
        const QString line = p + u'=' + href;
        if (FNsList.contains(line)) return;
        // The address paired with the root's prefix becomes the base that RunTransform puts before
        // the stylesheet's file name when no download address is known.
        if (first && p == rootPrefix) FFiles.fHref = href;
        FNsList.append(line);
    };
    // First the root's own namespace and the declarations after it; then every declaration of the root
    // with a prefix, so a default namespace declared before the root's own never stands for the root.
    for (xmlNsPtr ns = root->ns; ns && !XsltShared::CancelFlag(); ns = ns->next)
        addPair(xmlh::text(ns->prefix), xmlh::text(ns->href), true);
    for (xmlNsPtr ns = root->nsDef; ns && !XsltShared::CancelFlag(); ns = ns->next)
        if (ns->prefix && *ns->prefix && ns->href && *ns->href) addPair(xmlh::text(ns->prefix), xmlh::text(ns->href), false);
    FNsList.sort();
    if (FFiles.fHref.isEmpty() && localName.compare(QLatin1String("POTWIERDZENIE"), Qt::CaseInsensitive) != 0) {
        if (!cancelled)
            XsltShared::AddError(QStringLiteral("W pliku xml nie odnaleziono lokalizacji URL schematów xls, xsd.<br>"));
        return false;
    }
    auto query = [&](const QString& name) -> QList<xmlNodePtr> {
        QList<xmlNodePtr> nodes;
        const xmlh::Ptr<xmlXPathContext> xp(xmlXPathNewContext(doc));
        if (!xp) return nodes;
        xp->node = root;
        bool usable = true;
        // The pairs are joined and split again at spaces, so an address containing a space leaves
        // a piece without "=". For "a=urn:x y" that piece is "y", and the query then finds
        // nothing.
        for (const QString& token : FNsList.join(u' ').trimmed().split(u' ', Qt::SkipEmptyParts)) {
            if (!token.contains(u'=')) {
                usable = false;
                break;
            }
            // Split at the first "=" only, so an address may contain more of them: "p=urn:a?b=c"
            // gives the address "urn:a?b=c".
            const QByteArray p = token.section(u'=', 0, 0).toUtf8(), h = token.section(u'=', 1).toUtf8();
            if (xmlXPathRegisterNs(xp.get(), reinterpret_cast<const xmlChar*>(p.constData()),
                                   reinterpret_cast<const xmlChar*>(h.constData())) != 0) {
                XsltShared::AddError(QStringLiteral("Błąd rejestracji przestrzeni nazw:<br>prefix=\"%1\" href=\"%2\"<br>")
                                         .arg(Html(QString::fromUtf8(p)), Html(QString::fromUtf8(h))));
                break;
            }
        }
        if (usable) {
            const QByteArray expr = (QStringLiteral(".//") + rootPrefix + u':' + name).toUtf8();
            const xmlh::Ptr<xmlXPathObject> r(
                xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.constData()), xp.get()));
            // The node list is freed with the XPath result, but the nodes belong to the document,
            // so the pointers stay valid as long as it does.
            if (r && r->nodesetval)
                for (int i = 0; i < r->nodesetval->nodeNr; ++i) nodes << r->nodesetval->nodeTab[i];
        }
        return nodes;
    };
    const QList<xmlNodePtr> codes = query(QStringLiteral("KodFormularza"));
    if (codes.isEmpty()) {
        if (!XsltShared::CancelFlag())
            XsltShared::AddError(QStringLiteral("W pliku xml nie odnaleziono artybutu \"KodFormularza\".<br>"));
        return false;
    }
    // With more than one form code it is not clear which one counts, so none is read. The system
    // code then stays empty and the document is refused at the end.
    if (codes.size() == 1) {
        FFiles.KodFormularza = xmlh::contentText(codes.first()).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\n', QLatin1String("\r\n"));
        for (xmlAttrPtr a = codes.first()->properties; a && !XsltShared::CancelFlag(); a = a->next) {
            const xmlh::CharPtr v(xmlNodeListGetString(doc, a->children, 1));
            if (xmlh::text(a->name) == QLatin1String("kodSystemowy")) fKodSystemowy = xmlh::text(v.get());
            if (xmlh::text(a->name) == QLatin1String("wersjaSchemy")) fWersjaSchemy = xmlh::text(v.get());
        }
    }
    // Some forms give no system code in an attribute. It is then put together from the form code
    // and a single variant: "PIT-37" and "25" give "PIT-37 (25)".
    if (fKodSystemowy.isEmpty() && !FFiles.KodFormularza.isEmpty()) {
        const QList<xmlNodePtr> variants = query(QStringLiteral("WariantFormularza"));
        if (variants.size() == 1 && !xmlh::contentText(variants.first()).isEmpty())
            fKodSystemowy = QStringLiteral("%1 (%2)").arg(FFiles.KodFormularza, xmlh::contentText(variants.first()));
    }
    return !fKodSystemowy.isEmpty();
}

void TXMLToHTML::makeOutFileName()
{
    // Cleaned like the form code: the version comes from the document and must not lead out of the cache.
    QString suffix = cleanName(fWersjaSchemy);
    // "1-0E" and "v1-0E" both give "_v1-0E", and a document without a version gives "_v0-0".
    if (suffix.isEmpty())
        suffix = QStringLiteral("_v0-0");
    else
        suffix = u'_' + (suffix.contains(u'v') ? suffix : u'v' + suffix);
    // From here on the field holds the suffix and not the document's own version text, and
    // validation messages show it in this form.
    fWersjaSchemy = suffix;
    // A system code "FA (3)" with version "1-0E" gives "FA(3)_v1-0E.xsl" and the schema
    // "FA(3)_v1-0E.xsd". The second schema name uses the form code alone: "FA" gives
    // "FA_v1-0E.xsd".
    FFiles.xsl_FileName = setExtension(cleanName(fKodSystemowy) + suffix, QStringLiteral(".xsl"));
    FFiles.xsd_FileName = setExtension(FFiles.xsl_FileName, QStringLiteral(".xsd"));
    FFiles.xsd_FileName1 = FFiles.KodFormularza.isEmpty()
                               ? FFiles.xsd_FileName
                               : setExtension(cleanName(FFiles.KodFormularza) + suffix, QStringLiteral(".xsd"));
}

// Checks FXML against its schema and adds what it finds to the shared list. The outcome is not
// returned and does not change InDataOk, so a document with errors can still be transformed.
void TXMLToHTML::validateXmlInternal()
{
    const QString buffer = XsltShared::BufferDir();
    QString schemaFile = buffer + FFiles.xsd_FileName;
    // Only when the schema is not yet in the buffer folder are the files looked for. If that
    // fails, validation ends here without a line of its own.
    if (!QFileInfo(schemaFile).isFile()) {
        QString xslPath;
        if (!XslXsdLocation::GetXslXsdFiles(FFiles, xslPath)) return;
    }
    // The schema's own imports are found as the generator finds them: a carried or local copy is never
    // fetched again.
    SchemaResolver resolver(Folders::programDir(), true);
    XmlResolverScope resolverScope(resolver);
    XmlErrorScope errorScope(&collectMessage, nullptr);
    const QString readError =
        QStringLiteral("<strong>Błąd odczytu schematu xsd: %1.<br></strong>").arg(Html(FFiles.xsd_FileName));
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(QFile::encodeName(schemaFile).constData());
    if (!pctxt) {
        XsltShared::AddError(readError);
        return;
    }
    xmlSchemaSetParserStructuredErrors(pctxt, schemaError, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    // The parser context is needed only to build the schema and can go at once, whether or not
    // there is a schema.
    xmlSchemaFreeParserCtxt(pctxt);
    if (!schema) {
        XsltShared::AddError(readError);
    } else {
        // It is the stored text that is validated, so the lines and columns in the messages refer
        // to FXML and not to the document as it was passed to SetXML.
        xmlDocPtr doc = xmlReadMemory(FXML.constData(), static_cast<int>(FXML.size()), nullptr, nullptr, kInputOptions);
        if (!doc) {
            XsltShared::AddError(QStringLiteral("<strong>Błąd odczytu danych xml: %1%2.<br></strong>")
                                     .arg(Html(fKodSystemowy), Html(fWersjaSchemy)));
        } else {
            xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
            xmlSchemaSetValidStructuredErrors(vctxt, schemaError, nullptr);
            const int rc = xmlSchemaValidateDoc(vctxt, doc);
            // libxml2 returns 0 for a valid document, a positive code for an invalid one and a
            // negative one when the validation itself failed. The heading is inserted in front,
            // because schemaError has already added the single errors by then.
            if (rc > 0)
                XsltShared::InsertError(QStringLiteral("<strong><font color=\"red\">Walidacja wykazała błędy.</font><br></strong>"));
            else if (rc < 0)
                XsltShared::AddError(QStringLiteral("<strong>Błąd walidacji wewnętrznej.<br></strong>"));
            // Freed from the user to the used: the validation context refers to both the schema
            // and the document.
            xmlSchemaFreeValidCtxt(vctxt);
            xmlFreeDoc(doc);
        }
        xmlSchemaFree(schema);
    }
    XsltShared::EncloseErrorsInParagraph();
}

// Joins and removes the workers that have finished and leaves the others alone. It never waits for
// a transformation, since only a worker with `done` set is joined.
void TXMLToHTML::reapWorkers()
{
    std::lock_guard lock(FWorkersMutex);
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (it->first->done.load()) {
            if (it->second.joinable()) it->second.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

int TXMLToHTML::WorkersLetGo() { return lettingGo().load(); }

int TXMLToHTML::RunningWorkers()
{
    reapWorkers();
    std::lock_guard lock(FWorkersMutex);
    return static_cast<int>(FWorkers.size());
}

// Tells every worker to stop. Without `join` it returns at once, and the workers stay in the list
// until a later reapWorkers finds them done; with it, the list is emptied and each is waited for.
void TXMLToHTML::stopWorkers(bool join)
{
    std::vector<std::pair<std::shared_ptr<Worker>, std::thread>> ending;
    {
        std::lock_guard lock(FWorkersMutex);
        for (auto& w : FWorkers) w.first->stop = true;
        // Moved out under the lock, so the mutex is free during the wait that follows.
        if (join) ending.swap(FWorkers);
    }
    // Workers end at their next check: a download is aborted by the same flag, a transformation in a
    // child process is ended with it, one in this process (a stylesheet that came with the program) is
    // stopped by its guard. One that still has not ended after a while (stuck in a library call that
    // cannot be interrupted) is let go, never killed: it owns only its shared state and delivers nothing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopWaitSec);
    for (auto& w : ending) {
        while (!w.first->done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!w.second.joinable()) continue;
        if (w.first->done.load()) {
            w.second.join();
        } else {
            // Destroying a thread object that is still joinable would end the program, so it has
            // to be detached. The thread keeps its Worker alive through its own shared pointer.
            w.second.detach();
            ++lettingGo();
        }
    }
    reapWorkers();
}

// Answers at once through OnEndTransform when there is no usable document. Otherwise it stops
// older workers without waiting, starts a new one and returns; a stopped worker delivers nothing,
// so only the newest result can arrive.
void TXMLToHTML::RunTransform()
{
    if (!FFiles.InDataOk) {
        addNoDataError(FXML);
        if (OnEndTransform) {
            const QString text = XsltShared::ErrorText();
            const int count = XsltShared::ErrorCount();
            // The error text is passed as the page too, so a receiver that simply shows the page
            // shows the errors. The list is cleared after the call, when the copies have been
            // used.
            OnEndTransform(this, text.toUtf8(), text, count);
            XsltShared::ClearState();
        }
        return;
    }
    XsltShared::ClearState();
    stopWorkers(false);
    auto worker = std::make_shared<Worker>();
    worker->files.xsl_FileName = FFiles.xsl_FileName;
    worker->files.xsl_URL = FFiles.xsl_URL.isEmpty() ? FFiles.fHref + FFiles.xsl_FileName : FFiles.xsl_URL;
    worker->files.fHref = FFiles.fHref;
    worker->files.MakeJpkUpo = FFiles.MakeJpkUpo;
    worker->xml = FXML;
    worker->saveToFile = fSaveResToFile;
    std::weak_ptr<bool> alive = FAlive;
    TXMLToHTML* self = this;   // used only on the UI thread, after `alive` was checked there
    std::thread thread([worker, self, alive] {
        // Declared before everything else in the thread, so it is destroyed last: `done` is raised
        // after the other locals are gone, on each return as well.
        struct Done {
            Worker& w;
            ~Done() { w.done = true; }
        } done{*worker};
        QByteArray html;
        bool ok = false;
        // An exception that left the thread's function would end the whole program, so it becomes
        // an error line and the failure is delivered in the usual way.
        try {
            StyleDownload::DownloadRun downloads;
            if (!XslXsdLocation::GetXslXsdFiles(worker->files, &worker->stop)) {
                // A stopped worker leaves silently. Any other failure goes on to the delivery with
                // ok still false, so the receiver gets the errors.
                if (worker->isStopped()) return;
            } else {
                const QString folder = worker->files.MakeJpkUpo ? XsltShared::ReadOnlyDir() : XsltShared::BufferDir();
                const QString path = folder + worker->files.xsl_FileName;
                if (worker->files.xslFromRes || XslXsdLocation::CheckXslFile(path)) {
                    ok = DataTransform(path, worker->files.sXsl8, worker->xml, worker->saveToFile, html, &worker->stop,
                                       !worker->files.MakeJpkUpo);
                } else if (worker->isStopped()) {
                    return;
                }
            }
        } catch (...) {
            XsltShared::AddError(QStringLiteral("Nieoczekiwany błąd transformacji.<br>"));
        }
        if (worker->isStopped()) return;
        // Copied now, because the shared list may be cleared or filled by a newer run before the
        // UI thread gets to the delivery.
        const QString errors = XsltShared::ErrorText();
        const int count = XsltShared::ErrorCount();
        if (!ok) html = errors.toUtf8();
        // Delivered on the UI thread; a transformer gone or a worker stopped meanwhile delivers nothing.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [worker, self, alive, html, errors, count] {
                // Checked again on the UI thread, since the transformer may have been destroyed,
                // or this worker replaced, while the call waited in the queue. `self` must not be
                // used before this test.
                if (alive.expired() || worker->isStopped()) return;
                self->deliver(worker, html, errors, count);
            },
            Qt::QueuedConnection);
    });
    std::lock_guard lock(FWorkersMutex);
    FWorkers.emplace_back(worker, std::move(thread));
}

void TXMLToHTML::deliver(const std::shared_ptr<Worker>&, const QByteArray& html, const QString& errors, int count)
{
    if (OnEndTransform) {
        try {
            OnEndTransform(this, html, errors, count);
        } catch (...) {
            // a receiver's failure must not reach the event loop
        }
    }
    // Cleared only after the receiver has had its call, so a handler that asks for the error text
    // still finds it.
    XsltShared::ClearErrors();
    reapWorkers();
}

// Does the work of RunTransform in the calling thread and returns the page, or the error text in
// its place. It returns an empty array when SetXML or HTML is already at work or the run was
// cancelled.
QByteArray TXMLToHTML::HTML()
{
    if (isWork) return {};
    isWork = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clearWork{isWork};
    if (!FFiles.InDataOk) {
        addNoDataError(FXML);
        return XsltShared::ErrorText().toUtf8();
    }
    XsltShared::ClearState();
    StyleDownload::DownloadRun downloads;
    QString xslPath;
    if (!XslXsdLocation::GetXslXsdFiles(FFiles, xslPath)) return XsltShared::ErrorText().toUtf8();
    if (XsltShared::CancelFlag()) return {};
    QByteArray xslText;
    // A resource is told from a file by its form: no slash, and "_xsl" in the name. Its text is
    // loaded and passed on, while a file is checked first and then read by its path.
    if (!xslPath.contains(u'/') && xslPath.contains(QLatin1String("_xsl"))) {   // a resource name
        xslText = XslXsdLocation::GetXslFromResource(xslPath);
    } else if (!XslXsdLocation::CheckXslFile(xslPath)) {
        return XsltShared::ErrorText().toUtf8();
    }
    if (isTransforming) return {};
    isTransforming = true;
    QByteArray html;
    // There is no stop flag for this run, so only the process-wide cancel flag can end it before
    // its limits.
    const bool ok = DataTransform(xslPath, xslText, FXML, fSaveResToFile, html, nullptr, !FFiles.MakeJpkUpo);
    isTransforming = false;
    return ok ? html : XsltShared::ErrorText().toUtf8();
}

void TXMLToHTML::Cancel()
{
    // Raised first, so that work under way sees it before its data is cleared. It stays up until
    // the next SetXML lowers it.
    XsltShared::CancelFlag() = true;
    stopWorkers(false);
    clearObject();
    XsltShared::ClearState();
    // Added after the state is cleared, or the line would be wiped with the rest.
    XsltShared::AddError(QStringLiteral("Anulowano generowanie podglądu dokumentu.<br>"));
}
