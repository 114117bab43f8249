#pragma once
#include <QString>

// An error box without an owner window, captioned "Uwaga!" (the caption argument is not used).
void ErrorMessage(const QString& text, const QString& caption = {});
