// One run into a target: the lock a run holds on its target's place for
// its whole length.
//
// The lock is a file of the lock directory, named after what the target's
// name stands for: the device and inode of the directory that holds it
// (links and ".." resolved) and its name there, folded as DOS names are
// compared.  A target that does not stand yet is so held by the name the
// run will make, and one that stands by the name it has, so that a first
// run and a second run that finds what the first made take the same lock,
// while runs into other targets of the same directory take others.  The
// target directory itself, where it stands, is locked too: the same
// directory mounted under two names is then held under both.
//
// flock() locks belong to the open file, which the kernel closes when the
// process ends, however it ends: no lock outlives its run, and a file that
// a killed run leaves behind is taken by the next run as it is.  Every
// descriptor is opened close-on-exec, so that no child holds one.
#include "host.h"

#include "dospath.h"
#include "posix_host.h"
#include "reason.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// What this run holds: the lock file, its path, and the target directory.
int lock_fd = -1;
int target_fd = -1;
std::string lock_path;

// How often a lock file that another run removed as it was opened is
// opened again before the hold gives up.
const int kTries = 100;

// How often a lock whose holder the kernel does not list (it ended as it
// was asked, or the system shows no locks) is tried again.
const int kUnlistedTries = 3;

// The directory the lock files go into: /run/lock where it is a
// directory every user may write (sticky, as the system makes it), else
// /tmp.  Every run on the machine picks the same one, whoever runs it.
const char *lock_dir() {
    struct stat st;
    if (lstat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 01002) == 01002)
        return "/run/lock";
    return "/tmp";
}

// The directory part and the last name of an absolute host path.
void split_place(const std::string &path, std::string *dir, std::string *name) {
    size_t slash = path.find_last_of('/');
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

// Where the target stands, or will stand: the directory that holds it,
// looked at, and its name there.  False when that directory cannot be
// found or looked at.
bool place_of(const std::string &host_path, struct stat *dir_st, std::string *name,
              std::string *real_target) {
    std::string dir;
    struct stat st;
    real_target->clear();
    if (stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        char *real = realpath(host_path.c_str(), nullptr);
        if (real == nullptr)
            return false;
        *real_target = real;
        free(real);
        if (*real_target == "/") {
            name->clear();
            return stat("/", dir_st) == 0;
        }
        split_place(*real_target, &dir, name);
    } else {
        split_place(host_path, &dir, name);
    }
    return stat(dir.c_str(), dir_st) == 0 && S_ISDIR(dir_st->st_mode);
}

// The process that holds a flock() lock on the file st describes, as the
// kernel lists the locks (/proc/locks); 0 when it cannot be told.
unsigned long lock_holder(const struct stat &st) {
    FILE *locks = fopen("/proc/locks", "re");
    if (locks == nullptr)
        return 0;
    unsigned long holder = 0;
    char line[256];
    while (holder == 0 && fgets(line, sizeof line, locks) != nullptr) {
        char kind[16];
        long pid = 0;
        unsigned dev_major = 0, dev_minor = 0;
        unsigned long long ino = 0;
        if (strstr(line, "->") != nullptr) // one that waits, not one that holds
            continue;
        if (sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &dev_major, &dev_minor,
                   &ino) == 5 &&
            strcmp(kind, "FLOCK") == 0 && pid > 0 && ino == (unsigned long long)st.st_ino &&
            dev_major == major(st.st_dev) && dev_minor == minor(st.st_dev))
            holder = (unsigned long)pid;
    }
    fclose(locks);
    return holder;
}

// Opens the lock file at path, making it when it is not there, readable
// by every user so that their runs lock it too.  -1 with errno set.
int open_lock_file(const char *path) {
    // A file of another user in a sticky directory is opened without
    // O_CREAT, which the system may refuse there (protected_regular).
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0444);
    if (fd >= 0)
        fchmod(fd, 0444); // whatever the umask took away
    return fd;
}

void close_fd(int *fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Says that the lock file cannot be had, and why.
int lock_failed(const std::string &path, int err) {
    std::string why = path + ": " + strerror(err) +
                      "; runs lock their target there, so it must be a directory every user may "
                      "write, as the system makes it";
    set_reason(why.c_str());
    return HOST_HOLD_FAILED;
}

// Locks the file at path for this process alone.  HOST_HOLD_TAKEN with
// *fd open, or HOST_HOLD_BUSY with *holder set, or HOST_HOLD_FAILED.
int lock_file(const std::string &path, int *fd, unsigned long *holder) {
    int unlisted = 0;
    for (int tries = 0; tries < kTries; tries++) {
        int got = open_lock_file(path.c_str());
        if (got < 0 && errno == EEXIST)
            continue; // another run made it first: open that one
        if (got < 0)
            return lock_failed(path, errno);
        struct stat st, now;
        if (fstat(got, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(got);
            return lock_failed(path, EEXIST);
        }
        if (flock(got, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(got);
            if (err != EWOULDBLOCK)
                return lock_failed(path, err);
            // A holder that the kernel no longer lists has just ended:
            // its file is opened and locked again.
            *holder = lock_holder(st);
            if (*holder == 0 && ++unlisted < kUnlistedTries)
                continue;
            return HOST_HOLD_BUSY;
        }
        // A run that ended removed the file between the open and the lock:
        // the lock is on a file nobody else opens, so take the new one.
        if (lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
            *fd = got;
            return HOST_HOLD_TAKEN;
        }
        close(got);
    }
    return lock_failed(path, EAGAIN);
}

// Locks the target directory itself, where it stands.
int lock_target_dir(const std::string &real_target, unsigned long *holder) {
    if (real_target.empty())
        return HOST_HOLD_TAKEN;
    int fd = open(real_target.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return HOST_HOLD_TAKEN; // the check says why it cannot be used
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        target_fd = fd;
        return HOST_HOLD_TAKEN;
    }
    int err = errno;
    struct stat st;
    *holder = err == EWOULDBLOCK && fstat(fd, &st) == 0 ? lock_holder(st) : 0;
    close(fd);
    if (err == EWOULDBLOCK)
        return HOST_HOLD_BUSY;
    return HOST_HOLD_TAKEN; // a file system without locks on directories
}

} // namespace

int host_hold_target(const char *path, unsigned long *holder) {
    *holder = 0;
    if (lock_fd >= 0) {
        set_reason("this run holds a target already");
        return HOST_HOLD_FAILED;
    }
    try {
        std::string host_path, name, real_target;
        struct stat dir_st;
        if (path[0] == '\0' || !posix_host::map_dos_path(path, &host_path) ||
            !place_of(host_path, &dir_st, &name, &real_target))
            return HOST_HOLD_TAKEN; // nothing can be made there; the check says why
        char file[96];
        snprintf(file, sizeof file, "/kestra-%llx-%llx-%08x.lock",
                 (unsigned long long)dir_st.st_dev, (unsigned long long)dir_st.st_ino,
                 dos::folded_name_hash(name.c_str()));
        std::string lock = lock_dir() + std::string(file);
        int result = lock_file(lock, &lock_fd, holder);
        if (result != HOST_HOLD_TAKEN)
            return result;
        lock_path = lock;
        result = lock_target_dir(real_target, holder);
        if (result != HOST_HOLD_TAKEN)
            posix_host::let_go_of_target();
        return result;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return HOST_HOLD_FAILED;
    }
}

void posix_host::let_go_of_target() {
    if (lock_fd < 0)
        return;
    // The file goes while it is locked: a run that opened it meanwhile
    // finds it gone once it has the lock, and opens the new one.  Another
    // user's file in the sticky directory stays, for the next run to take.
    unlink(lock_path.c_str());
    close_fd(&lock_fd);
    close_fd(&target_fd);
    lock_path.clear();
}
