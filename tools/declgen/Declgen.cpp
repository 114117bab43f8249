// The declgen tool's work (see Declgen.h).
#include "declaration/authblock/ExportValues.h"
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Error.h"
#include "tools/declgen/Declgen.h"
#include "platform/ReplaceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Where the lines go (standard error for the tool).
QTextStream* gErr = nullptr;
QTextStream& err() { return *gErr; }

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
        generator.OnLoadDIGX = [&](QObject*, const QString& name, QByteArray& stream) {
            const QString fileName = QFileInfo(name + QStringLiteral(".DIGX")).fileName();
            const std::optional<QByteArray> bytes = readFrom(digxDir.isEmpty() ? QString() : QDir(digxDir).filePath(fileName));
            if (bytes) stream = *bytes;
            return bytes.has_value();
        };
        generator.OnLoadXSD = [&](QObject*, const QString& url, QByteArray& stream) {
            // The folder is laid out as the program's: an address under its host and path, a name as it is.
            const QString path = TDataXSDXML::LocalSchemaFile(url, schemaDir);
            const std::optional<QByteArray> bytes = readFrom(path);
            if (bytes) stream = *bytes;
            return bytes.has_value();
        };
        generator.OnAddRaport = [](QObject*, const QString& line) {
            err() << line << "\n";
            err().flush();
        };
        generator.SetMainFormulDataToXML(form);
        QByteArray xml;
        QString attachments;
        bool userBreak = false;
        if (!generator.GenerateXML(false, true, xml, attachments, userBreak)) {
            QStringList lines = generator.ListaBledowXML();
            if (lines.isEmpty()) lines << QStringLiteral("Nie udało się utworzyć deklaracji.");
            for (const QString& line : lines) err() << line << "\n";
            err().flush();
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
                err() << QStringLiteral("Formularza %1 nie można wysłać z danymi autoryzującymi: jego definicja na to "
                                        "nie pozwala.").arg(form->ProjectSymbol()) << "\n";
                for (const QString& line : generator.ListaBledowXML()) err() << line << "\n";
                err().flush();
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
        err() << QString::fromUtf8(e.what()) << "\n";
        err().flush();
        return 1;
    }
}
