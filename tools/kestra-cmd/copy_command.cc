// The built-in copy command: every normal file that matches the source,
// into a directory, one named file, names a template gives, or the null
// device, each replaced whole or not at all.
#include "cmd_line.h"
#include "commands.h"
#include "copy_rule.h"
#include "file_writer.h"
#include "own_dir.h"
#include "progress.h"
#include "test_fifo.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmd {

namespace {

// The file system as the copy places files in it: the copy rule's own
// looks, but the directory the files are placed in is opened once, under
// the rule of whose it may be (own_dir.h), and every file is placed
// through that descriptor: a directory swapped for another user's link
// after kestra's check is refused here, not written through.
class PlacingView : public dos::FileView {
  public:
    PlacingView() = default;
    PlacingView(const PlacingView &) = delete;
    PlacingView &operator=(const PlacingView &) = delete;
    ~PlacingView() override {
        if (dir_fd_ >= 0)
            close(dir_fd_);
    }

    bool find_names(const dos::DriveMap &map, const std::string &pattern, std::string *host_dir,
                    dos::NameList *names) const override {
        return dos::real_files().find_names(map, pattern, host_dir, names);
    }
    bool to_host(const dos::DriveMap &map, const std::string &dos_path,
                 std::string *host_path) const override {
        return dos::to_host(map, dos_path, host_path);
    }
    dos::Entry entry(const std::string &host_path) const override {
        return dos::real_files().entry(host_path);
    }
    bool read_dir_names(const std::string &host_dir, dos::DirNames *names) const override {
        if (dir_fd_ >= 0 && host_dir == dir_path_)
            return dos::read_dir_names(dir_fd_, names);
        return dos::read_dir_names(host_dir, names);
    }

    // A directory is what could be opened under the rule; nothing there,
    // or no directory, is what the file system shows; any other failure,
    // and a directory the rule refuses, stop the copy.
    bool enter(const dos::DriveMap &map, const std::string &host_path, const std::string &dos_dest,
               dos::Entry *there, std::string *message) const override {
        if (dir_fd_ >= 0)
            close(dir_fd_);
        own::Check check;
        dir_fd_ = own::open_dir(host_path, O_RDONLY, own::Scope::dir, &check);
        open_err_ = check.err;
        dir_path_ = host_path;
        if (dir_fd_ >= 0) {
            *there = dos::Entry::dir;
            return true;
        }
        if (check.fault == own::Fault::failed && (check.err == ENOENT || check.err == ENOTDIR)) {
            *there = entry(host_path);
            if (*there == dos::Entry::dir) // only a directory opened is taken as one
                *there = dos::Entry::other;
            return true;
        }
        std::string shown = shown_path(map, check.place);
        if (check.fault == own::Fault::failed)
            *message = "Cannot read " + shown + ": " + std::strerror(check.err);
        else
            *message = "Cannot copy to " +
                       (dos_dest.empty() ? std::string("the current directory") : dos_dest) + ": " +
                       own::describe(check, shown);
        return false;
    }

    // The directory last entered, where the files are placed, or -1 with
    // the reason it could not be opened.
    int dir_fd() const { return dir_fd_; }
    int open_err() const { return open_err_; }

  private:
    mutable int dir_fd_ = -1;
    mutable int open_err_ = 0;
    mutable std::string dir_path_;
};

// Where the copies go, by the copy rule, and the directory they are
// placed in.
struct Destination {
    dos::CopyPlacement placement;
    PlacingView view;
};

using Sources = dos::CopySources;

// Reports a failed copy of one file with the reason errno gives.
void report(const std::string &what, int err) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(err));
}

// Joins a host directory and a name.
std::string join_host(const std::string &dir, const std::string &name) {
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Where a source is copied to: the planned name in the destination's
// directory, and whether it is known that nothing is there yet.
Target target_of(const dos::CopyPlacement &dest, int dir_fd, const std::string &name) {
    Target target;
    target.dir_fd = dir_fd;
    target.name = name;
    if (!dest.is_dir) {
        target.host_path = dest.host_path;
        return target;
    }
    target.is_new = dos::find_name(dest.names, name).empty();
    target.host_path = join_host(dest.host_path, name);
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

// Whether the target is an existing file that is read-only, by the copy
// rule's test.
bool is_read_only(const Target &target) {
    return dos::is_read_only_at(target.dir_fd, target.name.c_str());
}

// Opens one name of the open source directory without waiting (a FIFO or
// a device put in a file's place must not hold the copy up) and takes it
// only when the open file is a regular file.  Returns the descriptor, or
// -1 with errno set (0 when it is no regular file).
int open_source(int source_dir, const std::string &name, struct stat *st) {
    int in = openat(source_dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return -1;
    // A look that fails says why; one that finds no regular file leaves
    // errno 0 for the caller's "not a regular file".
    int err = -1;
    if (fstat(in, st) != 0)
        err = errno;
    else if (!S_ISREG(st->st_mode))
        err = 0;
    if (err >= 0) {
        close(in);
        errno = err;
        return -1;
    }
    return in;
}

// The folder that kestra names for its own copies (KESTRA_CMD_KEEP), in
// which each file a copy replaces is kept, by a hard link that the batch
// makes before the new file takes its name (file_writer.h): the old
// file's blocks stay where they are, no byte is written twice, and the
// keeping goes on while the earlier files are synced and named.  Opened
// once; its fd is -1 when none is named.
struct KeepFolder {
    std::string dos_path;
    std::string host_path;
    int fd = -1;
};
KeepFolder keep_folder;

// Opens the folder that KESTRA_CMD_KEEP names, if any, under the rule of
// whose it may be; reports why when it cannot be.
bool open_keep_folder(const dos::DriveMap &map) {
    const char *value = getenv("KESTRA_CMD_KEEP");
    if (value == nullptr || *value == '\0')
        return true;
    keep_folder.dos_path = value;
    if (!dos::to_host(map, value, &keep_folder.host_path)) {
        std::fprintf(stderr, "Cannot keep the replaced files: invalid drive - %s\n", value);
        return false;
    }
    own::Check check;
    keep_folder.fd = own::open_dir(keep_folder.host_path, O_RDONLY, own::Scope::dir, &check);
    if (keep_folder.fd >= 0) {
        // What kestra kept there before the copy is synced with its first files.
        note_kept(keep_folder.fd);
        return true;
    }
    std::string shown = shown_path(map, check.place);
    std::fprintf(stderr, "Cannot keep the replaced files in %s: %s\n", value,
                 check.fault == own::Fault::failed ? std::strerror(check.err)
                                                   : own::describe(check, shown).c_str());
    return false;
}

// Reports a file whose copy failed, by the names of both files, or the
// old file at the target that could not be kept, by its name and the
// folder, with the reason errno gave.
void report_failed(const dos::DriveMap &map, const Batch &batch, const std::string &source,
                   const std::string &target, int err) {
    if (batch.keep_failed)
        std::fprintf(stderr, "Cannot keep %s in %s: %s\n", shown_path(map, target).c_str(),
                     keep_folder.dos_path.c_str(), std::strerror(err));
    else
        report_copy(map, source, target, err);
}

// What became of one file given to the batch.
enum class Added { yes, failed, no_room };

// Opens one source and adds its copy to the batch, reporting a failure by
// the names of both files; source is its host path, for messages.  Gives
// no_room, unreported, when the batch must be placed first.
Added add_one(const dos::DriveMap &map, int source_dir, const std::string &name,
              const std::string &source, const Target &target, Batch *batch) {
    struct stat st;
    int in = open_source(source_dir, name, &st);
    if (in < 0) {
        if (errno == EMFILE && batch->size() > 0)
            return Added::no_room;
        report_copy(map, source, target.host_path,
                    errno == 0 ? "not a regular file" : std::strerror(errno));
        return Added::failed;
    }
    Added added = Added::failed;
    if (!target.is_new && is_same_file(st, target))
        std::fprintf(stderr, "File cannot be copied onto itself - %s\n",
                     shown_path(map, source).c_str());
    else if (!target.is_new && is_read_only(target))
        report_copy(map, source, target.host_path, "Access denied");
    else if (add_file(batch, in, st, target))
        added = Added::yes;
    else if (errno == EMFILE && batch->size() > 0 && !batch->keep_failed)
        added = Added::no_room;
    else
        report_failed(map, *batch, source, target.host_path, errno);
    close(in);
    return added;
}

// Opens a directory, or reports why the first file cannot be copied.
int open_dir(const dos::DriveMap &map, const std::string &dir, int flags, const std::string &source,
             const std::string &target) {
    int fd = open(dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        report_copy(map, source, target, errno);
    return fd;
}

// One copy command on its way: the sources, where each goes, and the
// batch of copies waiting to be placed.
struct Copying {
    const dos::DriveMap &map;
    const Sources &files;
    const dos::CopyPlacement &dest;
    const dos::TargetNames &targets; // the name each source is copied to
    std::string source_dir;          // with its final slash
    Batch batch;
    std::vector<size_t> in_batch; // which sources the batch holds
    int copied = 0;
};

std::string source_path(const Copying &c, size_t i) {
    return c.source_dir + c.files.names[i];
}

// Places the batch; reports the first file that could not be placed.
bool place(Copying *c) {
    size_t placed = place_batch(&c->batch);
    int err = errno;
    c->copied += int(placed);
    bool ok = placed == c->in_batch.size();
    if (!ok) {
        size_t i = c->in_batch[placed];
        report_failed(c->map, c->batch, source_path(*c, i),
                      target_of(c->dest, -1, c->targets[i]).host_path, err);
    }
    c->in_batch.clear();
    return ok;
}

// Whether the caller has asked to sync the destination's file system
// itself once its copies are done (kestra does, for its own copies), so
// that the directory is not synced here: the new files are still synced
// before they take their names, so each stays whole or absent meanwhile.
bool caller_syncs() {
    const char *value = getenv("KESTRA_CMD_SYNC");
    return value != nullptr && strcmp(value, "caller") == 0;
}

// Copies each file in turn, placed batch by batch, and stops at the first
// that fails; the files before it are placed.  The directory is synced
// once at the end.
int copy_all(const dos::DriveMap &map, const Sources &files, const Destination &to) {
    const dos::CopyPlacement &dest = to.placement;
    const dos::TargetNames &targets = dest.targets;
    Copying c{map, files, dest, targets, join_host(files.host_dir, ""), Batch(), {}, 0};
    OpenFiles open_files = widen_open_files();
    std::string first_source = source_path(c, 0);
    std::string dest_dir = dest.is_dir ? dest.host_path : dos::dir_name(dest.host_path);
    int source_fd = open_dir(map, files.host_dir, O_PATH, first_source, dest.host_path);
    int dest_fd = to.view.dir_fd();
    if (source_fd >= 0 && dest_fd < 0)
        report_copy(map, first_source, dest.host_path, to.view.open_err());
    c.batch.dir_fd = dest_fd;
    c.batch.keep_dir = keep_folder.fd;
    c.batch.overlap = files.names.size() >= kOverlapFrom;
    c.batch.fill_threads = fill_threads(files.names.size());
    c.batch.many_files = files.names.size() > 64;
    bool ok = source_fd >= 0 && dest_fd >= 0;
    for (size_t i = 0; ok && i < files.names.size();) {
        Target target = target_of(dest, dest_fd, targets[i]);
        Added added = add_one(map, source_fd, files.names[i], source_path(c, i), target, &c.batch);
        if (added == Added::yes) {
            c.in_batch.push_back(i++);
            progress::copied(i, files.names.size(), dest.dos_path);
        }
        ok = added != Added::failed && (added == Added::yes || place(&c));
    }
    if (!place(&c))
        ok = false;
    end_batch(&c.batch);
    if (c.copied > 0 && !caller_syncs() && !sync_dir(c.batch)) {
        report("Cannot sync " + shown_path(map, dest_dir), errno);
        ok = false;
    }
    if (source_fd >= 0)
        close(source_fd);
    restore_open_files(open_files);
    progress::finished();
    std::printf("        %d file(s) copied.\n", c.copied);
    return ok ? 0 : 1;
}

// Reads every source to its end and discards it, as a copy to the null
// device does.
int discard_all(const dos::DriveMap &map, const Sources &files) {
    std::string source_dir = join_host(files.host_dir, "");
    int dir = open_dir(map, files.host_dir, O_PATH, source_dir + files.names[0], "NUL");
    int copied = 0;
    for (size_t i = 0; dir >= 0 && i < files.names.size(); ++i) {
        std::string source = source_dir + files.names[i];
        struct stat st;
        int in = open_source(dir, files.names[i], &st);
        static char buf[64 * 1024];
        ssize_t n = 0;
        while (in >= 0 && ((n = read(in, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))) {
        }
        if (in < 0 || n < 0) {
            report_copy(map, source, "NUL", errno == 0 ? "not a regular file" : strerror(errno));
            if (in >= 0)
                close(in);
            break;
        }
        close(in);
        ++copied;
    }
    if (dir >= 0)
        close(dir);
    std::printf("        %d file(s) copied.\n", copied);
    return copied == int(files.names.size()) ? 0 : 1;
}

// Ends a copy command refused before any file was copied, with its reason
// when it has not been given yet.
int refused(const std::string &message = std::string()) {
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    std::printf("        0 file(s) copied.\n");
    return 1;
}

} // namespace

int run_copy(const dos::DriveMap &map, const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2) {
        std::fputs("The syntax of the command is incorrect.\n", stderr);
        return 1;
    }
    // A file size limit must fail the write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty()) {
            std::fprintf(stderr, "Cannot copy: the %s name is empty, and names no file\n",
                         i == 0 ? "source" : "destination");
            return refused();
        }
    }
    Sources files;
    std::string message;
    if (!dos::pick_sources(map, dos::real_files(), args[0], &files, &message))
        return refused(message);
    if (args.size() == 2 && is_null_device(args[1]))
        return discard_all(map, files);
#ifdef KESTRA_CMD_TEST_PAUSE
    // The test build stops between the caller's check and the copy, so
    // that a test can change a directory at a known point.
    wait_at_test_fifo("KESTRA_CMD_TEST_PAUSE");
#endif
    Destination dest;
    if (!dos::place_files(map, dest.view, args.size() == 2 ? args[1] : "", files, &dest.placement,
                          &message))
        return refused(message);
    if (!open_keep_folder(map))
        return refused();
    return copy_all(map, files, dest);
}

} // namespace cmd
