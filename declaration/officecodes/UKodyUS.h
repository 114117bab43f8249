#pragma once
// The pieces of tax-office code resolution that need no generator: the code written into a name, the
// office-code test, the cache of resolved names and the registry of named code lists.
#include <QString>
#include <QStringList>
#include <map>
#include <utility>
#include <vector>

// A code written into a name: the first word of exactly four digits that a blank follows, "" when a
// second such word follows it; a four-digit word at the very end counts only as the whole text.
QString ExtractKodUS(const QString& text);
// The text is exactly four decimal digits.
bool IskodUS(const QString& text);

// Name -> code pairs. Names are compared upper-cased with every blank removed; a stored code is never
// replaced and pairs with an empty name or code are not stored.
class TKodyUS {
public:
    QString GetKod(const QString& name) const;
    void SetKod(const QString& name, const QString& code);
    int Count() const { return static_cast<int>(FPairs.size()); }
    static QString Key(const QString& name);

private:
    std::vector<std::pair<QString, QString>> FPairs;   // key, code
};

// Named string lists ("name=value" lines), each made empty on its first request; names compared
// without regard to case.
class TListaList {
public:
    QStringList& Lista(const QString& name);
    const QStringList* Find(const QString& name) const;
    void Clear() { FLists.clear(); }

private:
    std::map<QString, QStringList> FLists;   // folded name -> lines
};

// "name=value" helpers of the code lists.
namespace ListLines {
QString Name(const QString& line);
QString Value(const QString& line);
// The value of the first line with that name (without regard to case); "" when none.
QString ValueOf(const QStringList& lines, const QString& name);
int IndexOfName(const QStringList& lines, const QString& name);
} // namespace ListLines
