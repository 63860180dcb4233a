// The built-in copy command: every normal file that matches the source,
// into a directory or one named file, each replaced whole or not at all.
#include "commands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {

namespace {

// Where the copies go: a directory, or one file.
struct Destination {
    std::string dos_path; // as given; empty for the current directory
    std::string host_path;
    bool is_dir = false;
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

// The last component of a host path.
std::string base_name(const std::string &host_path) {
    size_t slash = host_path.find_last_of('/');
    return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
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

// Lists the files the source matches; a source that names a directory
// stands for every file in it.  Reports when nothing matches.
bool find_sources(const dos::DriveMap &map, const std::string &source,
                  std::vector<std::string> *files) {
    std::string pattern = source;
    std::string host_path;
    if (dos::to_host(map, source, &host_path) && is_directory(host_path))
        pattern = join_dos(source, "*");
    if (!dos::find_files(map, pattern, files)) {
        std::fprintf(stderr, "Path not found - %s\n", pattern.c_str());
        return false;
    }
    if (files->empty()) {
        std::fprintf(stderr, "File not found - %s\n", pattern.c_str());
        return false;
    }
    return true;
}

// Resolves the destination and finds out whether it is a directory.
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
    return true;
}

// The host path that one source file is copied to.
bool target_of(const dos::DriveMap &map, const Destination &dest, const std::string &source,
               std::string *target) {
    if (!dest.is_dir) {
        *target = dest.host_path;
        return true;
    }
    std::string name = base_name(source);
    if (name.find('\\') != std::string::npos) {
        // A host name with a backslash cannot be written as a DOS path.
        *target = dest.host_path + "/" + name;
        return true;
    }
    return dos::to_host(map, join_dos(dest.dos_path, name), target);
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

// Copies the whole of one open file into another with plain reads and
// writes.  Returns false with errno set.
bool copy_data(int in, int out) {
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

// The mode a new copy gets: the source's permissions under the umask.
mode_t copy_mode(mode_t source_mode) {
    mode_t mask = umask(0);
    umask(mask);
    return source_mode & 07777 & ~mask & ~static_cast<mode_t>(S_ISUID | S_ISGID);
}

// Fills the open temporary file from the source and gives it the source's
// mode and modification time.  Returns false with errno set.
bool fill_temporary(int in, int out, const struct stat &st) {
    if (!copy_data(in, out))
        return false;
    if (fchmod(out, copy_mode(st.st_mode)) != 0)
        return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return futimens(out, times) == 0;
}

// Writes the source beside the target under a temporary name and renames
// it into place; on failure the temporary file is removed.
bool write_beside(int in, const struct stat &st, const std::string &target) {
    std::string templ = dir_name(target) + "/.kestra-copy-XXXXXX";
    std::vector<char> temp(templ.begin(), templ.end());
    temp.push_back('\0');
    int out = mkstemp(temp.data());
    if (out < 0)
        return false;
    bool ok = fill_temporary(in, out, st);
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.data(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.data());
        errno = err;
    }
    return ok;
}

// Copies one file, reporting a failure by the names of both files.
bool copy_one(const dos::DriveMap &map, const std::string &source, const std::string &target) {
    std::string what = "Cannot copy " + shown_path(map, source) + " to " + shown_path(map, target);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st, target_st;
    if (in < 0 || fstat(in, &st) != 0) {
        report(what, errno);
        if (in >= 0)
            close(in);
        return false;
    }
    if (stat(target.c_str(), &target_st) == 0 && target_st.st_dev == st.st_dev &&
        target_st.st_ino == st.st_ino) {
        std::fprintf(stderr, "File cannot be copied onto itself - %s\n",
                     shown_path(map, source).c_str());
        close(in);
        return false;
    }
    bool ok = write_beside(in, st, target);
    if (!ok)
        report(what, errno);
    close(in);
    return ok;
}

// Copies each file in turn and stops at the first that fails.
int copy_all(const dos::DriveMap &map, const std::vector<std::string> &files,
             const Destination &dest) {
    int copied = 0;
    int status = 0;
    for (const std::string &source : files) {
        std::string target;
        if (!target_of(map, dest, source, &target)) {
            std::fprintf(stderr, "Invalid drive specification - %s\n", dest.dos_path.c_str());
            status = 1;
            break;
        }
        if (!copy_one(map, source, target)) {
            status = 1;
            break;
        }
        ++copied;
    }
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
    std::vector<std::string> files;
    Destination dest;
    if (!find_sources(map, args[0], &files) ||
        !find_destination(map, args.size() == 2 ? args[1] : "", &dest)) {
        std::printf("        0 file(s) copied.\n");
        return 1;
    }
    if (!dest.is_dir && files.size() > 1) {
        std::fprintf(stderr, "Cannot copy %zu files into one file - %s\n", files.size(),
                     dest.dos_path.c_str());
        std::printf("        0 file(s) copied.\n");
        return 1;
    }
    return copy_all(map, files, dest);
}

} // namespace cmd
