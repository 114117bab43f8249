// The declgen tool's work (see Declgen.h).
#include "declaration/authblock/ExportValues.h"
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "lib/foundation/FolderNames.h"
#include "lib/foundation/HtmlText.h"
#include "platform/Error.h"
#include "tools/declgen/Declgen.h"
#include "platform/ReplaceFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Where the lines go (standard error for the tool).
QTextStream* gErr = nullptr;
QTextStream& err() { return *gErr; }

// The generator's lines are HTML fragments for the report window; a terminal gets their text. The
// generator tells a failure in its report and again in its error lines: a line already said (in the
// line before, or for the closing error lines in any line before) is not said again.
class PlainPrinter {
public:
    void Report(const QString& html)
    {
        for (const QString& line : HtmlText::PlainLines(html))
            if (FPrinted.isEmpty() || !FPrinted.last().contains(line)) print(line);
    }
    void Error(const QString& html) { errorLines(HtmlText::PlainLines(html)); }
    // A message that is no HTML (an exception's).
    void PlainError(const QString& text) { errorLines(text.split(u'\n', Qt::SkipEmptyParts)); }

private:
    void errorLines(const QStringList& lines)
    {
        for (const QString& line : lines)
            if (!saidBefore(line.trimmed())) print(line.trimmed());
    }
    bool saidBefore(const QString& line) const
    {
        for (const QString& printed : FPrinted)
            if (printed.contains(line)) return true;
        return false;
    }
    void print(const QString& line)
    {
        FPrinted << line;
        err() << line << "\n";
        err().flush();
    }
    QStringList FPrinted;
};

int usage(const QString& problem = {})
{
    if (!problem.isEmpty()) err() << problem << "\n";
    err() << "Użycie: declgen PLIK_WEJSCIOWY ID_FORMULARZA WYNIK.xml [--digx-dir KATALOG] [--schema-dir KATALOG]"
             " [--auth KWOTAPOP=kwota,DATAUR=rrrr-mm-dd]\n"
             "       declgen PLIK_WEJSCIOWY ID_FORMULARZA --exports [--digx-dir KATALOG] [--schema-dir KATALOG]\n";
    err().flush();
    return 2;
}

// The values given with --auth: "NAME=value" pairs joined by ",".
struct AuthValues {
    std::optional<Currency> amount;
    std::optional<double> birthDate;
};

std::optional<AuthValues> parseAuth(const QString& given, QString& problem)
{
    AuthValues values;
    for (const QString& pair : given.split(u',', Qt::SkipEmptyParts)) {
        const QString name = pair.section(u'=', 0, 0).trimmed().toUpper(), value = pair.section(u'=', 1).trimmed();
        if (name == QLatin1String("KWOTAPOP")) {
            values.amount = Currency::parse(value, u'.');
            if (!values.amount) problem = QStringLiteral("Nieprawidłowa kwota: %1").arg(value);
        } else if (name == QLatin1String("DATAUR")) {
            const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid()) values.birthDate = DelphiTime::fromDate(d);
            else problem = QStringLiteral("Nieprawidłowa data urodzenia: %1").arg(value);
        } else {
            problem = QStringLiteral("Nieznana wartość danych autoryzujących: %1").arg(pair);
        }
        if (!problem.isEmpty()) return std::nullopt;
    }
    return values;
}

// The authorisation data as the host fills them: the form's export values, the given amount and date.
// Raises AppError when the amount or the birth date is missing.
TExportValuesRec authorisationData(TDataXSDXML& generator, const AuthValues& given)
{
    UDataXSDXML::TVariantList& values = generator.ExportValues();
    const auto text = [&](const char* key) { return GenValue::ToText(values.GetVariantByName(QString::fromLatin1(key))).trimmed(); };
    TExportValuesRec rec;
    rec.SetNIP(text("NIP"));
    rec.SetPESEL(text("PESEL"));
    rec.SetIMIE(values.IsKey(QStringLiteral("IMIE1")) ? text("IMIE1") : text("IMIE"));
    rec.SetNAZWISKO(text("NAZWISKO"));
    const std::optional<Currency> amount =
        given.amount ? given.amount : ExportValueText::ToCurrency(values.GetVariantByName(QStringLiteral("KWOTAPOP")));
    const std::optional<double> birth =
        given.birthDate ? given.birthDate : ExportValueText::ToDate(values.GetVariantByName(QStringLiteral("DATAUR")));
    if (!amount) throw AppError(QStringLiteral("Brak kwoty weryfikacyjnej (KWOTAPOP) danych autoryzujących."));
    if (!birth) throw AppError(QStringLiteral("Brak daty urodzenia (DATAUR) danych autoryzujących."));
    rec.SetKwotaPOP(*amount);
    rec.SetDATAUR(*birth);
    return rec;
}

std::optional<QByteArray> readFrom(const QString& path)
{
    if (path.isEmpty()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// A definition of the folder given: its file name in any letter case, an exact name first (the rule of
// the schema folder and of the program's own folders).
QString definitionFile(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return {};
    return folder_names::findFileIgnoringCase(QFileInfo(name + QStringLiteral(".DIGX")).fileName(), folder);
}

} // namespace

int RunDeclgen(const QStringList& args, QTextStream& errors)
{
    gErr = &errors;
    QStringList positional;
    QString digxDir, schemaDir;
    std::optional<AuthValues> auth;
    bool exports = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--digx-dir") || args[i] == QLatin1String("--schema-dir")) {
            if (i + 1 >= args.size()) return usage();
            QString& target = args[i] == QLatin1String("--digx-dir") ? digxDir : schemaDir;
            target = args[i + 1];
            ++i;
        } else if (args[i] == QLatin1String("--auth")) {
            if (i + 1 >= args.size()) return usage();
            QString problem;
            auth = parseAuth(args[++i], problem);
            if (!auth) return usage(problem);
        } else if (args[i] == QLatin1String("--exports")) {
            exports = true;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional << args[i];
        }
    }
    if (positional.size() != (exports ? 2 : 3) || (exports && auth)) return usage();
    const QString input = positional[0], formId = positional[1], output = exports ? QString() : positional[2];
    PlainPrinter printer;

    try {
        TZestawFormularzy forms;
        forms.LoadFromStrings(ReadInputFileLines(input));
        TFormulData* form = nullptr;
        for (int i = 0; i < forms.Count() && !form; ++i)
            if (forms.Items(i)->ID() == formId) form = forms.Items(i);
        if (!form)
            throw AppError(QStringLiteral("W pliku %1 nie ma formularza o identyfikatorze %2.")
                               .arg(QFileInfo(input).fileName(), formId));

        InstallGeneratorEngines();
        TDataXSDXML generator;
        generator.SetIsOrgValue(true);
        // What is read from the given folders is reported as the generator reports its own files: a line
        // before (%1 the path) and one after (%1 the size).
        const auto readReported = [&](const QString& path, const QString& reading, const QString& done, QByteArray& stream) {
            const std::optional<QByteArray> bytes = readFrom(path);
            if (!bytes) return false;
            printer.Report(reading.arg(path));
            printer.Report(done.arg(bytes->size()));
            stream = *bytes;
            return true;
        };
        generator.OnLoadDIGX = [&](QObject*, const QString& name, QByteArray& stream) {
            return readReported(definitionFile(digxDir, name), QStringLiteral("Czytanie pliku definicji: %1"),
                                QStringLiteral("Czytanie zakończone (wielkość pliku: %1B)"), stream);
        };
        generator.OnLoadXSD = [&](QObject*, const QString& url, QByteArray& stream) {
            // The folder is laid out as the program's: an address under its host and path, a name as it is.
            return readReported(TDataXSDXML::LocalSchemaFile(url, schemaDir), QStringLiteral("Czytanie pliku:\"%1\"."),
                                QStringLiteral("Odczytano plik (wielkość %1B)."), stream);
        };
        generator.OnAddRaport = [&](QObject*, const QString& line) { printer.Report(line); };
        generator.SetMainFormulDataToXML(form);
        QByteArray xml;
        QString attachments;
        bool userBreak = false;
        if (!generator.GenerateXML(false, true, xml, attachments, userBreak)) {
            QStringList lines = generator.ListaBledowXML();
            if (lines.isEmpty()) lines << QStringLiteral("Nie udało się utworzyć deklaracji.");
            for (const QString& line : lines) printer.Error(line);
            return 1;
        }
        if (exports) {
            QTextStream out(stdout);
            UDataXSDXML::TVariantList& values = generator.ExportValues();
            for (int i = 0; i < values.Count(); ++i)
                out << values.Names(i) << u'=' << GenValue::ToText(values.GetVariants(i)) << "\n";
            return 0;
        }
        if (auth) {
            QString caption;
            if (generator.GetCzyBezPodpisu(form, caption, true) != 1) {
                printer.Error(QStringLiteral("Formularza %1 nie można wysłać z danymi autoryzującymi: jego definicja na "
                                             "to nie pozwala.").arg(form->ProjectSymbol()));
                for (const QString& line : generator.ListaBledowXML()) printer.Error(line);
                return 1;
            }
            TExportValuesRec data = authorisationData(generator, *auth);
            QString text = QString::fromUtf8(xml), forUser = text, block;
            TDataXSDXML::AppendPodpis(data, text, forUser, block);
            xml = text.toUtf8();
            if (!text.contains(block)) throw AppError(QStringLiteral("Deklaracja nie ma elementu głównego, do którego można dopisać dane autoryzujące."));
        }
        replaceFileContents(output, xml);
        return 0;
    } catch (const std::exception& e) {
        printer.PlainError(QString::fromUtf8(e.what()));
        return 1;
    }
}
