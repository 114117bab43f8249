#pragma once
// Callback types through which non-visual components ask their owner a question instead of showing a
// message box themselves.
#include <QString>
#include <functional>

class QObject;

enum TMessageBoxType { mbb_Error, mbb_Information };
enum TMessageBoxButtons { mbb_OK, mbb_YesNo, mbb_YesNoCancel, mbb_OKCancel };
enum TMessageBoxResult { mbr_OK, mbr_Yes, mbr_No, mbr_Cancel };

using TMessageBoxEvent = std::function<TMessageBoxResult(QObject* Sender, const QString& Text, const QString& Caption,
                                                         TMessageBoxType MessageType,
                                                         TMessageBoxButtons MessageButtons)>;
// The process-wide message hook: a plain routine with the arguments of TMessageBoxEvent; empty unless a
// host sets it.
using TMessageBoxProc = TMessageBoxResult (*)(QObject* Sender, const QString& Text, const QString& Caption,
                                              TMessageBoxType MessageType, TMessageBoxButtons MessageButtons);
TMessageBoxProc& GlobalMessageBoxHook();

using TSelectFileDialogEvent = std::function<QString(QObject* Sender, const QString& ACaption,
                                                     const QString& AFileName, const QString& AFilter,
                                                     int AFilterIndex)>;
