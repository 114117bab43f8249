#pragma once
// The program's main block, on an application object that already exists: Polish locale, the
// application's title, the main window, the start-up form, the message loop. Returns the exit code.
int RunProgram();
