// Keeping replaced files on a POSIX system: a hard link of the old file,
// made before the copy renames the new one over it, so that no byte is
// written twice and no block is freed; a synced copy where the file
// system makes no links.  The calling sequence is told at the head of
// host.h.
#include "host.h"

#include "posix_host.h"
#include "reason.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// The FUSE file systems' magic number: some of them make no hard links.
const long kFuseMagic = 0x65735546;

// The directory pair of the last host_keep_file() call, held open until
// host_keep_sync(), so that a copy of many files walks no path per file.
struct OpenPair {
    std::string dir;
    std::string keep_dir;
    int dir_fd = -1;
    int keep_fd = -1;
};
OpenPair open_pair;

void close_pair() {
    for (int fd : {open_pair.dir_fd, open_pair.keep_fd})
        if (fd >= 0)
            close(fd);
    open_pair = OpenPair();
}

// Opens a DOS directory, leaving the reason when it cannot be.
int open_dos_dir(const char *path) {
    std::string host_path;
    if (!posix_host::map_dos_path(path, &host_path))
        return -1;
    int fd = open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        set_reason(path, ": ", strerror(errno));
    return fd;
}

// Opens dir and keep_dir unless they are the pair open now.
bool open_dirs(const char *dir, const char *keep_dir) {
    if (open_pair.dir_fd >= 0 && open_pair.dir == dir && open_pair.keep_dir == keep_dir)
        return true;
    close_pair();
    int dir_fd = open_dos_dir(dir);
    int keep_fd = dir_fd < 0 ? -1 : open_dos_dir(keep_dir);
    if (keep_fd < 0) {
        if (dir_fd >= 0)
            close(dir_fd);
        return false;
    }
    open_pair.dir = dir;
    open_pair.keep_dir = keep_dir;
    open_pair.dir_fd = dir_fd;
    open_pair.keep_fd = keep_fd;
    return true;
}

// The name in dir that name stands for: itself when it is there, else the
// last component of the path as the drive map resolves it.
bool real_name(const char *dir, const char *name, std::string *real) {
    struct stat st;
    if (fstatat(open_pair.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *real = name;
        return true;
    }
    std::string path = std::string(dir) + "\\" + name;
    std::string host_path;
    if (!posix_host::map_dos_path(path.c_str(), &host_path))
        return false;
    *real = host_path.substr(host_path.find_last_of('/') + 1);
    if (fstatat(open_pair.dir_fd, real->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    set_reason(path.c_str(), ": ", strerror(errno));
    return false;
}

// Whether a failed link means that this file system makes none here, so
// that a copy is the way.
bool no_links_here(int err) {
    return err == EPERM || err == EXDEV || err == EMLINK || err == ENOSYS || err == EOPNOTSUPP ||
           err == ENOTSUP || err == EACCES;
}

// Writes all of len bytes, going on after an interruption.
bool write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

// Copies the file name of the open directory into the kept one and syncs
// it; a copy that fails is removed.  Returns false with errno set.
bool copy_synced(const char *name) {
    int in = openat(open_pair.dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    int out = fstat(in, &st) != 0
                  ? -1
                  : openat(open_pair.keep_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           st.st_mode & 07777);
    bool ok = out >= 0;
    static char buf[256 * 1024];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(out, buf, size_t(n));
    }
    ok = ok && fsync(out) == 0;
    int err = errno;
    if (out >= 0) {
        if (close(out) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok)
            unlinkat(open_pair.keep_fd, name, 0);
    }
    close(in);
    errno = err;
    return ok;
}

} // namespace

int host_time_stamp(char *buf, size_t size) {
    time_t now = time(nullptr);
    struct tm utc;
    if (now == (time_t)-1 || gmtime_r(&now, &utc) == nullptr || size < 16) {
        set_reason("the system's clock cannot be read");
        return -1;
    }
    snprintf(buf, size, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return 0;
}

int host_keep_way(const char *dir, const char *under) {
    try {
        std::string dir_path, under_path;
        struct stat dir_st, under_st;
        struct statfs fs;
        if (!posix_host::map_dos_path(dir, &dir_path) ||
            !posix_host::map_dos_path(under, &under_path) || stat(dir_path.c_str(), &dir_st) != 0 ||
            stat(under_path.c_str(), &under_st) != 0 || statfs(dir_path.c_str(), &fs) != 0)
            return HOST_KEEP_COPY;
        if (dir_st.st_dev != under_st.st_dev || fs.f_type == kFuseMagic)
            return HOST_KEEP_COPY;
        return HOST_KEEP_LINK;
    } catch (const std::bad_alloc &) {
        return HOST_KEEP_COPY;
    }
}

int host_keep_file(const char *dir, const char *name, const char *keep_dir) {
    try {
        std::string real;
        if (!open_dirs(dir, keep_dir) || !real_name(dir, name, &real))
            return -1;
        if (linkat(open_pair.dir_fd, real.c_str(), open_pair.keep_fd, real.c_str(), 0) == 0)
            return HOST_KEEP_LINK;
        int err = errno;
        if (no_links_here(err) && copy_synced(real.c_str()))
            return HOST_KEEP_COPY;
        if (no_links_here(err))
            err = errno;
        std::string what = std::string(dir) + "\\" + real + " in " + keep_dir + ": ";
        set_reason("cannot keep ", what.c_str(), strerror(err));
        return -1;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return -1;
    }
}

int host_copy_can_keep(const char *dir, const char *keep_dir) {
    return host_keep_way(dir, keep_dir) == HOST_KEEP_LINK ? 1 : 0;
}

void posix_host::let_go_of_kept() {
    close_pair();
}

int host_keep_sync(const char *keep_dir) {
    try {
        int fd = open_pair.keep_fd >= 0 && open_pair.keep_dir == keep_dir ? dup(open_pair.keep_fd)
                                                                          : open_dos_dir(keep_dir);
        close_pair();
        if (fd < 0)
            return -1;
        int synced = fsync(fd);
        int err = errno;
        close(fd);
        // A file system that cannot sync a directory keeps it as it can.
        if (synced != 0 && err != EINVAL && err != ENOTSUP && err != EOPNOTSUPP) {
            std::string what = std::string("cannot sync ") + keep_dir + ": ";
            set_reason(what.c_str(), strerror(err));
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return -1;
    }
}

int host_keep_mend(const char *dir, const char *name, unsigned long long size,
                   const char *keep_dir) {
    (void)dir, (void)name, (void)size, (void)keep_dir; // the copy was whole or did nothing
    return 0;
}
