/*
 * Keeps a text as lines plus an index from section name to header line, so a section is cut out of
 * the lines only when asked for. Each way of loading ends in the SetText that takes lines, which
 * stores the text, rebuilds the index and only then calls the change listeners, so a listener
 * already reads the new sections. The destructor calls the free listeners while the members still
 * exist.
 */
#include "lib/labels/UHTMLBank.h"

#include "lib/foundation/TextLines.h"
#include "platform/Resources.h"
#include "platform/TextEncoding.h"

#include <algorithm>

void THTMLBank::removeFirst(std::vector<Listener>& list, const void* owner)
{
    const auto it = std::find_if(list.begin(), list.end(), [owner](const Listener& l) { return l.owner == owner; });
    if (it != list.end()) list.erase(it);
}

THTMLBank::~THTMLBank()
{
    // Loops over a copy, so a listener that removes itself during its call does not disturb the
    // iteration.
    const std::vector<Listener> listeners = FreeList;
    for (const Listener& l : listeners)
        if (l.event) l.event(this);
}

void THTMLBank::SetText(const QStringList& lines)
{
    if (lines == FText) return;
    FText = lines;
    FSections.clear();
    for (int i = 0; i < FText.size(); ++i) {
        const QString& line = FText.at(i);
        if (!line.startsWith(QLatin1Char('#'))) continue;
        const QString name = line.mid(1).toUpper();
        // Gets no entry, yet still ends the section above it, since GetSection stops at any line
        // beginning with #.
        if (name == QLatin1String("END")) continue;
        FSections.emplace(name, i);   // the first header of a name wins
    }
    const std::vector<Listener> listeners = ChangeList;   // a listener may unregister itself
    for (const Listener& l : listeners)
        if (l.event) l.event(this);
}

void THTMLBank::SetText(const QString& text) { SetText(TextLines::split(text)); }

bool THTMLBank::LoadFromResource(const QString& name)
{
    const std::optional<QByteArray> bytes = Resources::find(name);
    // When the resource is missing, the old text stays and no listener is called.
    if (!bytes) return false;
    SetText(TextEncoding::toUnicode(*bytes, {TextEncoding::Utf8When::Valid}));
    return true;
}

void THTMLBank::AddChangeEvent(const void* owner, TNotifyEvent event) { ChangeList.push_back({owner, std::move(event)}); }

void THTMLBank::RemoveChangeEvent(const void* owner) { removeFirst(ChangeList, owner); }

void THTMLBank::AddFreeNotification(const void* owner, TNotifyEvent event) { FreeList.push_back({owner, std::move(event)}); }

void THTMLBank::RemoveFreeNotification(const void* owner) { removeFirst(FreeList, owner); }

QString THTMLBank::GetSection(const QString& name) const
{
    const auto it = FSections.find(name.toUpper());
    if (it == FSections.end()) return {};
    QStringList lines;
    for (int i = it->second + 1; i < FText.size() && !FText.at(i).startsWith(QLatin1Char('#')); ++i) lines << FText.at(i);
    return lines.join(QLatin1Char('\n'));
}

QStringList THTMLBank::SectionNames() const
{
    // The names come in the map's case-insensitive order, not in the order of the text.
    QStringList names;
    for (const auto& [name, line] : FSections) names << name;
    return names;
}
