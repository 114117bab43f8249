#pragma once
// Running work on the UI thread and waiting for it (what a worker needs to ask the user something).
// Widgets are only ever touched on the UI thread.
#include <functional>

namespace UiThread {
// True on the thread that runs the application's event loop (or when there is no application).
bool isCurrent();
// Runs fn on the UI thread and waits for it; runs it at once when already there. An exception thrown
// by fn is raised again in the caller. The UI thread must be pumping events (its event loop or
// a waiting loop that processes events) for a call from another thread to complete.
void call(const std::function<void()>& fn);
}
