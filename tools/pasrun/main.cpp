// pasrun FILE [FUNCTION]: compiles the form-script unit in FILE and prints the result of FUNCTION
// (default "Main"), or the error lines; exit code 1 on error. The unit's "unit Name;" and its closing
// "end." may be left out. Notices (Komunikat) go to standard error.
#include "declaration/script/UVYRPasInterpreter.h"
#include "declaration/script/UVYRPasInterpreterFunctions.h"
#include "platform/Prompter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {

// The body of a unit: its header and final "end." blanked out, so line numbers stay those of the file.
QStringList bodyLines(QString text)
{
    static const QRegularExpression header(QStringLiteral(R"(\A(\s*)unit\s+[A-Za-z_]\w*\s*;)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression footer(QStringLiteral(R"(\bend\s*\.\s*\z)"), QRegularExpression::CaseInsensitiveOption);
    const auto h = header.match(text);
    if (h.hasMatch()) {
        const auto f = footer.match(text);
        if (f.hasMatch() && f.capturedStart() >= h.capturedEnd()) {
            text.truncate(f.capturedStart());
            QString head = h.captured(0);
            for (QChar& c : head)
                if (c != QLatin1Char('\n')) c = QLatin1Char(' ');
            text.replace(0, h.capturedLength(), head);
        }
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "Użycie: pasrun PLIK [FUNKCJA]\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Nie można otworzyć pliku %s\n", args[1].toUtf8().constData());
        return 1;
    }
    Prompter::install(std::make_shared<ConsolePrompter>());
    TVYRPasInterpreter engine;
    RegisterTextFunctions(&engine);
    QString source = QString::fromUtf8(file.readAll());
    if (source.startsWith(QChar(0xFEFF))) source.remove(0, 1);
    engine.SetPas(bodyLines(source));
    const Variant result = engine.Run(args.size() == 3 ? args[2] : QStringLiteral("Main"));
    QTextStream out(stdout);
    if (!engine.Errors.isEmpty()) {
        for (const QString& line : engine.Errors) out << line << '\n';
        return 1;
    }
    QString text;
    try {
        text = result.isNull() ? QStringLiteral("Null") : result.toString();
    } catch (const AppError& e) {
        text = e.message();
    }
    out << text << '\n';
    return 0;
}
