#pragma once
#include <QString>

// Every occurrence of oldText, found from left to right without overlapping and case-sensitively,
// replaced by newText; an empty oldText leaves the text as it is.
QString MainStringReplace(const QString& text, const QString& oldText, const QString& newText);
