#pragma once
// Whether this process could open Qt's window platform now. Making a widget application on a platform
// that cannot reach its display ends the process, and one whose display takes the connection and then
// stays silent (part of the way or not at all) waits for it for ever; so a library that makes one for a
// host asks here first, and the question is answered by a small program of the engine's
// ("display-check") that starts the same platform in a process of its own and is ended at a deadline.
#include <QByteArray>
#include <QList>
#include <QString>

namespace windowsystem {

// What picks the platform: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE.
struct TPlatformEnvironment {
    QByteArray qpaPlatform, display, waylandDisplay, sessionType;
    static TPlatformEnvironment current();
};

// The platforms Qt may try, in its order: those QT_QPA_PLATFORM lists (";" between them, arguments after
// ":" dropped), else wayland for a Wayland session or display, then xcb.
QList<QByteArray> CandidatePlatforms(const TPlatformEnvironment& env);

// Whether Qt's plugin of the platform (a name such as "xcb", or a prefix: "wayland") is installed where
// this process looks for plugins.
bool PluginInstalled(const QByteArray& platform);

// The program that answers the question, looked for in the folder of the module holding this code
// (the program's, or libdravix.so's) unless set (tests, whose executables live elsewhere).
inline const QString kCheckProgramName = QStringLiteral("display-check");
QString CheckProgramPath();
void SetCheckProgramFolder(const QString& folder);

// How long the check program has to start the platform and hear from its display; tests whose display
// does answer set a longer time (returns the one it replaces), so that a loaded machine cannot make it
// count as none.
inline constexpr int kDisplayAnswerDeadlineMs = 2000;
int SetDisplayAnswerDeadlineMs(int ms);

struct TDisplayVerdict {
    bool usable = false;
    // Polish, when the question could not be asked (the check program missing or not started); the
    // display then counts as none.
    QString problem;
};

// usable when a widget application made now in this process would start: a candidate platform may have
// its display at all (its plugin installed, for xcb a DISPLAY, for wayland a socket that takes a
// connection; else the answer is no at once, without the check program), and the check program, given
// this process's environment and library paths, started that platform and made a round trip to its
// display within the deadline. Callers asking while a check runs get its answer.
TDisplayVerdict CheckWidgetPlatform();
inline bool CanOpenWidgetPlatform() { return CheckWidgetPlatform().usable; }

// The Polish line of a program that cannot start without a display, naming the variables looked at.
QString NoDisplayLine(const TPlatformEnvironment& env);

} // namespace windowsystem
