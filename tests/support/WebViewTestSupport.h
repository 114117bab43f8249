#pragma once
// Waiting for QtWebEngine views in offscreen tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace testsupport {

// Pumps events until done() or the time is up; gives done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The view's page as plain text.
inline QString pageText(QWebEngineView* view)
{
    QString text;
    bool got = false;
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        got = true;
    });
    waitUntil([&] { return got; });
    return text;
}

} // namespace testsupport
