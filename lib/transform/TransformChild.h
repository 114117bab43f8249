#pragma once
// A transformation by a stylesheet that did not come with the program runs in a child process: the
// program's own transformer, `xslt-child` beside the program. Its cost is not ours to trust, and code
// that never calls back into ours (one long node-set comparison or sort inside libxslt) can only be
// stopped by ending its process. The child gets the folders, internet settings, connection state, limits
// and download counts of each job over a socket, transforms as the program would, and sends back its
// error lines and the HTML. One child is kept idle between jobs, with the stylesheets it has compiled; a
// job takes it or starts another, never one that is working. The caller ends a child on a stop, at the
// deadline and when its reply outgrows the memory budget; its address space is bounded and it dies with
// the process that started it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

#include "lib/download/TransformGuard.h"

namespace TransformChild {

inline const QString kProgramName = QStringLiteral("xslt-child");
// How long after its deadline a child may still answer by itself before it is ended.
inline constexpr qint64 kDeadlineGraceMs = 300;
// How long a child told to stop may take to end on its own (a download removes its temporary file)
// before it is killed.
inline constexpr qint64 kStopGraceMs = 100;

// One transformation: the stylesheet from `xslText` when given, else from `xslPath`, else the built-in
// stylesheet that drops empty elements; `network`: imports missing from the cache may be downloaded.
struct Job {
    QString xslPath;
    QByteArray xslText;
    QByteArray xml;
    bool network = true;
    qint64 deadlineMs = 0;
    qint64 maxBytes = 0;
};

struct Outcome {
    bool ok = false;
    QByteArray html;
    // Why the transformation was ended early (None: it ran to its end, with or without a result).
    TransformGuard::Reason reason = TransformGuard::Reason::None;
    // Polish reason when the child could not be started or ended without an answer.
    QString lost;
};

// Runs the job in a child process; its error lines are added to the shared error list. `stop` (may be
// nullptr) and the process-wide cancel flag end it at once.
Outcome Run(const Job& job, const std::atomic<bool>* stop);

// The child kept idle between jobs (0: none), and ending it (tests and benchmarks: a fresh child next).
qint64 IdleChildPid();
void EndIdleChild();

// Where the child program is looked for: the folder of the module holding this code (the program's
// folder, or libdravix.so's) unless set (tests, whose executables live elsewhere).
QString ProgramPath();
void SetProgramFolder(const QString& folder);

// The child's side (command line: the parent's process id and the memory budget in bytes): reads jobs
// from standard input, runs each here and writes its reply to standard output, until standard input
// ends, which also stops a job under way. Returns the process's exit code.
int ChildMain(int argc, char** argv);

} // namespace TransformChild
