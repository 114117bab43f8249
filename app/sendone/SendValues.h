#pragma once
// Small helpers shared by the single send and the batch: name=value lists of authorisation values,
// the lines of a generated XML, and its entities decoded for display.
#include <QString>
#include <QStringList>

namespace SendValues {
// The value of a name=value line ("" when missing).
QString Value(const QStringList& list, const QString& name);
// Sets (or appends) a name=value line.
void SetValue(QStringList& list, const QString& name, const QString& value);
void Remove(QStringList& list, const QString& name);
// The authorisation values a host supplied: the text itself when it names "KWOTAPOP", else the item of
// the ordinary comma text named by the document's ID.
QStringList FromExt(const QString& ext, const QString& id);
// NIP and PESEL without "-" and blanks around.
QString CleanNumber(const QString& v);
// The lines of a generated text, the XML declaration line removed.
QStringList XmlLines(const QString& xml);
// Character entities of the five XML specials turned back into characters (display only).
QString DecodeEntities(const QString& text);
} // namespace SendValues
