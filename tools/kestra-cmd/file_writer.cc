// Writing one copied file into place whole or not at all: the data goes
// into an unnamed file that gets a name only when it is complete, or, on a
// file system without unnamed files, into a named temporary file that the
// signals which end a copy remove before the process ends.
#include "file_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cmd {

namespace {

// Writes all of len bytes, going on after interruptions.
bool write_all(int fd, const char *buf, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the rest of one open file into another with plain reads and
// writes.  Returns false with errno set.
bool copy_by_reading(int in, int out) {
    static char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(out, buf, static_cast<size_t>(n)))
            return false;
    }
}

// Whether copy_file_range failed only because the kernel or the file
// systems cannot do it, so that reads and writes can do it instead.
bool kernel_copy_unsupported(int err) {
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP ||
           err == EBADF;
}

// Copies one open file of the given size into another, in the kernel
// where it can: copy_file_range, then reads and writes for what it cannot
// do.  The copy ends at the size the file had when it was opened, or at its
// end if that comes first; a file that gives nothing at its start (as those
// in /proc, whose size is not known) is read to its end.  Returns false
// with errno set.
bool copy_data(int in, int out, off_t size) {
    const size_t chunk = size_t(1) << 30;
    off_t copied = 0;
    while (copied < size || size == 0) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            return copied > 0 || copy_by_reading(in, out);
        if (errno == EINTR)
            continue;
        return kernel_copy_unsupported(errno) && copy_by_reading(in, out);
    }
    return true;
}

// Fills the open new file from the source and gives it the source's
// modification time.  Returns false with errno set.
bool fill(int in, int out, const struct stat &st) {
    if (!copy_data(in, out, st.st_size))
        return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return futimens(out, times) == 0;
}

// Closes a descriptor and keeps errno as it was.
void close_keeping_errno(int fd) {
    int err = errno;
    close(fd);
    errno = err;
}

// The signals that end a copy the user no longer wants.
const int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Blocks the stop signals while a temporary name and the record of it are
// changed together; the old mask is given back by unblock_stop_signals.
sigset_t block_stop_signals() {
    sigset_t stop, old;
    sigemptyset(&stop);
    for (int sig : kStopSignals)
        sigaddset(&stop, sig);
    sigprocmask(SIG_BLOCK, &stop, &old);
    return old;
}

void unblock_stop_signals(const sigset_t &old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// A fresh temporary name beside a target: the process id and a serial
// number, beginning with a dot so that no copy takes it as a normal file.
void temporary_name(char *buf, size_t size) {
    static unsigned serial = 0;
    std::snprintf(buf, size, ".kestra-copy-%ld-%u", static_cast<long>(getpid()), serial++);
}

const int kTries = 100; // temporary names tried before giving up

// The named temporary file being filled, for the signal handler: its
// directory and name are set while the stop signals are blocked.
int pending_dir = -1;
char pending_name[64];
volatile sig_atomic_t pending = 0;

// Removes the named temporary file being filled and ends the process by
// the signal, whose default action SA_RESETHAND has put back.
extern "C" void remove_pending(int sig) {
    if (pending)
        unlinkat(pending_dir, pending_name, 0);
    raise(sig);
}

// Has the stop signals remove a named temporary file before they end the
// process; a signal that was ignored stays ignored.
void catch_stop_signals() {
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    for (int sig : kStopSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_pending;
        sigemptyset(&action.sa_mask);
        for (int other : kStopSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

// Creates a named temporary file beside the target with the given mode
// and records it as pending.  Returns the descriptor, or -1 with errno set.
int open_named(const Target &target, mode_t mode) {
    catch_stop_signals();
    for (int tries = 0; tries < kTries; ++tries) {
        char name[sizeof pending_name];
        temporary_name(name, sizeof name);
        sigset_t old = block_stop_signals();
        int fd = openat(target.dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        int err = errno;
        if (fd >= 0) {
            std::memcpy(pending_name, name, sizeof name);
            pending_dir = target.dir_fd;
            pending = 1;
        }
        unblock_stop_signals(old);
        if (fd >= 0 || err != EEXIST) {
            errno = err;
            return fd;
        }
    }
    return -1;
}

// Renames the pending temporary file over the target when ok, removes it
// otherwise, and forgets it.  Returns ok, false with errno set when the
// rename fails.
bool settle_named(const Target &target, bool ok) {
    int err = errno;
    sigset_t old = block_stop_signals();
    if (ok && renameat(pending_dir, pending_name, target.dir_fd, target.name.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok)
        unlinkat(pending_dir, pending_name, 0);
    pending = 0;
    unblock_stop_signals(old);
    errno = err;
    return ok;
}

// Writes the source beside the target under a named temporary file and
// renames it into place; on failure or a stop signal it is removed.
bool write_named(int in, const struct stat &st, const Target &target) {
    int out = open_named(target, copy_mode(st.st_mode));
    if (out < 0)
        return false;
    bool ok = fill(in, out, st);
    if (!ok)
        close_keeping_errno(out);
    else
        ok = close(out) == 0;
    return settle_named(target, ok);
}

// Opens an unnamed file in the target's directory, or gives -1 with errno
// set where the file system has none.  The test build of this program
// takes every file system for one without, to reach the named path.
int open_unnamed(const Target &target, mode_t mode) {
#ifdef KESTRA_CMD_NO_UNNAMED_FILES
    (void)target;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#else
    return openat(target.dir_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
#endif
}

// Links an open unnamed file into the target's directory under a name,
// through the process's own entry for the descriptor.
bool link_in(int fd, const Target &target, const char *name) {
    static const int fd_dir = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return linkat(fd_dir, std::to_string(fd).c_str(), target.dir_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

// Links the unnamed file under a fresh temporary name; false with errno
// set when no name can be made for it.
bool link_temporary(int fd, const Target &target, char *name, size_t size) {
    for (int tries = 0; tries < kTries; ++tries) {
        temporary_name(name, size);
        if (link_in(fd, target, name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// What became of giving the filled unnamed file its place.
enum class Placed { done, failed, no_link };

// Puts the filled unnamed file in place of an existing target: linked
// under a temporary name, closed, and renamed over the target, with the
// stop signals held back until the temporary name is gone again.  Closes
// out.  Gives no_link when it cannot be linked in at all.
Placed place_over(int out, const Target &target) {
    char name[sizeof pending_name];
    sigset_t old = block_stop_signals();
    if (!link_temporary(out, target, name, sizeof name)) {
        close_keeping_errno(out);
        unblock_stop_signals(old);
        return Placed::no_link;
    }
    bool ok =
        close(out) == 0 && renameat(target.dir_fd, name, target.dir_fd, target.name.c_str()) == 0;
    if (!ok) {
        int err = errno;
        unlinkat(target.dir_fd, name, 0);
        errno = err;
    }
    unblock_stop_signals(old);
    return ok ? Placed::done : Placed::failed;
}

// Puts the filled unnamed file in as a target that is not there yet:
// linked under the target's name, so that it appears whole at once; one
// that has appeared meanwhile is replaced.  Closes out.
Placed place_new(int out, const Target &target) {
    if (!link_in(out, target, target.name.c_str())) {
        if (errno == EEXIST)
            return place_over(out, target);
        close_keeping_errno(out);
        return Placed::no_link;
    }
    if (close(out) != 0) {
        int err = errno;
        unlinkat(target.dir_fd, target.name.c_str(), 0);
        errno = err;
        return Placed::failed;
    }
    return Placed::done;
}

} // namespace

mode_t copy_mode(mode_t source_mode) {
    return (source_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IWUSR;
}

bool write_whole(int in, const struct stat &st, const Target &target) {
    int out = open_unnamed(target, copy_mode(st.st_mode));
    if (out < 0)
        return write_named(in, st, target);
    if (!fill(in, out, st)) {
        close_keeping_errno(out);
        return false;
    }
    Placed placed = target.is_new ? place_new(out, target) : place_over(out, target);
    if (placed != Placed::no_link)
        return placed == Placed::done;
    return lseek(in, 0, SEEK_SET) == 0 && write_named(in, st, target);
}

} // namespace cmd
