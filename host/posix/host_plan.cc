// The plan of a run's copies on the POSIX host: kestra-cmd's own copy rule
// (copy_rule.h), followed on a view of the file system in which the files
// that the earlier copies of the list write already stand.
#include "host.h"

#include "copy_rule.h"
#include "posix_host.h"
#include "reason.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// A directory as the plan's earlier copies leave it.
struct PlannedDir {
    bool made = false;                   // the run makes it: nothing stands there now
    std::map<std::string, long> written; // names the earlier copies write, and by which file
};

// The plan as the host holds it.
struct Plan {
    std::map<std::string, bool> locked;   // each directory written into, asked once
    std::map<std::string, bool> readable; // each source, opened once
    std::vector<host_planned_copy> copies;
    std::vector<host_planned_file> files;
    std::deque<std::string> texts;          // what the pointers of copies and files point to
    std::map<std::string, PlannedDir> dirs; // by host path
};

std::string last_of(const std::string &host_path) {
    return host_path.substr(host_path.find_last_of('/') + 1);
}

// The file system with the plan's files in it so far.
class PlanView : public dos::FileView {
  public:
    explicit PlanView(Plan *plan) : plan_(plan) {}

    const PlannedDir *dir(const std::string &host_dir) const {
        auto it = plan_->dirs.find(host_dir);
        return it == plan_->dirs.end() ? nullptr : &it->second;
    }

    // The planned file written at a host path, or -1.
    long written_at(const std::string &host_path) const {
        const PlannedDir *d = dir(dos::dir_name(host_path));
        if (d == nullptr)
            return -1;
        auto it = d->written.find(last_of(host_path));
        return it == d->written.end() ? -1 : it->second;
    }

    bool find_names(const dos::DriveMap &map, const std::string &pattern, std::string *host_dir,
                    std::vector<std::string> *names) const override {
        size_t cut = pattern.find_last_of("\\/");
        if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':')
            cut = 1;
        std::string dos_dir = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
        std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
        if (!to_host(map, dos_dir, host_dir))
            return false;
        const PlannedDir *d = dir(*host_dir);
        names->clear();
        if (d == nullptr || !d->made) {
            std::string real_dir;
            if (!dos::find_names(map, pattern, &real_dir, names))
                return false;
        }
        if (d != nullptr)
            for (const auto &w : d->written)
                if (dos::wild_match(last.c_str(), w.first.c_str()) &&
                    !std::binary_search(names->begin(), names->end(), w.first))
                    names->push_back(w.first);
        std::sort(names->begin(), names->end());
        return true;
    }

    bool to_host(const dos::DriveMap &map, const std::string &dos_path,
                 std::string *host_path) const override {
        if (!dos::to_host(map, dos_path, host_path))
            return false;
        const PlannedDir *d = dir(dos::dir_name(*host_path));
        if (d == nullptr || d->written.empty())
            return true;
        dos::DirNames names;
        read_dir_names(dos::dir_name(*host_path), &names);
        std::string found = dos::find_name(names, last_of(*host_path));
        if (!found.empty())
            *host_path = dos::join_host_name(dos::dir_name(*host_path), found);
        return true;
    }

    dos::Entry entry(const std::string &host_path) const override {
        const PlannedDir *d = dir(host_path);
        if (d != nullptr && d->made)
            return dos::Entry::dir;
        if (written_at(host_path) >= 0)
            return dos::Entry::normal_file;
        return dos::real_files().entry(host_path);
    }

    bool read_dir_names(const std::string &host_dir, dos::DirNames *names) const override {
        const PlannedDir *d = dir(host_dir);
        *names = dos::DirNames();
        if ((d == nullptr || !d->made) && !dos::read_dir_names(host_dir, names))
            return false;
        std::vector<std::string> written;
        if (d != nullptr)
            for (const auto &w : d->written)
                written.push_back(w.first);
        dos::add_dir_names(names, written);
        return true;
    }

  private:
    Plan *plan_;
};

const char *keep(Plan *plan, const std::string &text) {
    plan->texts.push_back(text);
    return plan->texts.back().c_str();
}

// The DOS directory part of a path, with its separator or drive.
std::string dos_dir_of(const std::string &dos_path) {
    size_t cut = dos_path.find_last_of("\\/");
    if (cut == std::string::npos && dos_path.size() >= 2 && dos_path[1] == ':')
        cut = 1;
    return cut == std::string::npos ? "" : dos_path.substr(0, cut + 1);
}

std::string join_dos(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    char last = dir.back();
    return dir + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name;
}

// Whether the file open as fd may not be changed or removed.
bool is_immutable_fd(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool is_immutable(const std::string &host_path, bool dir) {
    int fd = open(host_path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (dir ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    bool immutable = is_immutable_fd(fd);
    close(fd);
    return immutable;
}

// Whether the copy cannot make a new entry in the directory: one this
// process may not write, or one that may not be changed.
bool dir_locked(const std::string &host_dir) {
    return faccessat(AT_FDCWD, host_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
           is_immutable(host_dir, true);
}

// Whether the source can be opened for reading, as the copy opens it.
bool readable(const std::string &host_path) {
    int fd = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Fills what stands at the target now: nothing, a file of an earlier copy
// of the plan, or what the file system holds, with why it cannot be
// replaced.
void look_at_target(const Plan &plan, const PlanView &view, const std::string &target,
                    const struct stat *source_st, host_planned_file *file) {
    file->replaces = view.written_at(target);
    if (file->replaces >= 0) {
        const host_planned_file &earlier = plan.files[size_t(file->replaces)];
        file->stands = HOST_STANDS_FILE;
        file->old_size = earlier.size;
        file->old_blocks = earlier.blocks;
        return;
    }
    const PlannedDir *parent = view.dir(dos::dir_name(target));
    if (parent != nullptr && parent->made)
        return;
    std::string dir = dos::dir_name(target);
    auto locked = plan.locked.find(dir);
    if (locked == plan.locked.end())
        locked = const_cast<Plan &>(plan).locked.emplace(dir, dir_locked(dir)).first;
    if (locked->second)
        file->refused |= HOST_REFUSED_DIR_LOCKED;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        file->stands = HOST_STANDS_FILE; // the copy replaces the link
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        file->stands = HOST_STANDS_DIR;
        file->refused |= HOST_REFUSED_NOT_FILE;
        return;
    }
    file->stands = S_ISREG(st.st_mode) ? HOST_STANDS_FILE : HOST_STANDS_OTHER;
    file->old_size = (unsigned long long)st.st_size;
    file->old_blocks = (unsigned long long)st.st_blocks * 512;
    if (source_st != nullptr && source_st->st_dev == st.st_dev && source_st->st_ino == st.st_ino)
        file->refused |= HOST_REFUSED_SOURCE;
    if (S_ISREG(st.st_mode) && dos::is_read_only_at(AT_FDCWD, target.c_str()))
        file->refused |= HOST_REFUSED_READ_ONLY;
    if (S_ISREG(st.st_mode) && is_immutable(target, false))
        file->refused |= HOST_REFUSED_IMMUTABLE;
}

// One file of a copy: what it copies, where, and what stands there.
void plan_file(Plan *plan, PlanView *view, const dos::DriveMap &map,
               const std::string &source_dos_dir, const dos::CopySources &files,
               const dos::CopyPlacement &placement, size_t i) {
    std::string source = dos::join_host_name(files.host_dir, files.names[i]);
    std::string target = dos::target_path(placement, i);
    host_planned_file file = {};
    file.replaces = -1;
    file.source = keep(plan, join_dos(source_dos_dir, files.names[i]));
    std::string dest_dos = placement.is_dir
                               ? join_dos(placement.dos_path, placement.targets[i])
                               : join_dos(dos_dir_of(placement.dos_path), placement.targets[i]);
    file.dest = keep(plan, dest_dos);
    (void)map;
    long from = view->written_at(source);
    struct stat st;
    bool source_there = from < 0 && stat(source.c_str(), &st) == 0;
    if (from >= 0) {
        file.size = plan->files[size_t(from)].size;
        file.blocks = plan->files[size_t(from)].blocks;
        file.refused |= plan->files[size_t(from)].refused & HOST_REFUSED_UNREADABLE;
    } else if (source_there) {
        file.size = (unsigned long long)st.st_size;
        file.blocks = (unsigned long long)st.st_blocks * 512;
        auto known = plan->readable.find(source);
        if (known == plan->readable.end())
            known = plan->readable.emplace(source, readable(source)).first;
        if (!known->second)
            file.refused |= HOST_REFUSED_UNREADABLE;
    } else {
        file.refused |= HOST_REFUSED_UNREADABLE;
    }
    look_at_target(*plan, *view, target, source_there ? &st : nullptr, &file);
    long index = long(plan->files.size());
    plan->files.push_back(file);
    plan->dirs[dos::dir_name(target)].written[last_of(target)] = index;
}

// The DOS directory the source's files are named in: the source itself
// when it names a directory, else its directory part.
std::string source_dos_dir(const dos::DriveMap &map, const PlanView &view,
                           const std::string &source) {
    std::string host_path;
    if (!dos::has_wildcard(source) && view.to_host(map, source, &host_path) &&
        view.entry(host_path) == dos::Entry::dir)
        return join_dos(source, "");
    return dos_dir_of(source);
}

void plan_copy(Plan *plan, PlanView *view, const dos::DriveMap &map, const host_copy_order &order) {
    host_planned_copy copy = {};
    copy.first = plan->files.size();
    dos::CopySources files;
    dos::CopyPlacement placement;
    std::string message;
    if (dos::pick_sources(map, *view, order.source, &files, &message)) {
        copy.runs = 1;
        std::string dos_dir = source_dos_dir(map, *view, order.source);
        bool placed = dos::place_files(map, *view, order.dest, files, &placement, &message);
        copy.into_dir = placement.is_dir;
        if (!placed)
            copy.failure = keep(plan, message);
        else
            for (size_t i = 0; i < files.names.size(); ++i)
                plan_file(plan, view, map, dos_dir, files, placement, i);
    }
    copy.count = plan->files.size() - copy.first;
    plan->copies.push_back(copy);
}

} // namespace

int host_plan_copies(const host_copy_order *orders, size_t count, const char *const *made,
                     size_t made_count, host_plan *plan) {
    *plan = host_plan{};
    Plan *own = nullptr;
    try {
        own = new Plan;
        const dos::DriveMap &map = posix_host::table_drive_map();
        for (size_t i = 0; i < made_count; ++i) {
            std::string host_path;
            if (!dos::to_host(map, made[i], &host_path))
                continue; // the check says why such a directory cannot be made
            struct stat st;
            if (stat(host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                own->dirs[host_path].made = true;
        }
        PlanView view(own);
        for (size_t i = 0; i < count; ++i)
            plan_copy(own, &view, map, orders[i]);
    } catch (const std::bad_alloc &) {
        delete own;
        set_reason(strerror(ENOMEM));
        return -1;
    }
    plan->own = own;
    plan->copy_count = own->copies.size();
    plan->copies = own->copies.data();
    plan->file_count = own->files.size();
    plan->files = own->files.data();
    return 0;
}

void host_plan_free(host_plan *plan) {
    delete static_cast<Plan *>(plan->own);
    *plan = host_plan{};
}

int host_file_size(const char *path, unsigned long long *size) {
    try {
        std::string host_path;
        struct stat st;
        if (!posix_host::map_dos_path(path, &host_path))
            return 0;
        if (stat(host_path.c_str(), &st) != 0) {
            set_reason(strerror(errno));
            return 0;
        }
        if (S_ISDIR(st.st_mode)) {
            set_reason(strerror(EISDIR));
            return 0;
        }
        *size = (unsigned long long)st.st_size;
        return 1;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return 0;
    }
}

int host_free_files(const char *path, unsigned long long *files) {
    try {
        std::string host_path;
        struct statvfs fs;
        if (!posix_host::map_dos_path(path, &host_path))
            return -1;
        if (statvfs(host_path.c_str(), &fs) != 0) {
            set_reason(strerror(errno));
            return -1;
        }
        if (fs.f_files == 0) {
            set_reason("the file system sets no limit of files");
            return -1;
        }
        *files = (unsigned long long)fs.f_favail;
        return 0;
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
        return -1;
    }
}

int host_copy_in_place(void) {
    return 0;
}

int host_same_dir(const char *a, const char *b) {
    try {
        std::string host_a, host_b;
        struct stat st_a, st_b;
        return posix_host::map_dos_path(a, &host_a) && posix_host::map_dos_path(b, &host_b) &&
               stat(host_a.c_str(), &st_a) == 0 && stat(host_b.c_str(), &st_b) == 0 &&
               S_ISDIR(st_a.st_mode) && st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int host_takes_entries(const char *path) {
    try {
        std::string host_path;
        struct stat st;
        if (!posix_host::map_dos_path(path, &host_path) || stat(host_path.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode))
            return 1;
        // The mark first: the access test refuses a marked directory too,
        // with a reason that does not say why.
        if (is_immutable(host_path, true)) {
            set_reason("it is marked immutable or append-only");
            return 0;
        }
        if (faccessat(AT_FDCWD, host_path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            set_reason(strerror(errno));
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

size_t host_full_path_length(const char *path) {
    try {
        std::string host_path;
        if (!posix_host::map_dos_path(path, &host_path))
            return 0;
        if (host_path[0] == '/')
            return host_path.size();
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) == nullptr ? host_path.size()
                                                  : strlen(cwd) + 1 + host_path.size();
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

size_t host_max_copy_path(void) {
    return PATH_MAX - 1;
}
