/*
 * Starts a child process with posix_spawn, leaving it only the three standard descriptors, an
 * empty signal mask and default signal actions.
 */
#include "platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace Spawn {

pid_t Program(const QByteArray& program, const QList<QByteArray>& arguments, int input, int output, bool ownGroup)
{
    std::vector<QByteArray> args{program};
    for (const QByteArray& a : arguments) args.push_back(a);
    // These pointers lead into args, which must stay unchanged until the spawn; the null ends the
    // list.
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor stands for /dev/null, opened directly at the target number.
    auto place = [&actions](int fd, int target, int mode) {
        if (fd < 0) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", mode, 0);
        else posix_spawn_file_actions_adddup2(&actions, fd, target);
    };
    place(input, STDIN_FILENO, O_RDONLY);
    place(output, STDOUT_FILENO, O_WRONLY);
    place(-1, STDERR_FILENO, O_WRONLY);
    // Must come after the placements, whose source descriptors it may close in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Group 0 makes the child's own pid its group number, so the caller can signal the whole
        // group.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args.front().constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno: ENOENT (2) comes back as -2, never a
    // valid pid.
    return error == 0 ? pid : -error;
}

} // namespace Spawn
