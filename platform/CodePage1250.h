#pragma once
// Windows-1250 (Central European) both ways, through our own table of the upper 128 codes.
#include <QByteArray>
#include <QString>

namespace CodePage1250 {
QString toUnicode(const QByteArray& bytes);
QString toUnicode(const char* data, qsizetype size);
// Characters without a Windows-1250 code become replacement (default '?'); *lossless tells whether any did.
QByteArray fromUnicode(const QString& text, char replacement = '?', bool* lossless = nullptr);
// True when every character of the text has a Windows-1250 code.
bool canEncode(const QString& text);
}
