/*
 * Narrows a list of lines to those whose search key contains the wanted key, as a flat list or as
 * a tree. BuildTree marks the shown lines in a pass from the bottom and nests them in a pass from
 * the top. Both results carry each line's number in the whole list, so a choice can be traced back
 * to it.
 */
#include "lib/picklist/PickListFilter.h"

#include <algorithm>

namespace PickList {

QString SearchKey(const QString& text)
{
    QString key = text.toUpper();
    key.removeIf([](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char('.') ||
               c == QLatin1Char('/') || c == QChar(0x0060);
    });
    return key;
}

// The key must come from SearchKey: a raw "a b" matches nothing, because the line's own key has no
// blanks.
bool Matches(const QString& line, const QString& key) { return !key.isEmpty() && SearchKey(line).contains(key); }

int Indentation(const QString& line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' ')) ++n;
    return n;
}

std::vector<FlatItem> FilterFlat(const QStringList& lines, const QString& key)
{
    std::vector<FlatItem> out;
    for (int i = 0; i < lines.size(); ++i)
        if (key.isEmpty() || Matches(lines.at(i), key)) out.push_back({i, lines.at(i)});
    return out;
}

Tree BuildTree(const QStringList& lines, const QString& key)
{
    Tree tree;
    const int n = static_cast<int>(lines.size());
    std::vector<int> level(static_cast<size_t>(n));
    std::vector<bool> match(static_cast<size_t>(n)), shown(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        level[i] = Indentation(lines.at(i));
        match[i] = Matches(lines.at(i), key);
        tree.maxLevel = std::max(tree.maxLevel, level[i]);
    }
    // From the bottom: a line is shown when it matches or stands above the nearest shown line below.
    int below = -1;
    for (int i = n - 1; i >= 0; --i) {
        shown[i] = key.isEmpty() || match[i] || level[i] < below;
        if (shown[i]) below = level[i];
    }
    // From the top: each shown line goes under the nearest preceding shown line of a smaller level.
    std::vector<TreeNode*> path;
    for (int i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        while (!path.empty() && path.back()->level >= level[i]) path.pop_back();
        std::vector<TreeNode>& siblings = path.empty() ? tree.roots : path.back()->children;
        // push_back may move the siblings, but the loop above has already dropped their pointers
        // from path, so the pointers left there stay valid.
        siblings.push_back(TreeNode{i, lines.at(i).mid(level[i]), level[i], bool(match[i]), false, {}});
        TreeNode* node = &siblings.back();
        if (node->matches && node->level == tree.maxLevel && !path.empty()) path.back()->expanded = true;
        path.push_back(node);
    }
    return tree;
}

} // namespace PickList
