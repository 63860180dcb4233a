// The built-in copy command: every normal file that matches the source,
// into a directory or one named file, each replaced whole or not at all.
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {

namespace {

// Where the copies go: a directory, or one file.
struct Destination {
    std::string dos_path; // as given; empty for the current directory
    std::string host_path;
    bool is_dir = false;
    dos::DirNames names; // of a directory, as it was before the copy
};

// The files a source matches: their directory and their names in it.
struct Sources {
    std::string host_dir;
    std::vector<std::string> names;
};

// Reports a failed copy of one file with the reason errno gives.
void report(const std::string &what, int err) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(err));
}

// Joins a DOS directory and a name, keeping "C:" and "C:\" as they are.
std::string join_dos(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':')
        return dir + name;
    return dir + "\\" + name;
}

// The directory part of a host path, "." when it has none.
std::string dir_name(const std::string &host_path) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

// Whether a host path names an existing directory.
bool is_directory(const std::string &host_path) {
    struct stat st;
    return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a DOS path ends in a separator, and so can only name a directory.
bool ends_in_separator(const std::string &dos_path) {
    return !dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == '/');
}

// Whether the last component of a DOS path holds a wildcard.
bool has_wildcard(const std::string &dos_path) {
    size_t last = dos_path.find_last_of("\\/:");
    last = last == std::string::npos ? 0 : last + 1;
    return dos_path.find_first_of("*?", last) != std::string::npos;
}

// Lists the files the source matches; a source that names a directory
// stands for every file in it.  Reports when nothing matches.
bool find_sources(const dos::DriveMap &map, const std::string &source, Sources *files) {
    std::string pattern = source;
    std::string host_path;
    if (!has_wildcard(source) && dos::to_host(map, source, &host_path) && is_directory(host_path))
        pattern = join_dos(source, "*");
    if (!dos::find_names(map, pattern, &files->host_dir, &files->names)) {
        std::fprintf(stderr, "Path not found - %s\n", pattern.c_str());
        return false;
    }
    if (files->names.empty()) {
        std::fprintf(stderr, "File not found - %s\n", pattern.c_str());
        return false;
    }
    return true;
}

// Resolves the destination and finds out whether it is a directory; one
// that ends in a separator must be an existing directory.
bool find_destination(const dos::DriveMap &map, const std::string &dos_path, Destination *dest) {
    dest->dos_path = dos_path;
    std::string lookup = dos_path.empty() ? "." : dos_path;
    if (!dos::to_host(map, lookup, &dest->host_path)) {
        if (dos_path.empty())
            std::fputs("Cannot copy: the current directory is on no drive\n", stderr);
        else
            std::fprintf(stderr, "Invalid drive specification - %s\n", dos_path.c_str());
        return false;
    }
    dest->is_dir = is_directory(dest->host_path);
    if (!dest->is_dir && ends_in_separator(dos_path)) {
        struct stat st;
        bool there = lstat(dest->host_path.c_str(), &st) == 0;
        std::fprintf(stderr, "%s - %s\n", there ? "Invalid directory" : "Path not found",
                     dos_path.c_str());
        return false;
    }
    if (dest->is_dir && !dos::read_dir_names(dest->host_path, &dest->names)) {
        report("Cannot read " + shown_path(map, dest->host_path), errno);
        return false;
    }
    return true;
}

// For each source name, the index of the first name that is the same
// without regard to case: a copy of a later one replaces that one's copy,
// as the name then resolves to it.
std::vector<size_t> first_of_same_name(const std::vector<std::string> &names) {
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return strcasecmp(names[a].c_str(), names[b].c_str()) < 0;
    });
    std::vector<size_t> first(names.size());
    for (size_t k = 0; k < order.size(); ++k) {
        bool same = k > 0 && strcasecmp(names[order[k]].c_str(), names[order[k - 1]].c_str()) == 0;
        first[order[k]] = same ? first[order[k - 1]] : order[k];
    }
    return first;
}

// Where one file is copied to: a name in a directory held open for the
// whole copy, so that no path is walked again for each file, and whether
// it is known that nothing is there yet.
struct Target {
    int dir_fd = -1;
    std::string name;
    std::string host_path; // for messages
    bool is_new = false;
};

// Where source name i is copied to: into a directory, the name there that
// it resolves to, looked up in the destination's names as they were before
// the copy and among the names this copy has made.
Target target_of(const Destination &dest, int dir_fd, const std::vector<std::string> &names,
                 const std::vector<size_t> &first, size_t i) {
    Target target;
    target.dir_fd = dir_fd;
    if (!dest.is_dir) {
        target.host_path = dest.host_path;
        target.name = dest.host_path.substr(dest.host_path.find_last_of('/') + 1);
        return target;
    }
    std::string name = dos::find_name(dest.names, names[i]);
    target.is_new = name.empty() && first[i] == i;
    target.name = name.empty() ? names[first[i]] : name;
    target.host_path = dest.host_path + (dest.host_path.back() == '/' ? "" : "/") + target.name;
    return target;
}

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

// The mode a new copy is created with: the source's permissions, less the
// set-user and set-group bits; the umask applies when it is created.
mode_t copy_mode(mode_t source_mode) {
    return source_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
}

// Creates a new temporary file beside the target, with the copy's mode.
// Returns the descriptor, or -1 with errno set.
int open_temporary(const Target &target, mode_t mode, std::string *temp) {
    static const std::string prefix = ".kestra-copy-" + std::to_string(getpid()) + "-";
    static unsigned serial = 0;
    for (int tries = 0; tries < 100; ++tries) {
        *temp = prefix + std::to_string(serial++);
        int fd =
            openat(target.dir_fd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Fills the open temporary file from the source and gives it the source's
// modification time.  Returns false with errno set.
bool fill_temporary(int in, int out, const struct stat &st) {
    if (!copy_data(in, out, st.st_size))
        return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return futimens(out, times) == 0;
}

// Writes the source beside the target under a temporary name and renames
// it into place; on failure the temporary file is removed.
bool write_beside(int in, const struct stat &st, const Target &target) {
    std::string temp;
    int out = open_temporary(target, copy_mode(st.st_mode), &temp);
    if (out < 0)
        return false;
    bool ok = fill_temporary(in, out, st);
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && renameat(target.dir_fd, temp.c_str(), target.dir_fd, target.name.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlinkat(target.dir_fd, temp.c_str(), 0);
        errno = err;
    }
    return ok;
}

// Links an open unnamed file into the target's directory under its name,
// through the process's own entry for the descriptor.
bool link_in(int fd, const Target &target) {
    static const int fd_dir = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return linkat(fd_dir, std::to_string(fd).c_str(), target.dir_fd, target.name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Writes a target that is not there yet: an unnamed file in its
// directory, filled and then linked in under the target's name, so that it
// appears whole or not at all and nothing is left behind by a failure.
// Where the file system has no unnamed files, or the link cannot be made,
// the copy is made again by write_beside.
bool write_new(int in, const struct stat &st, const Target &target) {
    int out = openat(target.dir_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, copy_mode(st.st_mode));
    if (out < 0)
        return write_beside(in, st, target);
    if (!fill_temporary(in, out, st)) {
        int err = errno;
        close(out);
        errno = err;
        return false;
    }
    if (!link_in(out, target)) {
        close(out);
        return lseek(in, 0, SEEK_SET) == 0 && write_beside(in, st, target);
    }
    if (close(out) != 0) {
        int err = errno;
        unlinkat(target.dir_fd, target.name.c_str(), 0);
        errno = err;
        return false;
    }
    return true;
}

// Reports a failed copy of one file by the names of both files.
void report_copy(const dos::DriveMap &map, const std::string &source, const std::string &target,
                 int err) {
    report("Cannot copy " + shown_path(map, source) + " to " + shown_path(map, target), err);
}

// Whether the file open as st is the target itself.
bool is_same_file(const struct stat &st, const Target &target) {
    struct stat target_st;
    return fstatat(target.dir_fd, target.name.c_str(), &target_st, 0) == 0 &&
           target_st.st_dev == st.st_dev && target_st.st_ino == st.st_ino;
}

// Copies one name of the open source directory, reporting a failure by
// the names of both files; source is its host path, for messages.
bool copy_one(const dos::DriveMap &map, int source_dir, const std::string &name,
              const std::string &source, const Target &target) {
    int in = openat(source_dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        report_copy(map, source, target.host_path, errno);
        if (in >= 0)
            close(in);
        return false;
    }
    if (!target.is_new && is_same_file(st, target)) {
        std::fprintf(stderr, "File cannot be copied onto itself - %s\n",
                     shown_path(map, source).c_str());
        close(in);
        return false;
    }
    bool ok = target.is_new ? write_new(in, st, target) : write_beside(in, st, target);
    if (!ok)
        report_copy(map, source, target.host_path, errno);
    close(in);
    return ok;
}

// Opens a directory for use as the base of names, or reports why the first
// file cannot be copied.
int open_dir(const dos::DriveMap &map, const std::string &dir, const std::string &source,
             const std::string &target) {
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        report_copy(map, source, target, errno);
    return fd;
}

// Copies each file in turn and stops at the first that fails.
int copy_all(const dos::DriveMap &map, const Sources &files, const Destination &dest) {
    std::vector<size_t> first = first_of_same_name(files.names);
    std::string source_dir = files.host_dir + (files.host_dir.back() == '/' ? "" : "/");
    std::string first_source = source_dir + files.names[0];
    std::string dest_dir = dest.is_dir ? dest.host_path : dir_name(dest.host_path);
    int source_fd = open_dir(map, files.host_dir, first_source, dest.host_path);
    int dest_fd = source_fd < 0 ? -1 : open_dir(map, dest_dir, first_source, dest.host_path);
    int copied = 0;
    int status = dest_fd < 0 ? 1 : 0;
    for (size_t i = 0; status == 0 && i < files.names.size(); ++i) {
        Target target = target_of(dest, dest_fd, files.names, first, i);
        if (!copy_one(map, source_fd, files.names[i], source_dir + files.names[i], target))
            status = 1;
        else
            ++copied;
    }
    for (int fd : {source_fd, dest_fd})
        if (fd >= 0)
            close(fd);
    std::printf("        %d file(s) copied.\n", copied);
    return status;
}

} // namespace

int run_copy(const dos::DriveMap &map, const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2) {
        std::fputs("The syntax of the command is incorrect.\n", stderr);
        return 1;
    }
    // A file size limit must fail the write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    Sources files;
    Destination dest;
    if (!find_sources(map, args[0], &files) ||
        !find_destination(map, args.size() == 2 ? args[1] : "", &dest)) {
        std::printf("        0 file(s) copied.\n");
        return 1;
    }
    if (!dest.is_dir && files.names.size() > 1) {
        std::fprintf(stderr, "Cannot copy %zu files into one file - %s\n", files.names.size(),
                     dest.dos_path.c_str());
        std::printf("        0 file(s) copied.\n");
        return 1;
    }
    return copy_all(map, files, dest);
}

} // namespace cmd
