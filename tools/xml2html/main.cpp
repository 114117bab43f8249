// xml2html: shows a declaration or a receipt as HTML the way the program does.
//   xml2html IN.xml OUT.html [--buffer-dir DIR] [--readonly-dir DIR] [--validate]
// The form is identified from the document, its stylesheet is taken from the cache (the buffer folder,
// by default the private cache) or downloaded over HTTPS, and the HTML is written to OUT.html (exit 0).
// With --validate the document is also checked against the form's schema; an invalid document prints
// the error lines and exits 1. Any other failure prints the Polish message and exits 1. Every stylesheet,
// a downloaded one too, is transformed in this process, under the same limits as in the program; one that
// outlives its time limit ends the tool with the same lines and code, leaving no output file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "lib/download/XmlEntityLoader.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Prompter.h"
#include "platform/ReplaceFile.h"

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Every failure ends the tool with this code, a transformation that outlives its time too.
constexpr int kFailed = 1;

int fail(const QString& message)
{
    err() << message << '\n';
    err().flush();
    return kFailed;
}

// Without a connection the error list says only that: the line naming what could not be fetched, the
// form's stylesheet (and with --validate its schema) missing from the cache, and the page it comes from.
QString notFetchedLine(const TXMLToHTML& transformer, const QString& errors)
{
    if (!errors.contains(QStringLiteral("Brak aktywanego połączenia z internetem."))) return {};
    const QDir cache(TXMLToHTML::BufferDir());
    QStringList missing;
    if (!transformer.XslFileName().isEmpty() && !cache.exists(transformer.XslFileName()))
        missing << QStringLiteral("arkusza stylów %1").arg(transformer.XslFileName());
    if (transformer.ValidateInData() && !transformer.XsdFileName().isEmpty() && !cache.exists(transformer.XsdFileName()))
        missing << QStringLiteral("schematu %1").arg(transformer.XsdFileName());
    if (missing.isEmpty()) return {};
    QString line = QStringLiteral("Nie pobrano %1").arg(missing.join(QStringLiteral(" ani ")));
    if (!transformer.URLPath().isEmpty()) line += QStringLiteral(" ze strony formularza %1").arg(transformer.URLPath());
    return line + QStringLiteral(" do folderu %1.").arg(QDir::toNativeSeparators(cache.path()));
}

// The error list as plain lines, with the line naming what could not be fetched.
int failWithErrors(const TXMLToHTML& transformer)
{
    const QString errors = TXMLToHTML::ErrTx();
    const QString notFetched = notFetchedLine(transformer, errors);
    return fail(PlainErrorLines(errors) + (notFetched.isEmpty() ? QString() : u'\n' + notFetched));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallXmlEntityLoader();
    Prompter::install(std::make_shared<ConsolePrompter>());
    UseOwnProcessForTransforms(kFailed);
    QStringList positional;
    QString bufferDir, readOnlyDir;
    bool validate = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--buffer-dir") || args[i] == QLatin1String("--readonly-dir")) {
            if (i + 1 >= args.size()) return fail(QStringLiteral("Brak folderu po %1.").arg(args[i]));
            QString& folder = args[i] == QLatin1String("--buffer-dir") ? bufferDir : readOnlyDir;
            folder = args[++i];
        } else if (args[i] == QLatin1String("--validate")) {
            validate = true;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("Nieznana opcja: %1").arg(args[i]));
        } else {
            positional << args[i];
        }
    }
    if (positional.size() != 2)
        return fail(QStringLiteral("Użycie: xml2html WEJSCIE.xml WYNIK.html [--buffer-dir KATALOG] [--readonly-dir KATALOG] [--validate]"));

    QFile in(positional[0]);
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Nie można odczytać pliku %1.").arg(positional[0]));
    const QByteArray xml = in.readAll();

    TXMLToHTML transformer;
    if (!bufferDir.isEmpty()) TXMLToHTML::setBufferDir(bufferDir);
    if (!readOnlyDir.isEmpty()) TXMLToHTML::setReadOnlyDir(readOnlyDir);
    transformer.setValidateInData(validate);
    transformer.SetXML(xml);
    if (TXMLToHTML::ErrCount() > 0) return failWithErrors(transformer);
    if (!transformer.InDataOk()) return fail(QStringLiteral("Nie odnaleziono arkusza stylów dokumentu."));
    const QByteArray html = transformer.HTML();
    if (TXMLToHTML::ErrCount() > 0 || html.isEmpty()) return failWithErrors(transformer);

    QString error;
    if (!replaceFileContents(positional[1], html, &error)) return fail(error);
    return 0;
}
