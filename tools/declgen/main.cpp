// declgen: generates the declaration of one form of an input file.
//   declgen INPUT FORM_ID OUT.xml [--digx-dir DIR] [--schema-dir DIR]
// INPUT is a set of filled forms, FORM_ID the "ID" of the form to generate. Definitions and schemas are
// looked up in the given folders first, then where the program looks for them (its folder, its "DigX"
// folder, the files compiled into it). On success OUT.xml is written and the exit code is 0; otherwise
// the error lines are printed and the exit code is 1 (2 for a wrong command line).
#include "declaration/script/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "Użycie: declgen PLIK_WEJSCIOWY ID_FORMULARZA WYNIK.xml [--digx-dir KATALOG] [--schema-dir KATALOG]\n";
    err().flush();
    return 2;
}

std::optional<QByteArray> readFrom(const QString& dir, const QString& fileName)
{
    if (dir.isEmpty() || fileName.isEmpty()) return std::nullopt;
    QFile f(QDir(dir).filePath(fileName));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // No windows here: a script's notice goes to standard error instead of a message box.
    Prompter::install(std::make_shared<ConsolePrompter>());
    QStringList positional;
    QString digxDir, schemaDir;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--digx-dir") || args[i] == QLatin1String("--schema-dir")) {
            if (i + 1 >= args.size()) return usage();
            QString& target = args[i] == QLatin1String("--digx-dir") ? digxDir : schemaDir;
            target = args[i + 1];
            ++i;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional << args[i];
        }
    }
    if (positional.size() != 3) return usage();
    const QString input = positional[0], formId = positional[1], output = positional[2];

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
            const std::optional<QByteArray> bytes = readFrom(digxDir, QFileInfo(name + QStringLiteral(".DIGX")).fileName());
            if (bytes) stream = *bytes;
            return bytes.has_value();
        };
        generator.OnLoadXSD = [&](QObject*, const QString& url, QByteArray& stream) {
            QString name = url;
            name.replace(u'\\', u'/');
            const std::optional<QByteArray> bytes = readFrom(schemaDir, name.section(u'/', -1));
            if (bytes) stream = *bytes;
            return bytes.has_value();
        };
        generator.SetMainFormulDataToXML(form);
        QString xml, forUser, attachments;
        bool userBreak = false;
        if (!generator.GenerateXML(false, true, xml, forUser, attachments, userBreak)) {
            QStringList lines = generator.ListaBledowXML();
            if (lines.isEmpty()) lines << QStringLiteral("Nie udało się utworzyć deklaracji.");
            for (const QString& line : lines) err() << line << "\n";
            err().flush();
            return 1;
        }
        QSaveFile out(output);
        if (!out.open(QIODevice::WriteOnly) || out.write(xml.toUtf8()) < 0 || !out.commit())
            throw AppError(QStringLiteral("Nie można zapisać pliku %1: %2").arg(output, out.errorString()));
        return 0;
    } catch (const std::exception& e) {
        err() << QString::fromUtf8(e.what()) << "\n";
        err().flush();
        return 1;
    }
}
