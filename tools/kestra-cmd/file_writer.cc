// Writing copied files into place whole or not at all, and durably: the
// data of a new file goes into an unnamed file, that of a file which
// replaces one (and every file on a file system without unnamed files)
// into a named temporary file that the signals which end the process
// remove first; the files of a batch are synced to the disk, then each
// takes its target's name by one rename (or a link, for an unnamed file
// whose target is not there), and the directory is synced after the last.
#include "file_writer.h"

#include "copy_rule.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace cmd {

namespace {

// ---- Filling a new file -------------------------------------------------

const size_t kBufferSize = 128 * 1024;

// The buffer of reads and writes: each filling thread has its own; the
// main thread the one of the program.
thread_local char *thread_buffer = nullptr;

char *fill_buffer() {
    static char main_buffer[kBufferSize];
    return thread_buffer != nullptr ? thread_buffer : main_buffer;
}

#ifdef KESTRA_CMD_TEST_PAUSE
// The paused test build, for the tests of interruption: once the first
// piece of a new file of 16 MiB or more is written, this process writes
// its id into the FIFO that KESTRA_CMD_TEST_FILL_STOP names and waits there
// for a signal, so that a test interrupts the copy at a known point.
void stop_in_fill_for_test(off_t written_before, off_t end) {
    const char *fifo = getenv("KESTRA_CMD_TEST_FILL_STOP");
    if (written_before != 0 || end < (off_t(16) << 20) || fifo == nullptr)
        return;
    FILE *f = std::fopen(fifo, "w");
    if (f != nullptr) {
        std::fprintf(f, "%ld\n", long(getpid()));
        std::fclose(f);
    }
    for (;;)
        pause();
}
#else
void stop_in_fill_for_test(off_t, off_t) {}
#endif

// Writes all of len bytes at offset, going on after interruptions.
bool write_all_at(int fd, const char *buf, size_t len, off_t offset) {
    while (len > 0) {
        ssize_t n = pwrite(fd, buf, len, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        buf += n;
        len -= size_t(n);
        offset += n;
    }
    return true;
}

// Copies bytes from *at up to end of one file to the same place in the
// other with reads and writes, moving *at; stops early at the end of the
// source.  Returns false with errno set.
bool copy_by_reading(int in, int out, off_t *at, off_t end) {
    char *buf = fill_buffer();
    while (*at < end) {
        size_t want = size_t(std::min<off_t>(end - *at, off_t(kBufferSize)));
        ssize_t n = pread(in, buf, want, *at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all_at(out, buf, size_t(n), *at))
            return false;
        stop_in_fill_for_test(*at, end);
        *at += n;
    }
    return true;
}

// Whether copy_file_range failed only because the kernel or the file
// systems cannot do it, so that reads and writes can do it instead.
bool kernel_copy_unsupported(int err) {
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP ||
           err == EBADF;
}

// Copies bytes from *at up to end to the same place in the other file, in
// the kernel where it can, moving *at; stops early at the end of the
// source.  Returns false with errno set.
bool copy_range(int in, int out, off_t *at, off_t end) {
    const off_t kChunk = off_t(8) << 20;
    while (*at < end) {
        off_t in_at = *at, out_at = *at;
        ssize_t n =
            copy_file_range(in, &in_at, out, &out_at, size_t(std::min(end - *at, kChunk)), 0);
        if (n > 0) {
            // The disk writes each chunk while the next is copied, so that
            // the sync before the rename has little left to wait for.
            if (end - *at > kChunk || *at > 0)
                sync_file_range(out, *at, n, SYNC_FILE_RANGE_WRITE);
            stop_in_fill_for_test(*at, end);
            *at += n;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        return kernel_copy_unsupported(errno) && copy_by_reading(in, out, at, end);
    }
    return true;
}

// Copies a file that gives no size (as those in /proc do) to its end,
// with plain reads, which every such file takes.
bool copy_unsized(int in, int out) {
    char *buf = fill_buffer();
    for (off_t at = 0;;) {
        ssize_t n = read(in, buf, kBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!write_all_at(out, buf, size_t(n), at))
            return false;
        at += n;
    }
}

// Where the data after offset begins, skipping a hole; size when only a
// hole follows.  A file system that cannot tell gives the offset itself.
off_t next_data(int in, off_t offset, off_t size) {
    off_t data = lseek(in, offset, SEEK_DATA);
    if (data >= 0)
        return std::min(data, size);
    return errno == ENXIO ? size : offset;
}

// Where the hole after the data at offset begins, or size.
off_t next_hole(int in, off_t offset, off_t size) {
    off_t hole = lseek(in, offset, SEEK_HOLE);
    return hole <= offset ? size : std::min(hole, size);
}

// Whether a file may have holes: fewer blocks than its size takes, the
// sign that cp goes by too.
bool may_have_holes(const struct stat &st) {
    return st.st_blocks * 512 < st.st_size;
}

// Copies the source's data up to the size it had when it was opened (st),
// or to its end if that comes first, leaving its holes as holes; a file
// that gives no size is read to its end.  Returns false with errno set.
bool copy_data(int in, int out, const struct stat &st) {
    const off_t size = st.st_size;
    if (size == 0)
        return copy_unsized(in, out);
    off_t at = 0, data_end = 0;
    if (!may_have_holes(st)) {
        // A file that fits the buffer costs less read and written once.
        bool ok = size <= off_t(kBufferSize) ? copy_by_reading(in, out, &at, size)
                                             : copy_range(in, out, &at, size);
        if (!ok)
            return false;
        data_end = at;
    }
    while (data_end < size && (at = next_data(in, at, size)) < size) {
        off_t end = next_hole(in, at, size);
        if (!copy_range(in, out, &at, end))
            return false;
        data_end = at;
        if (at < end)
            break; // the source ended early
    }
    if (data_end == size)
        return true;
    // A hole at the end, or a source that has shrunk meanwhile.
    struct stat now;
    if (fstat(in, &now) != 0)
        return false;
    return ftruncate(out, std::min(size, now.st_size)) == 0;
}

// Fills the open new file from the source and gives it the source's
// modification time.  Returns false with errno set.
bool fill(int in, int out, const struct stat &st) {
    if (!copy_data(in, out, st))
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

// ---- Signals and named temporary files ----------------------------------

// The most named temporary files at once: as many as a batch holds files.
const size_t kMaxNamed = kBatchFiles;

// The named temporary files of the batch, for the signal handler.  A slot
// is taken by the filling thread, its name written before it is marked
// used, and freed by the thread that places its file, both while the
// signals are blocked in that thread; the handler, which runs in the
// filling thread, reads only the slots marked used.  The table is all
// zero until a slot is taken, so that it is constant-initialized in the
// zeroed data of the program: no constructor writes its pages at every
// start of the interpreter, most of which never name a temporary file.
struct PendingName {
    int dir;
    char name[40];
    std::atomic<bool> used;
};
PendingName pending[kMaxNamed];
size_t next_slot = 0; // where the filling thread looks for a free slot first

// Whether the default action of a signal ends the process: all but those
// that are ignored, stop or continue it by default, and the two that
// cannot be caught.
bool ends_process(int sig) {
    static const int others[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                                 SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
    return std::find(std::begin(others), std::end(others), sig) == std::end(others);
}

// The signals this process catches to remove its named temporary files:
// every one that ends the process by default and is not ignored.
const sigset_t &caught_signals() {
    static sigset_t set;
    static bool made = false;
    if (!made) {
        sigemptyset(&set);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction old;
            if (ends_process(sig) && sigaction(sig, nullptr, &old) == 0 &&
                !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
                sigaddset(&set, sig);
        }
        made = true;
    }
    return set;
}

// A signal is ending the process; and the namer thread is between an
// unnamed file's temporary name and its rename over the target, which the
// end of the process must not split (the temporary name would stay).
std::atomic<bool> ending{false};
std::atomic<bool> in_pair{false};

// Begins a temporary name and its rename, unless a signal is ending the
// process: then nothing more is named.
bool begin_pair() {
    in_pair.store(true);
    if (!ending.load())
        return true;
    in_pair.store(false);
    return false;
}

void end_pair() {
    in_pair.store(false);
}

// Removes every named temporary file and ends the process by the signal,
// whose default action SA_RESETHAND has put back; it is delivered once
// this handler returns.  A rename that the namer thread has begun is let
// finish first, and the namer begins no other.
extern "C" void remove_pending(int sig) {
    ending.store(true);
    while (in_pair.load())
        sched_yield();
    for (const PendingName &p : pending)
        if (p.used.load())
            unlinkat(p.dir, p.name, 0);
    raise(sig);
}

// Has every caught signal remove the named temporary files first.
void catch_signals() {
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    const sigset_t &set = caught_signals();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&set, sig) != 1)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_pending;
        action.sa_mask = set;
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

// Blocks the caught signals while names and the record of them change
// together; the old mask is given back by unblock_signals.
sigset_t block_signals() {
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &caught_signals(), &old);
    return old;
}

void unblock_signals(const sigset_t &old) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// A fresh temporary name beside a target: the process id and a serial
// number, beginning with a dot so that no copy takes it as a normal file.
void temporary_name(char *buf, size_t size) {
    static std::atomic<unsigned> serial{0};
    static const long pid = long(getpid());
    dos::copy_temporary_name(pid, serial++, buf, size);
}

const int kTries = 100; // temporary names tried before giving up

// Creates a named temporary file in dir with the given mode and records it
// in a free slot.  Returns the descriptor, or -1 with errno set.
int open_named(int dir, mode_t mode, int *slot) {
    catch_signals();
    size_t looked = 0;
    while (looked < kMaxNamed && pending[next_slot].used.load()) {
        next_slot = next_slot + 1 == kMaxNamed ? 0 : next_slot + 1;
        ++looked;
    }
    if (looked == kMaxNamed) {
        errno = EMFILE;
        return -1;
    }
    int free_slot = int(next_slot);
    PendingName &p = pending[free_slot];
    for (int tries = 0; tries < kTries; ++tries) {
        temporary_name(p.name, sizeof p.name);
        sigset_t old = block_signals();
        int fd = openat(dir, p.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        int err = errno;
        if (fd >= 0) {
            p.dir = dir;
            p.used.store(true);
            *slot = free_slot;
        }
        unblock_signals(old);
        if (fd >= 0 || err != EEXIST) {
            errno = err;
            return fd;
        }
    }
    return -1;
}

// Removes a named temporary file, if the new file has one, and frees its
// slot; called with the signals blocked.
void drop_name(const NewFile &file) {
    if (file.pending < 0)
        return;
    PendingName &p = pending[file.pending];
    unlinkat(p.dir, p.name, 0);
    p.used.store(false);
}

// Removes the temporary files that earlier copies of this user left in
// the directory when they ended without removing them (by the copy rule's
// test), so that no second run's crash leaves them there for good.
void remove_strays(int dir) {
    int fd = dup(dir);
    DIR *stream = fd < 0 ? nullptr : fdopendir(fd);
    if (stream == nullptr) {
        if (fd >= 0)
            close(fd);
        return;
    }
    rewinddir(stream); // the copy shares its place with the descriptor
    while (struct dirent *e = readdir(stream))
        if (e->d_name[0] == '.' && dos::is_stray_temporary(dir, e->d_name))
            unlinkat(dir, e->d_name, 0);
    closedir(stream);
}

// Whether the destination is read whole to look for strays: where the copy
// reads it anyway (one of many files looks them all up), or where it is
// small; a small copy into a big directory looks its names up one by one
// and leaves the strays to the next big copy there.
bool worth_a_scan(const Batch &batch) {
    const off_t kSmallDir = 64 * 1024;
    struct stat st;
    return batch.many_files || (fstat(batch.dir_fd, &st) == 0 && st.st_size <= kSmallDir);
}

// ---- Unnamed files ------------------------------------------------------

// The process's own directory of descriptors, through which an unnamed
// file is linked in where the kernel does not link a descriptor itself;
// -1 where there is none.
int fd_dir() {
    static const int dir = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return dir;
}

// How an unnamed file is given a name: by linking the descriptor itself
// (AT_EMPTY_PATH, which older kernels allow only with CAP_DAC_READ_SEARCH),
// through /proc/self/fd, or not at all, and then no unnamed file is made.
enum class Naming { unknown, by_descriptor, through_proc, none };

// Finds out once how this process names an unnamed file, by asking the
// kernel to link the open directory under "." in itself: the refusal of
// a descriptor without the capability (ENOENT) comes before the lookup of
// the new name, which otherwise fails with EEXIST and changes nothing.
// The test build of this program takes every file system for one without
// unnamed files, to reach the named path.
Naming naming(int dir) {
#ifdef KESTRA_CMD_NO_UNNAMED_FILES
    (void)dir;
    return Naming::none;
#else
    static Naming how = Naming::unknown;
    if (how == Naming::unknown) {
        int err = linkat(dir, "", dir, ".", AT_EMPTY_PATH) == 0 ? 0 : errno;
        if (err == EEXIST)
            how = Naming::by_descriptor;
        else
            how = fd_dir() >= 0 ? Naming::through_proc : Naming::none;
    }
    return how;
#endif
}

// Opens an unnamed file in the directory, or gives -1 with errno set.
int open_unnamed(int dir, mode_t mode) {
    if (naming(dir) == Naming::none) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
}

// Whether an unnamed file failed to open because the file system or the
// kernel has none, so that a named one is made instead.
bool no_unnamed_files(int err) {
    return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL;
}

// Links an open unnamed file into a directory under a name, by its
// descriptor or through the process's own entry for it.  Returns false
// with errno set.
bool link_in(int fd, int dir, const char *name) {
    if (naming(dir) == Naming::by_descriptor)
        return linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0;
    char self[16];
    std::snprintf(self, sizeof self, "%d", fd);
    return linkat(fd_dir(), self, dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// Links an open unnamed file into its directory under a fresh temporary
// name.  Returns false with errno set.
bool link_temporary(int fd, int dir, char *name, size_t size) {
    for (int tries = 0; tries < kTries; ++tries) {
        temporary_name(name, size);
        if (link_in(fd, dir, name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// ---- Placing ------------------------------------------------------------

// Gives a synced new file its target's name by one rename over it, and
// closes it; an unnamed file whose target is not there is linked in under
// the name itself, which is as whole at once.  Called with the signals
// blocked.  Returns false with errno set, the file's names then removed.
bool place_one(const NewFile &file) {
    const NewFile &t = file;
    if (file.pending >= 0) {
        // The namer thread's rename is let finish by a signal that ends
        // the process, which would otherwise remove the name being renamed.
        if (close(file.fd) != 0)
            return false;
        if (!begin_pair()) {
            errno = EINTR;
            return false;
        }
        bool ok = renameat(t.dir_fd, pending[file.pending].name, t.dir_fd, t.name.c_str()) == 0;
        end_pair();
        return ok;
    }
    if (t.is_new && link_in(file.fd, t.dir_fd, t.name.c_str()))
        return close(file.fd) == 0;
    if (t.is_new && errno != EEXIST) {
        close_keeping_errno(file.fd);
        return false;
    }
    char temp[sizeof pending[0].name];
    if (!begin_pair()) {
        close(file.fd);
        errno = EINTR;
        return false;
    }
    if (!link_temporary(file.fd, t.dir_fd, temp, sizeof temp)) {
        close_keeping_errno(file.fd);
        end_pair();
        return false;
    }
    bool ok = close(file.fd) == 0 && renameat(t.dir_fd, temp, t.dir_fd, t.name.c_str()) == 0;
    if (!ok) {
        int err = errno;
        unlinkat(t.dir_fd, temp, 0);
        errno = err;
    }
    end_pair();
    return ok;
}

// One thread's share of the files whose writeback is started before a
// syncfs: those from first up to end that have not started it already.
struct WritebackShare {
    const std::vector<NewFile> *files = nullptr;
    size_t first = 0, end = 0;
    pthread_t thread;
};

extern "C" void *start_writeback_share(void *arg) {
    const WritebackShare *share = static_cast<const WritebackShare *>(arg);
    for (size_t i = share->first; i < share->end; ++i) {
        const NewFile &file = (*share->files)[i];
        if (!file.writing)
            sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE); // a head start; syncfs decides
    }
    return nullptr;
}

// Starts the writeback of the files not yet being written, in shares,
// one share in this thread and each other in a thread of its own started
// with every signal blocked (a signal is this thread's to handle), and
// returns once every share is started; a share whose thread could not be
// started is started here.  Nothing of it is needed for the files to be
// synced: the syncfs after it waits for their data either way.
void start_writeback(const std::vector<NewFile> &files) {
    size_t waiting = 0;
    for (const NewFile &file : files)
        waiting += file.writing ? 0 : 1;
    const size_t threads = writeback_threads(waiting);
    if (threads <= 1)
        return;
    WritebackShare shares[3];
    const size_t count = std::min(threads, sizeof shares / sizeof shares[0]);
    for (size_t k = 0; k < count; ++k) {
        shares[k].files = &files;
        shares[k].first = files.size() * k / count;
        shares[k].end = files.size() * (k + 1) / count;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started[3] = {};
    for (size_t k = 1; k < count; ++k)
        started[k] =
            pthread_create(&shares[k].thread, &attr, start_writeback_share, &shares[k]) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    start_writeback_share(&shares[0]);
    for (size_t k = 1; k < count; ++k) {
        if (started[k])
            pthread_join(shares[k].thread, nullptr);
        else
            start_writeback_share(&shares[k]);
    }
}

// The directory holding links of replaced files that no sync has covered
// yet, or -1; set by the thread that keeps, taken by the one that syncs.
std::atomic<int> kept_unsynced{-1};

// Keeps the old file at the name in dir by a link under the same name in
// keep_dir.  Returns 1 when it is kept, 0 when there is nothing to keep
// (the name is gone, or the folder holds it already: an earlier copy of
// the same run kept the oldest file), -1 with errno set.
int keep_old(int dir, const char *name, int keep_dir) {
    if (linkat(dir, name, keep_dir, name, 0) == 0) {
        kept_unsynced.store(keep_dir);
        return 1;
    }
    return errno == EEXIST || errno == ENOENT ? 0 : -1;
}

// Takes away the kept link of a file that comes after the one at which the
// copy stopped, whose old file holds its name still, so that the folder
// keeps what a copy that stopped there one file after the other would
// have kept: each file up to that one.  errno stays as it was.
void unkeep(const NewFile &file) {
    if (file.kept_in < 0)
        return;
    int err = errno;
    unlinkat(file.kept_in, file.name.c_str(), 0);
    errno = err;
}

// Why the first file that was not placed failed, and whether it was the
// keeping of its old file.
struct Failure {
    int err = 0;
    bool keeping = false;
};

// Syncs new files to the disk.  A few are synced one by one; more at once
// by one syncfs of their file system, which costs about what two fsyncs
// do but also waits for whatever else that file system has to write, and
// which is used only where the file system has unnamed files (a local
// one: on FUSE and network file systems syncfs may not reach the
// storage); a big batch has its writeback started by several threads
// first (start_writeback).  Files synced one by one are first all handed
// to the disk, so that their blocks are allocated together and the first
// fsync's journal commit takes them all, not one commit for each file.
// Returns false with errno set.
bool sync_files(const std::vector<NewFile> &files) {
    const size_t kFewFiles = 4;
    // Taken before the files are synced: a link made after this is for a
    // file of a later batch.
    int keep_dir = kept_unsynced.exchange(-1);
    if (files.size() > kFewFiles && files[0].local) {
        start_writeback(files);
        return syncfs(files[0].fd) == 0;
    }
    if (files.size() > 1)
        for (const NewFile &file : files)
            sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE); // a head start; fsync decides
    for (const NewFile &file : files)
        if (fsync(file.fd) != 0)
            return false;
    return keep_dir < 0 || fsync(keep_dir) == 0 || errno == EINVAL;
}

Failure take_filled(std::vector<NewFile> *files);

// The first half of placing files: waits for them to be filled and syncs
// them, unless an earlier file has failed.  Gives why the sync failed, or
// 0, and in *fill_failed the file that could not be kept or filled.
int sync_filled(std::vector<NewFile> *files, bool earlier_failed, Failure *fill_failed) {
    *fill_failed = take_filled(files);
    if (files->empty() || earlier_failed)
        return 0;
    return sync_files(*files) ? 0 : errno;
}

// The second half: names each of the synced files in order, unless
// *failed already says that an earlier file failed or the sync failed
// (sync_err); after a failure the rest are discarded, and *failed says
// why.  Returns how many were placed.  The list is empty after.
size_t name_synced(std::vector<NewFile> *files, int sync_err, const Failure &fill_failed,
                   Failure *failed) {
    size_t placed = 0;
    if (!files->empty()) {
        bool stopped = failed->err != 0; // at a file before these
        if (failed->err == 0 && sync_err != 0)
            failed->err = sync_err;
        sigset_t old = block_signals();
        for (const NewFile &file : *files) {
            bool ok = failed->err == 0 && place_one(file);
            if (ok)
                ++placed;
            else if (failed->err == 0)
                failed->err = errno;
            else
                close(file.fd);
            if (ok && file.pending >= 0)
                pending[file.pending].used.store(false); // its name is the target's now
            else
                drop_name(file);
            if (!ok && stopped)
                unkeep(file);
            stopped = stopped || !ok;
        }
        unblock_signals(old);
        files->clear();
    }
    if (failed->err == 0)
        *failed = fill_failed;
    return placed;
}

// Syncs the files and names each in order, unless *failed already says
// that an earlier file failed; after a failure the rest are discarded,
// and *failed says why.  A file whose old file could not be kept or that
// could not be filled is such a failure once the files before it are
// placed.  Returns how many were placed.  The list is empty after.
size_t place_files(std::vector<NewFile> *files, Failure *failed) {
    Failure fill_failed;
    int sync_err = sync_filled(files, failed->err != 0, &fill_failed);
    return name_synced(files, sync_err, fill_failed, failed);
}

} // namespace

// ---- The filling threads ------------------------------------------------

// One file for a filling thread to make and fill, and what came of it.
struct FillJob {
    Fillers *fillers = nullptr;
    int in = -1; // the source, its own descriptor, closed once it is read
    // Of the source's status what its copy takes (a job waits with
    // thousands of others).
    off_t size = 0;
    blkcnt_t blocks = 0;
    mode_t mode = 0;
    struct timespec times[2] = {};
    int dir = -1;      // where the file is made
    std::string name;  // of its target, with keep_dir
    int keep_dir = -1; // where the old file at the target is kept first, or -1
    int fd = -1;       // the new unnamed file, filled
    int err = 0;       // why it could not be kept, made or filled
    bool kept = false; // the old file was linked into keep_dir for it
    bool keep_failed = false;
    bool done = false; // under the lock of the fillers
};

// One filling thread and its own buffer.
struct Filler {
    Fillers *fillers = nullptr;
    pthread_t thread;
    char *buffer = nullptr;
};

// What the filling threads share, under the lock: the files to make, in
// the order they came, and the end of the copy.
struct Fillers {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;     // a file has come, or the end
    pthread_cond_t room = PTHREAD_COND_INITIALIZER;     // a file was taken from the queue
    pthread_cond_t finished = PTHREAD_COND_INITIALIZER; // a file is done
    std::deque<FillJob *> queue;
    bool closing = false;
    std::vector<Filler> threads;
};

namespace {

// Files waiting for a filling thread beyond which the opening waits: each
// holds its source open.
const size_t kMostQueued = 256;

// The open files a copy wants: the batch's, the sources of the files
// waiting for a filling thread, and the few others the copy holds.
const rlim_t kOpenFilesWanted = kBatchFiles + kMostQueued + 64;

// Keeps the old file of the job's target where it is to be kept, then
// makes its unnamed file and fills it, and starts its writeback at once,
// so that the sync before its name has little left to wait for.
void make_and_fill(FillJob *job) {
    struct stat st = {};
    st.st_size = job->size;
    st.st_blocks = job->blocks;
    st.st_atim = job->times[0];
    st.st_mtim = job->times[1];
    int kept = job->keep_dir < 0 ? 0 : keep_old(job->dir, job->name.c_str(), job->keep_dir);
    job->kept = kept == 1;
    job->keep_failed = kept < 0;
    int fd = kept < 0 ? -1 : open_unnamed(job->dir, copy_mode(job->mode));
    if (fd >= 0 && fill(job->in, fd, st)) {
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        job->fd = fd;
    } else {
        job->err = errno;
        if (fd >= 0)
            close(fd);
    }
    close(job->in);
    job->in = -1;
}

// A filling thread: takes the files in turn until the copy ends.
extern "C" void *fill_files(void *arg) {
    Filler *self = static_cast<Filler *>(arg);
    Fillers *f = self->fillers;
    thread_buffer = self->buffer;
    pthread_mutex_lock(&f->lock);
    for (;;) {
        while (f->queue.empty() && !f->closing)
            pthread_cond_wait(&f->work, &f->lock);
        if (f->queue.empty())
            break;
        FillJob *job = f->queue.front();
        f->queue.pop_front();
        pthread_cond_signal(&f->room);
        pthread_mutex_unlock(&f->lock);
        make_and_fill(job);
        pthread_mutex_lock(&f->lock);
        job->done = true;
        pthread_cond_broadcast(&f->finished);
    }
    pthread_mutex_unlock(&f->lock);
    return nullptr;
}

// Ends the filling threads, once the files given to them are done.
void stop_fillers(Batch *batch) {
    Fillers *f = batch->fillers;
    if (f == nullptr)
        return;
    pthread_mutex_lock(&f->lock);
    f->closing = true;
    pthread_cond_broadcast(&f->work);
    pthread_mutex_unlock(&f->lock);
    for (Filler &t : f->threads) {
        pthread_join(t.thread, nullptr);
        std::free(t.buffer);
    }
    delete f;
    batch->fillers = nullptr;
}

// Starts the batch's filling threads with every signal blocked, so that
// the signals go to this thread and its handler.  Where the open files
// cannot be widened to a batch's (each file waiting for its thread holds
// its source open as well) or no thread can be started, this thread fills
// each file itself.
bool start_fillers(Batch *batch) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kOpenFilesWanted)) {
        batch->fill_threads = 0;
        return false;
    }
    Fillers *f = new Fillers;
    f->threads.resize(batch->fill_threads);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    size_t started = 0;
    for (Filler &t : f->threads) {
        t.fillers = f;
        t.buffer = static_cast<char *>(std::malloc(kBufferSize));
        if (t.buffer == nullptr || pthread_create(&t.thread, &attr, fill_files, &t) != 0) {
            std::free(t.buffer);
            break;
        }
        ++started;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    f->threads.resize(started);
    batch->fillers = f;
    if (started == 0) {
        stop_fillers(batch);
        batch->fill_threads = 0;
        return false;
    }
    return true;
}

// Gives the file to a filling thread, with its own descriptor of the
// source and the folder where its old file is kept first, or -1, and
// waits while too many wait for one.  Returns false with errno set.
bool hand_to_fillers(Batch *batch, int in, const struct stat &st, NewFile *file, int keep_dir) {
    Fillers *f = batch->fillers;
    FillJob *job = new (std::nothrow) FillJob;
    if (job == nullptr) {
        errno = ENOMEM;
        return false;
    }
    job->fillers = f;
    job->in = fcntl(in, F_DUPFD_CLOEXEC, 0);
    if (job->in < 0) {
        delete job;
        return false;
    }
    job->size = st.st_size;
    job->blocks = st.st_blocks;
    job->mode = st.st_mode;
    job->times[0] = st.st_atim;
    job->times[1] = st.st_mtim;
    job->dir = file->dir_fd;
    if (keep_dir >= 0) {
        job->name = file->name;
        job->keep_dir = keep_dir;
    }
    pthread_mutex_lock(&f->lock);
    while (f->queue.size() >= kMostQueued)
        pthread_cond_wait(&f->room, &f->lock);
    f->queue.push_back(job);
    pthread_cond_signal(&f->work);
    pthread_mutex_unlock(&f->lock);
    file->job = job;
    return true;
}

// Waits for the files that filling threads make and takes each one's
// descriptor, in order.  A file whose old file could not be kept or that
// could not be made or filled ends the list: it and those after it are
// discarded.  Returns why it failed, or no failure.
Failure take_filled(std::vector<NewFile> *files) {
    Failure failed;
    size_t good = files->size();
    for (size_t i = 0; i < files->size(); ++i) {
        NewFile &file = (*files)[i];
        FillJob *job = file.job;
        if (job == nullptr)
            continue;
        pthread_mutex_lock(&job->fillers->lock);
        while (!job->done)
            pthread_cond_wait(&job->fillers->finished, &job->fillers->lock);
        pthread_mutex_unlock(&job->fillers->lock);
        file.fd = job->fd;
        file.kept_in = job->kept ? job->keep_dir : -1;
        file.writing = true; // make_and_fill started its writeback
        file.job = nullptr;
        if (job->err != 0 && failed.err == 0) {
            failed.err = job->err;
            failed.keeping = job->keep_failed;
            good = i;
        }
        delete job;
    }
    if (good == files->size())
        return failed;
    sigset_t old = block_signals();
    for (size_t i = good; i < files->size(); ++i) {
        const NewFile &file = (*files)[i];
        if (file.fd >= 0)
            close(file.fd);
        drop_name(file);
        if (i > good)
            unkeep(file);
    }
    unblock_signals(old);
    files->resize(good);
    return failed;
}

} // namespace

// ---- The namer thread ---------------------------------------------------

// What the filling thread, the syncer and the namer share, under the
// lock: the chunks filled and not yet taken by the syncer, those it has
// synced and the namer has not yet taken, and how the ones named went.
// The syncer syncs the chunks that follow while the namer names those
// before them, so that the names wait for no sync of their own.
struct Namer {
    pthread_t syncer;
    pthread_t thread;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::vector<NewFile> waiting; // the chunks, one after the other
    // Chunks synced, in order: each with why its sync failed, or 0, and
    // the file after its last that could not be kept or filled.
    struct Synced {
        std::vector<NewFile> files;
        int sync_err = 0;
        Failure fill_failed;
    };
    std::deque<Synced> synced;
    size_t held = 0;         // files waiting or synced
    bool closing = false;    // no chunk comes any more
    bool synced_all = false; // and the syncer has ended
    size_t placed = 0;
    Failure failed; // why the first file that was not placed failed
};

namespace {

// Chunks filled but not yet named beyond which the filling waits, so that
// the files held open stay well below the batch's limit.
const size_t kMostWaiting = 4 * kChunkFiles;

// The syncer: takes every chunk that waits, waits for their files to be
// filled and syncs them at once (no more once a file has failed), and
// hands them to the namer, until no chunk comes any more.
extern "C" void *sync_chunks(void *arg) {
    Namer *n = static_cast<Namer *>(arg);
    pthread_mutex_lock(&n->lock);
    for (;;) {
        while (n->waiting.empty() && !n->closing)
            pthread_cond_wait(&n->changed, &n->lock);
        if (n->waiting.empty())
            break;
        Namer::Synced part;
        part.files.swap(n->waiting);
        size_t taken = part.files.size();
        bool failed = n->failed.err != 0;
        pthread_mutex_unlock(&n->lock);
        part.sync_err = sync_filled(&part.files, failed, &part.fill_failed);
        pthread_mutex_lock(&n->lock);
        n->held -= taken - part.files.size(); // those discarded
        n->synced.push_back(std::move(part));
        pthread_cond_broadcast(&n->changed);
    }
    n->synced_all = true;
    pthread_cond_broadcast(&n->changed);
    pthread_mutex_unlock(&n->lock);
    return nullptr;
}

// The namer: names the files of every chunk synced in order, until the
// syncer has ended and no chunk is left.
extern "C" void *name_chunks(void *arg) {
    Namer *n = static_cast<Namer *>(arg);
    pthread_mutex_lock(&n->lock);
    for (;;) {
        while (n->synced.empty() && !n->synced_all)
            pthread_cond_wait(&n->changed, &n->lock);
        if (n->synced.empty())
            break;
        Namer::Synced part = std::move(n->synced.front());
        n->synced.pop_front();
        Failure failed = n->failed;
        pthread_mutex_unlock(&n->lock);
        size_t count = part.files.size();
        size_t placed = name_synced(&part.files, part.sync_err, part.fill_failed, &failed);
        pthread_mutex_lock(&n->lock);
        n->placed += placed;
        n->failed = failed;
        n->held -= count;
        pthread_cond_broadcast(&n->changed); // room for the filling
    }
    pthread_mutex_unlock(&n->lock);
    return nullptr;
}

// Starts the syncer and the namer with every signal blocked, so that the
// signals go to the filling thread and its handler, which waits for a
// rename begun by the namer.
bool start_namer(Batch *batch) {
    catch_signals();
    Namer *n = new Namer;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int err = pthread_create(&n->syncer, &attr, sync_chunks, n);
    if (err == 0) {
        err = pthread_create(&n->thread, &attr, name_chunks, n);
        if (err != 0) {
            pthread_mutex_lock(&n->lock);
            n->closing = true;
            pthread_cond_broadcast(&n->changed);
            pthread_mutex_unlock(&n->lock);
            pthread_join(n->syncer, nullptr);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete n;
        return false;
    }
    batch->namer = n;
    return true;
}

// Hands the chunk filled to the namer, and waits while too many wait.
// Where no thread can be started, the batch is placed as a whole later.
void hand_over(Batch *batch) {
    if (batch->namer == nullptr && !start_namer(batch)) {
        batch->overlap = false;
        return;
    }
    Namer *n = batch->namer;
    pthread_mutex_lock(&n->lock);
    n->waiting.insert(n->waiting.end(), batch->files.begin(), batch->files.end());
    n->held += batch->files.size();
    batch->handed += batch->files.size();
    batch->files.clear();
    pthread_cond_broadcast(&n->changed);
    while (n->held >= kMostWaiting && n->failed.err == 0)
        pthread_cond_wait(&n->changed, &n->lock);
    pthread_mutex_unlock(&n->lock);
}

// Whether a file handed to the namer could not be placed.
bool namer_failed(Batch *batch) {
    Namer *n = batch->namer;
    if (n == nullptr)
        return false;
    pthread_mutex_lock(&n->lock);
    bool failed = n->failed.err != 0;
    pthread_mutex_unlock(&n->lock);
    return failed;
}

// Waits for the syncer and the namer to sync and name every chunk handed
// to them and end, then places the files filled since, after them.
// Returns how many of all these were placed, with errno set when not all.
size_t finish_namer(Batch *batch) {
    Namer *n = batch->namer;
    pthread_mutex_lock(&n->lock);
    n->closing = true;
    pthread_cond_broadcast(&n->changed);
    pthread_mutex_unlock(&n->lock);
    pthread_join(n->syncer, nullptr);
    pthread_join(n->thread, nullptr);
    size_t placed = n->placed;
    Failure failed = n->failed;
    delete n;
    batch->namer = nullptr;
    batch->handed = 0;
    placed += place_files(&batch->files, &failed);
    batch->keep_failed = failed.keeping;
    errno = failed.err;
    return placed;
}

} // namespace

mode_t copy_mode(mode_t source_mode) {
    return (source_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) | S_IWUSR;
}

bool add_file(Batch *batch, int in, const struct stat &st, const Target &target) {
    batch->keep_failed = false;
    if (batch->size() >= kBatchFiles || namer_failed(batch)) {
        errno = EMFILE;
        return false;
    }
    NewFile file;
    file.dir_fd = target.dir_fd;
    file.name = target.name;
    file.is_new = target.is_new;
    mode_t mode = copy_mode(st.st_mode);
    if (!target.is_new && !batch->strays_looked_for) {
        batch->strays_looked_for = true;
        if (worth_a_scan(*batch))
            remove_strays(target.dir_fd);
    }
    // A file that replaces one is filled under a temporary name where the
    // file system is known to have unnamed files, so that placing it is
    // one rename; the first file tells whether it has them.  Not in a copy
    // that overlaps: there the filling thread's creations and the namer's
    // renames in the one directory wait for each other, which costs more
    // than the namer's second operation (measured on ext4), so the namer
    // links the unnamed file under a temporary name and renames that.
    bool named = batch->unnamed == 0 || (batch->unnamed == 1 && !target.is_new && !batch->overlap);
    int keep_dir = target.is_new ? -1 : batch->keep_dir;
    if (!named && batch->unnamed == 1 && batch->fill_threads > 0 &&
        (batch->fillers != nullptr || start_fillers(batch))) {
        file.local = true;
        if (!hand_to_fillers(batch, in, st, &file, keep_dir))
            return false;
        batch->files.push_back(file);
        if (batch->overlap && batch->files.size() == kChunkFiles)
            hand_over(batch);
        return true;
    }
    int kept = keep_dir < 0 ? 0 : keep_old(target.dir_fd, target.name.c_str(), keep_dir);
    if (kept < 0) {
        batch->keep_failed = true;
        return false;
    }
    if (kept == 1)
        file.kept_in = keep_dir;
    if (!named) {
        file.fd = open_unnamed(target.dir_fd, mode);
        if (file.fd >= 0)
            batch->unnamed = 1;
        else if (no_unnamed_files(errno))
            batch->unnamed = 0, named = true;
    }
    if (named)
        file.fd = open_named(target.dir_fd, mode, &file.pending);
    if (file.fd < 0 || !fill(in, file.fd, st)) {
        if (file.fd >= 0)
            close_keeping_errno(file.fd);
        int err = errno;
        sigset_t old = block_signals();
        drop_name(file);
        unblock_signals(old);
        if (err == EMFILE)
            unkeep(file); // tried again once the batch is placed
        errno = err;
        return false;
    }
    file.local = batch->unnamed == 1;
    batch->files.push_back(file);
    // A copy that falls back to named temporaries on a file system without
    // unnamed files (FUSE and network ones among them, whose files are
    // synced one by one) does not overlap.
    if (file.pending >= 0 && !file.local)
        batch->overlap = false;
    if (batch->overlap && batch->files.size() == kChunkFiles)
        hand_over(batch);
    return true;
}

size_t place_batch(Batch *batch) {
    if (batch->namer != nullptr)
        return finish_namer(batch);
    Failure failed;
    size_t placed = place_files(&batch->files, &failed);
    batch->keep_failed = failed.keeping;
    errno = failed.err;
    return placed;
}

void end_batch(Batch *batch) {
    stop_fillers(batch); // every file given to them is done
}

size_t writeback_threads(size_t files) {
    if (files < kParallelWritebackFrom)
        return 1;
    cpu_set_t cpus;
    size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? size_t(CPU_COUNT(&cpus)) : 1;
    return std::min<size_t>(3, std::max<size_t>(1, cores));
}

size_t fill_threads(size_t files) {
    if (files < kOverlapFrom)
        return 0;
    size_t by_size = files < 2 * kOverlapFrom ? 2 : files < 4 * kOverlapFrom ? 3 : 4;
    cpu_set_t cpus;
    size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? size_t(CPU_COUNT(&cpus)) : 2;
    return std::min(by_size, std::max<size_t>(2, cores > 2 ? cores - 2 : 2));
}

OpenFiles widen_open_files() {
    OpenFiles limit;
    const rlim_t want = kOpenFilesWanted;
    if (getrlimit(RLIMIT_NOFILE, &limit.old) != 0 || limit.old.rlim_cur == RLIM_INFINITY ||
        limit.old.rlim_cur >= want)
        return limit;
    struct rlimit wider = limit.old;
    wider.rlim_cur =
        limit.old.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.old.rlim_max);
    limit.widened = setrlimit(RLIMIT_NOFILE, &wider) == 0;
    return limit;
}

void restore_open_files(const OpenFiles &limit) {
    if (limit.widened)
        setrlimit(RLIMIT_NOFILE, &limit.old);
}

void note_kept(int keep_dir) {
    kept_unsynced.store(keep_dir);
}

bool sync_dir(const Batch &batch) {
    return fsync(batch.dir_fd) == 0;
}

} // namespace cmd
