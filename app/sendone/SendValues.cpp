/*
 * Reads and edits string lists whose lines have the form name=value, and splits or decodes XML
 * text. Names are matched without regard to case and together with the "=", so "NIP" does not
 * match "NIPX=1". Reading and setting stop at the first match, while removal takes out every
 * match.
 */
#include "app/sendone/SendValues.h"

#include "app/history/HistoryRow.h"
#include "platform/CommaText.h"

#include <QRegularExpression>

namespace SendValues {

QString Value(const QStringList& list, const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString& l : list)
        if (l.startsWith(prefix, Qt::CaseInsensitive)) return l.mid(prefix.size());
    return {};
}

void SetValue(QStringList& list, const QString& name, const QString& value)
{
    const QString prefix = name + QLatin1Char('=');
    for (QString& l : list)
        if (l.startsWith(prefix, Qt::CaseInsensitive)) {
            // The line is rewritten with the caller's spelling of the name and keeps its place in
            // the list.
            l = prefix + value;
            return;
        }
    list.append(prefix + value);
}

void Remove(QStringList& list, const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QString& l) { return l.startsWith(prefix, Qt::CaseInsensitive); }),
               list.end());
}

QStringList FromExt(const QString& ext, const QString& id)
{
    if (ext.isEmpty()) return {};
    QStringList values = HistoryText::SplitStrict(ext);
    for (const QString& l : values)
        if (l.startsWith(QLatin1String("KWOTAPOP="), Qt::CaseInsensitive)) return values;
    const QStringList outer = CommaText::split(ext);
    // Here the outer text maps document IDs to inner lists, so the item found is split once more.
    // An unknown ID gives an empty list.
    const QString item = Value(outer, id);
    return item.isEmpty() ? QStringList() : HistoryText::SplitStrict(item);
}

QString CleanNumber(const QString& v) { return QString(v).remove(QLatin1Char('-')).trimmed(); }

QStringList XmlLines(const QString& xml)
{
    // CR LF must stand first in the pattern, or one break would count as two and leave an empty
    // line between.
    QStringList lines = xml.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (!lines.isEmpty() && lines.first().trimmed().startsWith(QLatin1String("<?xml"))) {
        // A declaration sharing its line with the root keeps the root.
        const QString first = lines.first();
        // From "<?xml version="1.0"?><a>" the line keeps "<a>". Without a closing "?>" the whole
        // line is dropped.
        const int end = first.indexOf(QLatin1String("?>"));
        const QString rest = end < 0 ? QString() : first.mid(end + 2).trimmed();
        if (rest.isEmpty()) lines.removeFirst();
        else lines.first() = rest;
    }
    return lines;
}

QString DecodeEntities(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("&amp;"), QLatin1String("&"));
    t.replace(QLatin1String("&quot;"), QLatin1String("\""));
    t.replace(QLatin1String("&apos;"), QLatin1String("'"));
    t.replace(QLatin1String("&lt;"), QLatin1String("<"));
    t.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return t;
}

} // namespace SendValues
