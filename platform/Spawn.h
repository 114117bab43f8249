#pragma once
// Starting a helper program of ours from a process that may be someone else's (a host program that loaded
// the engine): with exec, never as a copy of that process going on, so that nothing of its state (locks
// held by its other threads, its signal handlers, its open files) reaches the helper.
#include <QByteArray>
#include <QList>
#include <sys/types.h>

namespace Spawn {

// Starts `program` with `arguments` and the environment as it is now: standard input and output on the
// given descriptors (-1: /dev/null; one descriptor may serve both), standard error on /dev/null, no
// other descriptor of this process, default signal handling and no blocked signal. With `ownGroup` the
// program leads a process group of its own (ending the group ends what it started). Returns its process
// id, or minus the error number.
pid_t Program(const QByteArray& program, const QList<QByteArray>& arguments, int input, int output, bool ownGroup);

} // namespace Spawn
