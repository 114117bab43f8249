#pragma once
// A bank of short HTML texts divided into named sections. A line beginning with "#" is a section header:
// the rest of the line, upper-cased, names the section; "#END" (any case) closes the last section and
// names none. A section's text is the lines after its header up to the next line beginning with "#",
// joined by LF. Listeners are told when the text changes and when the bank goes.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class THTMLBank {
public:
    using TNotifyEvent = std::function<void(THTMLBank*)>;

    THTMLBank() = default;
    ~THTMLBank();
    THTMLBank(const THTMLBank&) = delete;
    THTMLBank& operator=(const THTMLBank&) = delete;

    const QStringList& Text() const { return FText; }
    // A text equal to the current one does nothing; otherwise the sections are indexed anew and every
    // listener is called in registration order. An empty list empties the bank.
    void SetText(const QStringList& lines);
    void SetText(const QString& text);
    // The text of a raw-data resource of the program (UTF-8, else Windows-1250); false when missing.
    bool LoadFromResource(const QString& name);

    // Listeners are known by their owner; removing takes the first entry of that owner.
    void AddChangeEvent(const void* owner, TNotifyEvent event);
    void RemoveChangeEvent(const void* owner);
    void AddFreeNotification(const void* owner, TNotifyEvent event);
    void RemoveFreeNotification(const void* owner);

    // The section's text; "" for a name the bank does not hold.
    QString GetSection(const QString& name) const;
    QStringList SectionNames() const;

private:
    struct Listener {
        const void* owner;
        TNotifyEvent event;
    };
    struct Less {
        bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
    };
    static void removeFirst(std::vector<Listener>& list, const void* owner);

    QStringList FText;
    std::map<QString, int, Less> FSections;   // name to header line
    std::vector<Listener> ChangeList;
    std::vector<Listener> FreeList;
};
