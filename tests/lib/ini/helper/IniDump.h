#pragma once
// An INI file as another process reads it afresh (ini_helper dump): its sections in file order, each with
// its lines.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

struct IniDumpSection {
    QString section;
    QStringList lines;
};

// Empty when the helper could not run or gave no array.
inline std::vector<IniDumpSection> IniDumpInAnotherProcess(const QString& helper, const QString& file)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(helper, {QStringLiteral("dump"), file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    std::vector<IniDumpSection> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        IniDumpSection s;
        s.section = v[QStringLiteral("section")].toString();
        for (const QJsonValue& l : v[QStringLiteral("lines")].toArray()) s.lines.append(l.toString());
        out.push_back(std::move(s));
    }
    return out;
}

// The lines of the last section of that name (as lookups find it); nullptr when there is none.
inline const QStringList* IniDumpLines(const std::vector<IniDumpSection>& dump, const QString& section)
{
    for (auto it = dump.rbegin(); it != dump.rend(); ++it)
        if (it->section.compare(section, Qt::CaseInsensitive) == 0) return &it->lines;
    return nullptr;
}
