#pragma once
// The callbacks through which a host that embeds the main window prints receipts in its own layout,
// supplies last year's amount, receives every saved sending history and follows a batch. The program
// itself sets none of them; a window handle is the widget that owns the host's dialogs.
#include "platform/DelphiTime.h"

#include <QString>

class QWidget;

class IDravixLibUPOPrint {
public:
    virtual ~IDravixLibUPOPrint() = default;
    virtual void PrintUPO(QWidget* Handle, const QString& StatusNo, const QString& XML, const QString& UPO) = 0;
};

class IDravixLibGetKwotaPop {
public:
    virtual ~IDravixLibGetKwotaPop() = default;
    // True when the host found the amount; it is then in Kwota.
    virtual bool FindKwotaPop(QWidget* Handle, Currency& Kwota) = 0;
};

class IDravixLibOnSaveData {
public:
    virtual ~IDravixLibOnSaveData() = default;
    virtual void SaveHistory(const QString& ID, const QString& Data) = 0;
};

class IProgressbarEvent {
public:
    virtual ~IProgressbarEvent() = default;
    virtual void ReportProgress(int Min, int Max, int Position, bool& Cancel, int Reserved) = 0;
};
