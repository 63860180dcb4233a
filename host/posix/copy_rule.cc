// The copy rule, shared by kestra-cmd's copy and the POSIX host's plan.
#include "copy_rule.h"

#include "name_template.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// The file system as it stands, through dospath's own calls.
class RealFiles : public FileView {
  public:
    bool find_names(const DriveMap &map, const std::string &pattern, std::string *host_dir,
                    NameList *names) const override {
        return dos::list_names(map, pattern, host_dir, names);
    }
    bool to_host(const DriveMap &map, const std::string &dos_path,
                 std::string *host_path) const override {
        return dos::to_host(map, dos_path, host_path);
    }
    Entry entry(const std::string &host_path) const override {
        struct stat st;
        if (stat(host_path.c_str(), &st) != 0)
            return Entry::none;
        if (S_ISDIR(st.st_mode))
            return Entry::dir;
        if (!S_ISREG(st.st_mode))
            return Entry::other;
        return is_normal_file(host_path) ? Entry::normal_file : Entry::other_file;
    }
    bool read_dir_names(const std::string &host_dir, DirNames *names) const override {
        return dos::read_dir_names(host_dir, names);
    }
};

// Joins a DOS directory and a name, keeping "C:" and "C:\" as they are.
std::string join_dos(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':')
        return dir + name;
    return dir + "\\" + name;
}

// A hash of a name that is the same for names strcasecmp holds equal.
unsigned nocase_hash(const char *name) {
    unsigned h = 2166136261u;
    for (; *name != '\0'; ++name)
        h = (h ^ unsigned(std::tolower((unsigned char)*name))) * 16777619u;
    return h;
}

// A set of names without regard to case, by their indices in a list:
// open addressing in a table that is never more than three quarters full.
class NoCaseSet {
  public:
    explicit NoCaseSet(size_t count) : slots_(std::max<size_t>(16, count + count / 3 + 1), 0) {}

    // The index of a name in the set that is the same as name without
    // regard to case, or -1 when there is none, in which case index is
    // added as name's.
    template <typename NameOf> long find_or_add(const char *name, size_t index, NameOf name_of) {
        size_t size = slots_.size();
        for (size_t slot = size_t((unsigned long long)nocase_hash(name) * size >> 32);;
             slot = slot + 1 == size ? 0 : slot + 1) {
            if (slots_[slot] == 0) {
                slots_[slot] = unsigned(index + 1);
                return -1;
            }
            if (strcasecmp(name_of(slots_[slot] - 1), name) == 0)
                return long(slots_[slot] - 1);
        }
    }

  private:
    std::vector<unsigned> slots_;
};

// Drops, of the names that are the same without regard to case, all but
// the first in byte order: as a destination name, each of them would land
// on the same file.  The names come in byte order, so the first of each
// group is the first met.
void keep_first_of_each_name(NameList *names) {
    NameList &all = *names;
    NoCaseSet seen(all.size());
    size_t kept = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        unsigned at = all.at[i];
        if (seen.find_or_add(all[i], kept, [&](size_t k) { return all[k]; }) < 0)
            all.at[kept++] = at;
    }
    all.at.resize(kept);
}

bool fail(std::string *message, const std::string &text) {
    *message = text;
    return false;
}

// Lists the normal files a wildcard pattern matches.
bool find_matches(const DriveMap &map, const FileView &view, const std::string &pattern,
                  CopySources *files, std::string *message) {
    if (!view.find_names(map, pattern, &files->host_dir, &files->names))
        return fail(message, "Path not found - " + pattern);
    if (files->names.empty())
        return fail(message, "File not found - " + pattern);
    keep_first_of_each_name(&files->names);
    return true;
}

// The directory part of a DOS path, with its separator or drive, and its
// last component.
void split_dos(const std::string &dos_path, std::string *dir, std::string *last) {
    size_t cut = dos_path.find_last_of("\\/");
    if (cut == std::string::npos && dos_path.size() >= 2 && dos_path[1] == ':')
        cut = 1;
    *dir = cut == std::string::npos ? "" : dos_path.substr(0, cut + 1);
    *last = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

// Resolves a destination whose last component is a template: its
// directory must exist, and each "*" must end a part of the template.
bool find_template_destination(const DriveMap &map, const FileView &view, CopyPlacement *dest,
                               std::string *message) {
    std::string dir;
    split_dos(dest->dos_path, &dir, &dest->name_template);
    if (!template_is_valid(dest->name_template))
        return fail(message, "Cannot copy to " + dest->dos_path +
                                 ": a * must end the name or its extension");
    if (!view.to_host(map, dir.empty() ? "." : dir, &dest->host_path))
        return fail(message, "Invalid drive - " + dest->dos_path);
    Entry there = Entry::none;
    if (!view.enter(map, dest->host_path, dest->dos_path, &there, message))
        return false;
    if (there != Entry::dir)
        return fail(message, "Path not found - " + dest->dos_path);
    dest->is_dir = true;
    if (!view.read_dir_names(dest->host_path, &dest->names))
        return fail(message, "Cannot read " + shown_dos_path(map, dest->host_path) + ": " +
                                 std::strerror(errno));
    return true;
}

// Resolves the destination and finds out whether it is a directory; one
// that ends in a separator must be an existing directory.
bool find_destination(const DriveMap &map, const FileView &view, CopyPlacement *dest,
                      std::string *message) {
    if (has_wildcard(dest->dos_path))
        return find_template_destination(map, view, dest, message);
    std::string lookup = dest->dos_path.empty() ? "." : dest->dos_path;
    if (!view.to_host(map, lookup, &dest->host_path)) {
        if (dest->dos_path.empty())
            return fail(message, "Cannot copy: the current directory is on no drive");
        return fail(message, "Invalid drive - " + dest->dos_path);
    }
    Entry there = Entry::none;
    if (!view.enter(map, dest->host_path, dest->dos_path, &there, message))
        return false;
    dest->is_dir = there == Entry::dir;
    if (!dest->is_dir && ends_in_separator(dest->dos_path))
        return fail(message,
                    std::string(there != Entry::none ? "Invalid directory" : "Path not found") +
                        " - " + dest->dos_path);
    if (dest->is_dir && !view.read_dir_names(dest->host_path, &dest->names))
        return fail(message, "Cannot read " + shown_dos_path(map, dest->host_path) + ": " +
                                 std::strerror(errno));
    // One file is placed in its directory, entered alike; a directory
    // that is not there fails the copy of the file itself.
    Entry dir = Entry::none;
    return dest->is_dir ||
           view.enter(map, dir_name(dest->host_path), dest->dos_path, &dir, message);
}

} // namespace

const FileView &real_files() {
    static const RealFiles files;
    return files;
}

std::string dir_name(const std::string &host_path) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool ends_in_separator(const std::string &dos_path) {
    return !dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == '/');
}

bool has_wildcard(const std::string &dos_path) {
    size_t last = dos_path.find_last_of("\\/:");
    last = last == std::string::npos ? 0 : last + 1;
    return dos_path.find_first_of("*?", last) != std::string::npos;
}

std::string join_host_name(const std::string &dir, const std::string &name) {
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

std::string shown_dos_path(const DriveMap &map, const std::string &host_path) {
    std::string dos_path;
    if (to_dos(map, host_path, &dos_path))
        return dos_path;
    return host_path;
}

bool pick_sources(const DriveMap &map, const FileView &view, const std::string &source,
                  CopySources *files, std::string *message) {
    if (has_wildcard(source))
        return find_matches(map, view, source, files, message);
    std::string host_path;
    if (!view.to_host(map, source, &host_path))
        return fail(message, "Path not found - " + source);
    Entry there = view.entry(host_path);
    if (there == Entry::dir)
        return find_matches(map, view, join_dos(source, "*"), files, message);
    files->host_dir = dir_name(host_path);
    if (view.entry(files->host_dir) != Entry::dir)
        return fail(message, "Path not found - " + source);
    if (!ends_in_separator(source) && there == Entry::other)
        return fail(message, "Not a regular file - " + source);
    if (ends_in_separator(source) || there != Entry::normal_file)
        return fail(message, "File not found - " + source);
    files->names.clear();
    std::string name = host_path.substr(host_path.find_last_of('/') + 1);
    files->names.add(name.c_str(), name.size());
    return true;
}

namespace {

// Says which two sources land on one file: of the names that are the same
// without regard to case, the first pair in that order.
void fail_one_file(const DriveMap &map, const CopySources &files, const std::string &host_path,
                   const TargetNames &names, std::string *message) {
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return strcasecmp(names[a], names[b]) < 0; });
    std::string source_dir = join_host_name(files.host_dir, "");
    for (size_t k = 1; k < order.size(); ++k) {
        size_t a = std::min(order[k - 1], order[k]), b = std::max(order[k - 1], order[k]);
        if (strcasecmp(names[a], names[b]) == 0) {
            fail(message, "Cannot copy " + shown_dos_path(map, source_dir + files.names[a]) +
                              " and " + shown_dos_path(map, source_dir + files.names[b]) +
                              " to one file " +
                              shown_dos_path(map, join_host_name(host_path, names[a])));
            return;
        }
    }
}

} // namespace

bool name_targets(const DriveMap &map, const CopySources &files, const std::string &dos_path,
                  const std::string &host_path, bool is_dir, const std::string &name_template,
                  const DirNames &dir_names, TargetNames *targets, std::string *message) {
    if (!is_dir && files.names.size() > 1)
        return fail(message, "Cannot copy " + std::to_string(files.names.size()) +
                                 " files into one file - " + dos_path);
    TargetNames &names = *targets;
    names.sources = &files.names;
    names.pool.assign(1, '\0'); // offset 0: the source's own name
    names.at.clear();
    std::string source_dir = join_host_name(files.host_dir, "");
    for (size_t i = 0; i < files.names.size(); ++i) {
        const char *source = files.names[i];
        std::string wanted = source;
        if (!is_dir) {
            wanted = host_path.substr(host_path.find_last_of('/') + 1);
        } else {
            if (!name_template.empty() && !apply_template(name_template, source, &wanted))
                return fail(message, "Cannot copy " + shown_dos_path(map, source_dir + source) +
                                         " to " + dos_path + ": the destination gives it no name");
            std::string found = find_name(dir_names, wanted);
            if (!found.empty())
                wanted = found;
        }
        if (wanted == source)
            continue;
        if (names.at.empty())
            names.at.assign(files.names.size(), 0);
        names.at[i] = unsigned(names.pool.size());
        names.pool.append(wanted.c_str(), wanted.size() + 1);
    }
    // Two that land on one file: found by a set, told by the sorted order.
    NoCaseSet seen(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (seen.find_or_add(names[i], i, [&](size_t k) { return names[k]; }) >= 0) {
            fail_one_file(map, files, host_path, names, message);
            return false;
        }
    return true;
}

bool place_files(const DriveMap &map, const FileView &view, const std::string &dest,
                 const CopySources &files, CopyPlacement *placement, std::string *message) {
    placement->dos_path = dest;
    if (!find_destination(map, view, placement, message))
        return false;
    // The destination's names that the sources have too, as a second
    // run's mostly are, are held as places in the sources' pool, not
    // copied, when the directory is read.
    DirNames &names = placement->names;
    if (!names.in_base && !names.read) {
        const NameList *sources = &files.names;
        names.base = sources->base != nullptr ? sources->base : sources->pool.c_str();
        names.in_base = [sources](const char *name) { return offset_in(*sources, name); };
    }
    return name_targets(map, files, placement->dos_path, placement->host_path, placement->is_dir,
                        placement->name_template, placement->names, &placement->targets, message);
}

bool is_read_only_at(int dir_fd, const char *name) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return faccessat(dir_fd, name, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

void copy_temporary_name(long pid, unsigned serial, char *buf, size_t size) {
    std::snprintf(buf, size, ".kestra-copy-%ld-%u", pid, serial);
}

bool is_copy_temporary_name(const char *name, long *pid) {
    static const char prefix[] = ".kestra-copy-";
    if (strncmp(name, prefix, sizeof prefix - 1) != 0)
        return false;
    const char *p = name + sizeof prefix - 1;
    const char *digits = p;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > 99999999L)
            return false;
        value = value * 10 + (*p - '0');
    }
    if (p == digits || *p != '-' || value <= 0)
        return false;
    const char *serial = ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == serial || *p != '\0' || p - serial > 10)
        return false;
    *pid = value;
    return true;
}

bool is_stray_temporary(int dir_fd, const char *name) {
    long pid;
    if (!is_copy_temporary_name(name, &pid))
        return false;
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
        return false;
    return pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

std::string target_path(const CopyPlacement &placement, size_t i) {
    if (!placement.is_dir)
        return placement.host_path;
    return join_host_name(placement.host_path, placement.targets[i]);
}

} // namespace dos
