/*
 * Finds a four-digit code inside free text, remembers which code a name was resolved to, and keeps
 * named lists of "name=value" lines. The cache compares names through one normalised key, used for
 * both storing and reading. The first code stored for a name stays, so callers can try several
 * sources in turn and store each result without checking it.
 */
#include "declaration/officecodes/UKodyUS.h"

QString ExtractKodUS(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    const QString rest = text.mid(i);
    QString found;
    qsizetype pos = 0;
    while (pos < rest.size()) {
        const qsizetype blank = rest.indexOf(u' ', pos);
        const bool followed = blank >= 0;
        const QString word = rest.mid(pos, followed ? blank - pos : -1);
        pos = followed ? blank + 1 : rest.size();
        if (word.isEmpty()) continue;
        bool digits = true;
        for (const QChar c : word) digits = digits && c >= u'0' && c <= u'9';
        if (!digits || word.size() != 4) continue;
        if (!followed) {
            // At the very end: only a text that is the code alone.
            if (found.isEmpty() && rest.trimmed() == word) return word;
            continue;
        }
        // "0415 Toruń" gives "0415" and "Toruń 0415" gives "", but "0415 0416 Toruń" is ambiguous
        // and gives "" as well.
        if (!found.isEmpty()) return {};   // two codes named
        found = word;
    }
    return found;
}

bool IskodUS(const QString& text)
{
    if (text.size() != 4) return false;
    // Compared with plain characters because QChar::isDigit would also accept digits of other
    // scripts.
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// "Us Toruń" and "US TORUŃ" both become "USTORUŃ"; other white space, such as a tab, stays in the
// key.
QString TKodyUS::Key(const QString& name)
{
    QString k = name.toUpper();
    k.remove(u' ');
    return k;
}

QString TKodyUS::GetKod(const QString& name) const
{
    const QString key = Key(name);
    for (const auto& [k, code] : FPairs)
        if (k == key) return code;
    return {};
}

void TKodyUS::SetKod(const QString& name, const QString& code)
{
    if (name.isEmpty() || code.isEmpty()) return;
    const QString key = Key(name);
    if (key.isEmpty() || !GetKod(name).isEmpty()) return;
    FPairs.emplace_back(key, code);
}

QStringList& TListaList::Lista(const QString& name)
{
    // The reference stays valid until Clear(), even when other lists are added.
    return FLists[name.toCaseFolded()];
}

const QStringList* TListaList::Find(const QString& name) const
{
    const auto it = FLists.find(name.toCaseFolded());
    return it == FLists.end() ? nullptr : &it->second;
}

namespace ListLines {
QString Name(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}
QString Value(const QString& line)
{
    // Only the first "=" separates, so "A=b=c" has the value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}
int IndexOfName(const QStringList& lines, const QString& name)
{
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq >= 0 && QStringView(lines[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}
QString ValueOf(const QStringList& lines, const QString& name)
{
    const int i = IndexOfName(lines, name);
    return i < 0 ? QString() : Value(lines[i]);
}
} // namespace ListLines
