// Starting a child program and waiting for it, so that a signal which ends
// this process first ends the child: the tool and kestra-cmd both run their
// children through it, and so the whole of a run's work ends with it.
#ifndef KESTRA_CHILD_RUN_H
#define KESTRA_CHILD_RUN_H

#include <string>

namespace child {

// Starts program (a host path) with argv and envp, SIGPIPE at its default
// action, and waits until it has ended.  Returns 0 with *status the
// waitpid() status, or the error number when the program could not be
// started or waited for.
//
// A signal that would end this process (TERM, INT, HUP, QUIT, ALRM, USR1
// and their kind, while at their default action) is caught meanwhile and
// sent on to the child, except one the terminal sent to its whole
// foreground group, which the child has had already; once the child has
// ended, this process ends by that signal, as its default action would
// have ended it at once.
//
// With a watch, its descriptor is read while the child runs: take() is
// called each time it is readable, until it returns false; once the child
// has ended (or before this process ends by a signal), ended() is called.
// child_end, when not -1, is closed here as soon as the child stands, so
// that only the child and what it starts hold it.
struct Watch {
    int fd = -1;
    int child_end = -1;
    bool (*take)(void *context) = nullptr;
    void (*ended)(void *context) = nullptr;
    void *context = nullptr;
};
int run_and_wait(const char *program, char *const *argv, char *const *envp, int *status,
                 const Watch *watch = nullptr);

// Names a function that run_and_wait() calls when a signal ends this
// process: after the child has ended and before the process ends by the
// signal, out of any signal handler, with the signal blocked.  NULL (the
// start) names none.
void on_end_by_signal(void (*report)());

// From now on, a signal that run_and_wait() would send on, coming while no
// child runs, is held: the process ends by it at the next run_and_wait(),
// before that child starts, or at end_if_signalled(), as it ends when a
// child ended by it.
void defer_signals();

// Ends the process by a signal held since defer_signals(); returns when
// none came.
void end_if_signalled();

// Ends this process by sig, at its default action, as a program it ran
// was ended by it, so that its own caller learns how that program ended;
// it leaves no core dump of its own (the program left its own where the
// system keeps them).  Output pending in stdio is written first.
[[noreturn]] void end_as_signalled(int sig);

// Why a program file that a lookup found cannot be started, as far as can
// be told without starting it: the empty text when nothing says it cannot
// (a file of a format the system may still refuse is left to the start).
std::string why_not_runnable(const std::string &host_path);

// The reason for an error number that starting host_path gave: the one
// why_not_runnable() finds where it finds one, else the system's text,
// worded for a file that is no program this system starts (ENOEXEC).
std::string start_failure(const std::string &host_path, int err);

} // namespace child

#endif
