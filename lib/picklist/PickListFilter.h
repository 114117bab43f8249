#pragma once
// What the pick-list shows for a search text: the search key, the matching lines of a flat list, and
// the tree of a list indented with leading blanks (one blank a level), with every ancestor of a match.
#include <QString>
#include <QStringList>
#include <vector>

namespace PickList {

// Upper case with every blank, double quote, comma, full stop, slash and grave accent removed.
QString SearchKey(const QString& text);
// A line matches a non-empty key contained in the line's own key.
bool Matches(const QString& line, const QString& key);
// Number of leading blanks.
int Indentation(const QString& line);

struct FlatItem {
    int line;       // number in the whole list
    QString text;
};
// Every matching line in order; every line for an empty key.
std::vector<FlatItem> FilterFlat(const QStringList& lines, const QString& key);

struct TreeNode {
    int line;
    QString text;   // the line without its leading blanks
    int level;      // indentation
    bool matches = false;
    bool expanded = false;   // the parent of a match at the deepest level
    std::vector<TreeNode> children;
};
struct Tree {
    std::vector<TreeNode> roots;
    int maxLevel = -1;   // deepest indentation of the whole list
};
// The shown lines as a tree: every line for an empty key, else the matches and their ancestors.
Tree BuildTree(const QStringList& lines, const QString& key);

} // namespace PickList
