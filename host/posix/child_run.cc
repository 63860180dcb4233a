// Child programs of the tool and of kestra-cmd: started, waited for, and
// ended with this process when a signal ends it.
#include "child_run.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace child {

namespace {

// The child being waited for, and the first signal caught meanwhile.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t caught_signal = 0;

// Signals whose default action ends the process but which are never passed
// on: those that cannot be caught, and the faults a program raises on
// itself, which are its own and not a request to end the work.
bool passed_on(int sig) {
    static const int others[] = {SIGKILL, SIGSTOP, SIGCHLD,  SIGCONT, SIGTSTP, SIGTTIN,
                                 SIGTTOU, SIGURG,  SIGWINCH, SIGSEGV, SIGBUS,  SIGFPE,
                                 SIGILL,  SIGTRAP, SIGSYS,   SIGABRT};
    return std::find(std::begin(others), std::end(others), sig) == std::end(others);
}

// Whether the terminal sent the signal: its driver signals the whole
// foreground group, the child included, so sending it again would give
// the child a second one.
bool from_terminal(int sig, const siginfo_t *info) {
    return info != nullptr && info->si_code == SI_KERNEL &&
           (sig == SIGINT || sig == SIGQUIT || sig == SIGHUP);
}

extern "C" void pass_on(int sig, siginfo_t *info, void *) {
    if (caught_signal == 0)
        caught_signal = sig;
    pid_t pid = running_child;
    if (pid > 0 && !from_terminal(sig, info))
        kill(pid, sig);
}

// The signals to catch: every one passed on that is at its default action
// now (one the caller ignores stays ignored, and the child inherits that).
sigset_t signals_to_catch() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old;
        if (passed_on(sig) && sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_DFL)
            sigaddset(&set, sig);
    }
    return set;
}

int spawn(pid_t *pid, const char *program, char *const *argv, char *const *envp,
          const sigset_t &caught, const sigset_t &mask) {
    posix_spawnattr_t attr;
    int err = posix_spawnattr_init(&attr);
    if (err != 0)
        return err;
    // The child gets the caller's mask and the default actions back: an
    // ignored SIGPIPE would stay ignored across exec.
    sigset_t defaults = caught;
    sigaddset(&defaults, SIGPIPE);
    err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (err == 0)
        err = posix_spawnattr_setsigmask(&attr, &mask);
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (err == 0)
        err = posix_spawn(pid, program, nullptr, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return err;
}

// What on_end_by_signal() named.
void (*end_report)() = nullptr;

// The signals that defer_signals() holds while no child runs.
sigset_t deferred;
bool deferring = false;

// Ends this process by the signal, at its default action; it is blocked
// and pending once raised, and is delivered when unblocked.
[[noreturn]] void end_by(int sig) {
    if (end_report != nullptr)
        end_report();
    fflush(stdout);
    fflush(stderr);
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig); // not reached: the signal's default action ends the process
}

// Reads the watch's descriptor while the child runs.  Returns true when
// the child has been waited for already, with *status set.  A child that
// has ended while something it started still holds the descriptor open is
// seen at the next quiet quarter second.
bool watch_child(pid_t pid, const Watch &watch, int *status, int *err) {
    bool open = watch.fd >= 0;
    while (open) {
        struct pollfd ready = {watch.fd, POLLIN, 0};
        int n = poll(&ready, 1, 250);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0) {
            open = watch.take(watch.context) && !(ready.revents & (POLLERR | POLLNVAL)) &&
                   (!(ready.revents & POLLHUP) || (ready.revents & POLLIN));
            continue;
        }
        if (n == 0) {
            pid_t done = waitpid(pid, status, WNOHANG);
            if (done == pid)
                return true;
            if (done < 0 && errno != EINTR) {
                *err = errno;
                return true;
            }
        }
    }
    return false;
}

} // namespace

void on_end_by_signal(void (*report)()) {
    end_report = report;
}

void defer_signals() {
    if (deferring)
        return;
    deferred = signals_to_catch();
    sigprocmask(SIG_BLOCK, &deferred, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&deferred, sig) != 1)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = pass_on;
        action.sa_mask = deferred;
        // The step under way goes on as if nothing came: its system calls
        // are restarted, not failed.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
    deferring = true;
    sigprocmask(SIG_UNBLOCK, &deferred, nullptr);
}

void end_if_signalled() {
    if (!deferring)
        return;
    sigprocmask(SIG_BLOCK, &deferred, nullptr);
    int sig = caught_signal;
    if (sig != 0)
        end_by(sig);
    sigprocmask(SIG_UNBLOCK, &deferred, nullptr);
}

void end_as_signalled(int sig) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    end_by(sig);
}

int run_and_wait(const char *program, char *const *argv, char *const *envp, int *status,
                 const Watch *watch) {
    sigset_t caught = signals_to_catch();
    if (deferring)
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&deferred, sig) == 1)
                sigaddset(&caught, sig);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &caught, &mask);
    // A signal held since the last child ends the process before this one starts.
    if (caught_signal != 0)
        end_by(caught_signal);
    struct sigaction old_actions[NSIG];
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&caught, sig) != 1)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = pass_on;
        action.sa_mask = caught;
        action.sa_flags = SA_SIGINFO;
        sigaction(sig, &action, &old_actions[sig]);
    }
    pid_t pid = 0;
    int err = spawn(&pid, program, argv, envp, caught, mask);
    if (err == 0)
        running_child = pid;
    if (watch != nullptr && watch->child_end >= 0)
        close(watch->child_end);
    // A signal that came before the child stood is delivered now and sent on.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    bool waited = err == 0 && watch != nullptr && watch_child(pid, *watch, status, &err);
    while (err == 0 && !waited && waitpid(pid, status, 0) < 0)
        if (errno != EINTR)
            err = errno;
    sigprocmask(SIG_BLOCK, &caught, nullptr);
    running_child = 0;
    if (watch != nullptr && watch->ended != nullptr)
        watch->ended(watch->context);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&caught, sig) == 1)
            sigaction(sig, &old_actions[sig], nullptr);
    int sig = caught_signal;
    caught_signal = 0;
    if (sig != 0)
        end_by(sig);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return err;
}

namespace {

// Whether an ELF file holds its program headers and every loaded segment
// whole; a file of another class or byte order is left to the system.
template <typename Ehdr, typename Phdr> bool elf_whole(int fd, off_t size) {
    Ehdr eh;
    if (size < off_t(sizeof eh) || pread(fd, &eh, sizeof eh, 0) != ssize_t(sizeof eh))
        return false;
    if (eh.e_phentsize != sizeof(Phdr))
        return true;
    off_t end = off_t(eh.e_phoff) + off_t(eh.e_phnum) * off_t(sizeof(Phdr));
    if (end > size)
        return false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        if (pread(fd, &ph, sizeof ph, off_t(eh.e_phoff + i * sizeof ph)) != ssize_t(sizeof ph))
            return false;
        if (ph.p_type == PT_LOAD && off_t(ph.p_offset + ph.p_filesz) > size)
            return false;
    }
    return true;
}

// Why the file's contents cannot be started: empty, or a program file cut
// short.  A script's first line and other formats are the system's to judge.
std::string content_reason(const std::string &host_path, off_t size) {
    if (size == 0)
        return "it is an empty file, not a program";
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    unsigned char ident[EI_NIDENT] = {};
    bool whole = true;
    if (pread(fd, ident, sizeof ident, 0) == ssize_t(sizeof ident) &&
        memcmp(ident, ELFMAG, SELFMAG) == 0) {
        bool native = ident[EI_DATA] ==
                      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB);
        if (native && ident[EI_CLASS] == ELFCLASS64)
            whole = elf_whole<Elf64_Ehdr, Elf64_Phdr>(fd, size);
        else if (native && ident[EI_CLASS] == ELFCLASS32)
            whole = elf_whole<Elf32_Ehdr, Elf32_Phdr>(fd, size);
    } else if (size < off_t(sizeof ident) &&
               memcmp(ident, ELFMAG, std::min<size_t>(SELFMAG, size)) == 0) {
        whole = false;
    }
    close(fd);
    return whole ? std::string() : "it is a program file cut short, not a whole program";
}

} // namespace

std::string why_not_runnable(const std::string &host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0)
        return strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "it is not a file";
    struct statvfs fs;
    if (statvfs(host_path.c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC))
        return "it is on a file system mounted noexec, where no program is started";
    if (access(host_path.c_str(), X_OK) != 0) {
        char why[96];
        snprintf(why, sizeof why, "it is not executable (mode %04o): chmod +x makes it so",
                 unsigned(st.st_mode & 07777));
        return why;
    }
    return content_reason(host_path, st.st_size);
}

std::string start_failure(const std::string &host_path, int err) {
    std::string why = why_not_runnable(host_path);
    if (!why.empty())
        return why;
    if (err == ENOEXEC)
        return std::string("it is not a program this system starts (no binary it knows, no "
                           "script with a #! line): ") +
               strerror(err);
    return strerror(err);
}

} // namespace child
