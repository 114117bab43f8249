#pragma once
// xmllint as an independent judge of the documents the program writes: a check only the tests make. Where
// xmllint is not installed a test skips that check and says so.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testsupport {

struct XmllintVerdict {
    bool valid = false;
    QString output;   // what xmllint printed
};

// The xmllint program; "" when it is not installed.
inline QString xmllintProgram() { return QStandardPaths::findExecutable(QStringLiteral("xmllint")); }

inline QString xmllintMissing() { return QStringLiteral("xmllint is not installed: the check by xmllint is skipped"); }

// `xmllint --noout --nonet --schema SCHEMA DOCUMENT`; `catalog`, when given, maps addresses to files.
inline XmllintVerdict xmllintValidate(const QString& schema, const QString& document, const QString& catalog = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!catalog.isEmpty()) env.insert(QStringLiteral("XML_CATALOG_FILES"), catalog);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(xmllintProgram(), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), schema, document});
    XmllintVerdict v;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        v.output = QStringLiteral("xmllint did not finish");
        return v;
    }
    v.output = QString::fromLocal8Bit(p.readAll());
    v.valid = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return v;
}

} // namespace testsupport
