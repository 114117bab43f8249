#pragma once
// The URL scheme through which the program's HTML views are served to QtWebEngine ("dravix:").
// It must be registered before the application object is made (the program's main and the tests'
// main do it).
#include <QByteArray>

inline constexpr char kHtmlViewScheme[] = "dravix";

void RegisterHtmlViewScheme();
// QtWebEngine's process settings for this program: run as root without the sandbox (only when root).
// Call before the application object is made.
void PrepareWebEngine();
