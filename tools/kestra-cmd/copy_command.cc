// The built-in copy command: every normal file that matches the source,
// into a directory or one named file, each replaced whole or not at all.
#include "commands.h"
#include "file_writer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <numeric>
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

// Reports a source whose directory cannot be found or read.
bool path_not_found(const std::string &source) {
    std::fprintf(stderr, "Path not found - %s\n", source.c_str());
    return false;
}

// Reports a source that gives no normal file.
bool file_not_found(const std::string &source) {
    std::fprintf(stderr, "File not found - %s\n", source.c_str());
    return false;
}

// Drops, of the names that are the same without regard to case, all but
// the first in byte order: as a destination name, each of them would land
// on the same file.  The names come in byte order, which a stable sort
// without regard to case keeps within each group of equal names.
void keep_first_of_each_name(std::vector<std::string> *names) {
    const std::vector<std::string> &all = *names;
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return strcasecmp(all[a].c_str(), all[b].c_str()) < 0;
    });
    std::vector<bool> drop(all.size());
    for (size_t k = 1; k < order.size(); ++k)
        drop[order[k]] = strcasecmp(all[order[k]].c_str(), all[order[k - 1]].c_str()) == 0;
    size_t kept = 0;
    for (size_t i = 0; i < names->size(); ++i)
        if (!drop[i])
            (*names)[kept++].swap((*names)[i]);
    names->resize(kept);
}

// Lists the normal files a wildcard pattern matches.
bool find_matches(const dos::DriveMap &map, const std::string &pattern, Sources *files) {
    if (!dos::find_names(map, pattern, &files->host_dir, &files->names))
        return path_not_found(pattern);
    if (files->names.empty())
        return file_not_found(pattern);
    keep_first_of_each_name(&files->names);
    return true;
}

// Lists the files the source gives: those a wildcard matches, every file
// in a directory, or the one file a plain name resolves to, as any path is
// resolved, when it is a normal file.  Reports when there is none.
bool find_sources(const dos::DriveMap &map, const std::string &source, Sources *files) {
    if (has_wildcard(source))
        return find_matches(map, source, files);
    std::string host_path;
    if (!dos::to_host(map, source, &host_path))
        return path_not_found(source);
    if (is_directory(host_path))
        return find_matches(map, join_dos(source, "*"), files);
    files->host_dir = dir_name(host_path);
    if (!is_directory(files->host_dir))
        return path_not_found(source);
    if (ends_in_separator(source) || !dos::is_normal_file(host_path))
        return file_not_found(source);
    files->names = {host_path.substr(host_path.find_last_of('/') + 1)};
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
            std::fprintf(stderr, "Invalid drive - %s\n", dos_path.c_str());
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

// Where a source name is copied to: into a directory, the name there that
// it resolves to, looked up in the destination's names as they were before
// the copy; no two source names resolve to the same one.
Target target_of(const Destination &dest, int dir_fd, const std::string &source_name) {
    Target target;
    target.dir_fd = dir_fd;
    if (!dest.is_dir) {
        target.host_path = dest.host_path;
        target.name = dest.host_path.substr(dest.host_path.find_last_of('/') + 1);
        return target;
    }
    std::string name = dos::find_name(dest.names, source_name);
    target.is_new = name.empty();
    target.name = name.empty() ? source_name : name;
    target.host_path = dest.host_path + (dest.host_path.back() == '/' ? "" : "/") + target.name;
    return target;
}

// Reports a failed copy of one file by the names of both files.
void report_copy(const dos::DriveMap &map, const std::string &source, const std::string &target,
                 const char *reason) {
    std::fprintf(stderr, "Cannot copy %s to %s: %s\n", shown_path(map, source).c_str(),
                 shown_path(map, target).c_str(), reason);
}

void report_copy(const dos::DriveMap &map, const std::string &source, const std::string &target,
                 int err) {
    report_copy(map, source, target, std::strerror(err));
}

// Whether the file open as st is the target itself; a target that is a
// symbolic link is the link, which the copy replaces.
bool is_same_file(const struct stat &st, const Target &target) {
    struct stat target_st;
    return fstatat(target.dir_fd, target.name.c_str(), &target_st, AT_SYMLINK_NOFOLLOW) == 0 &&
           target_st.st_dev == st.st_dev && target_st.st_ino == st.st_ino;
}

// Whether the target is an existing file that is read-only: one this
// process may not write, or one without any write bit, which binds even
// the superuser, as the DOS read-only attribute does.  Renaming over it
// needs only the directory, so this is asked first.
bool is_read_only(const Target &target) {
    struct stat st;
    if (fstatat(target.dir_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return faccessat(target.dir_fd, target.name.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM);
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
    if (!target.is_new && is_read_only(target)) {
        report_copy(map, source, target.host_path, "Access denied");
        close(in);
        return false;
    }
    bool ok = write_whole(in, st, target);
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
    std::string source_dir = files.host_dir + (files.host_dir.back() == '/' ? "" : "/");
    std::string first_source = source_dir + files.names[0];
    std::string dest_dir = dest.is_dir ? dest.host_path : dir_name(dest.host_path);
    int source_fd = open_dir(map, files.host_dir, first_source, dest.host_path);
    int dest_fd = source_fd < 0 ? -1 : open_dir(map, dest_dir, first_source, dest.host_path);
    int copied = 0;
    int status = dest_fd < 0 ? 1 : 0;
    for (size_t i = 0; status == 0 && i < files.names.size(); ++i) {
        Target target = target_of(dest, dest_fd, files.names[i]);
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
