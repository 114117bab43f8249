#pragma once
// Where the main window writes its report: HTML lines added to the program's report log, which is
// refreshed and brought to the front on request. The program's window writes to the report log window;
// tests keep the lines in memory.
#include <QString>
#include <QStringList>

class QWidget;

class TReportSink {
public:
    virtual ~TReportSink() = default;
    virtual void AddRaport(const QString& html) = 0;
    // Brings the report up to date and processes pending painting and timers, never clicks or keys: it
    // runs in the middle of the window's commands.
    virtual void RefreshRaport() = 0;
    // Keeps the report window out of sight; lines are still kept.
    virtual void RaportHide() = 0;
    virtual void RaportToFront() = 0;
    virtual void CloseRaport() = 0;
    // The log already holds lines.
    virtual bool HasLines() const = 0;
    // The report window's owner window.
    virtual void SetOwnerWindow(QWidget* owner) = 0;
};

// Keeps the lines; shows nothing.
class TMemoryReportSink : public TReportSink {
public:
    void AddRaport(const QString& html) override { Lines.append(html); }
    void RefreshRaport() override { ++Refreshes; }
    void RaportHide() override { ++Hides; }
    void RaportToFront() override { ++ToFront; }
    void CloseRaport() override { ++Closes; }
    bool HasLines() const override { return !Lines.isEmpty(); }
    void SetOwnerWindow(QWidget* owner) override { Owner = owner; }

    QStringList Lines;
    int Refreshes = 0;
    int Hides = 0;
    int ToFront = 0;
    int Closes = 0;
    QWidget* Owner = nullptr;
};
