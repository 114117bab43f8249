/*
 * Prepares process-wide QtWebEngine state before the application object exists: shared OpenGL
 * contexts, Chromium's command-line flags and the custom URL scheme.
 */
#include "lib/htmlview/HtmlViewScheme.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <unistd.h>

void RegisterHtmlViewScheme()
{
    // Qt takes a scheme name once per process, so repeat calls return early.
    static bool done = false;
    if (done) return;
    done = true;
    QWebEngineUrlScheme scheme(kHtmlViewScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void PrepareWebEngine()
{
    // Qt reads this attribute while building the application object; setting it later has no
    // effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start its sandbox as root; only then is it switched off.
    if (::geteuid() == 0 && !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS") + QStringLiteral(" --no-sandbox")).trimmed().toUtf8());
    RegisterHtmlViewScheme();
}
