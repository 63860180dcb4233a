// The DOS personality on a POSIX file system: drive map, path resolution,
// wildcard matching and the normal-file test.
#include "dospath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

namespace dos {
namespace {

const char kDrivePrefix[] = "KESTRA_DRIVE_";
const unsigned kHiddenBit = 0x02;
const unsigned kSystemBit = 0x04;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// ASCII lower case, independent of the locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// An open directory, closed when it goes out of scope, so that running out
// of memory part-way through a scan does not leave it open.
struct OpenDir {
    explicit OpenDir(const std::string &path) : d(opendir(path.c_str())) {}
    explicit OpenDir(DIR *stream) : d(stream) {}
    ~OpenDir() {
        if (d != nullptr)
            closedir(d);
    }
    OpenDir(const OpenDir &) = delete;
    OpenDir &operator=(const OpenDir &) = delete;
    DIR *d;
};

// Splits text at every separator of the given kind, dropping empty parts.
std::vector<std::string> split(const std::string &text, bool dos_separators) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || (dos_separators && c == '\\')) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Applies "." and ".." to a list of components, never above its start.
void push_component(std::vector<std::string> *parts, const std::string &name) {
    if (name == ".")
        return;
    if (name == "..") {
        if (!parts->empty())
            parts->pop_back();
        return;
    }
    parts->push_back(name);
}

// Host components of an absolute host path, with "." and ".." applied.
std::vector<std::string> host_components(const std::string &path) {
    std::vector<std::string> parts;
    for (const std::string &name : split(path, false))
        push_component(&parts, name);
    return parts;
}

std::string join_host(const std::string &root, const std::vector<std::string> &parts) {
    std::string path = root;
    for (const std::string &name : parts) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }
    return path;
}

// The root of a drive as stored: absolute, normalised, symbolic links
// resolved where it exists, so that it compares with the working directory.
std::string normal_root(const char *value) {
    char real[PATH_MAX];
    if (realpath(value, real) != nullptr)
        return real;
    return join_host("/", host_components(value));
}

// The drive (or -1) whose root is the longest component prefix of the
// host path, and the components of the path below that root.
int drive_of(const DriveMap &map, const std::string &host_path, std::vector<std::string> *rest) {
    std::vector<std::string> parts = host_components(host_path);
    int best = -1;
    size_t best_len = 0;
    for (int d = 0; d < 26; ++d) {
        if (map.root[d].empty())
            continue;
        std::vector<std::string> root = host_components(map.root[d]);
        if (root.size() > parts.size() || (best >= 0 && root.size() <= best_len))
            continue;
        if (std::equal(root.begin(), root.end(), parts.begin())) {
            best = d;
            best_len = root.size();
        }
    }
    if (best >= 0)
        rest->assign(parts.begin() + best_len, parts.end());
    return best;
}

// The drive holding the working directory, and the working directory's
// components below that drive's root; -1 when no drive holds it.
int working_drive(const DriveMap &map, std::vector<std::string> *rest) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return -1;
    return drive_of(map, cwd, rest);
}

// Compares two names without regard to case.
int compare_folded(const char *a, const char *b) {
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {
    }
    return (unsigned char)lower(*a) - (unsigned char)lower(*b);
}

bool same_nocase(const char *a, const char *b) {
    return compare_folded(a, b) == 0;
}

// The one rule for the name in a directory that stands for a component:
// the exact name when there is one, else the first in byte order of the
// names that match it without regard to case.  Each name of the directory
// is offered in turn; chosen is empty while none has matched.
struct NameChoice {
    explicit NameChoice(const std::string &component) : wanted(component) {}

    void offer(const char *name) {
        if (exact || !same_nocase(name, wanted.c_str()))
            return;
        exact = wanted == name;
        if (exact || chosen.empty() || strcmp(name, chosen.c_str()) < 0)
            chosen = name;
    }

    const std::string &wanted;
    std::string chosen;
    bool exact = false;
};

// The name in dir that stands for a DOS component, or the component as
// given when none does.  An exact name is found without a scan.
std::string look_up(const std::string &dir, const std::string &name) {
    struct stat st;
    if (lstat(join_host(dir, {name}).c_str(), &st) == 0)
        return name;
    OpenDir dir_stream(dir);
    if (dir_stream.d == nullptr)
        return name;
    NameChoice choice(name);
    while (struct dirent *e = readdir(dir_stream.d))
        choice.offer(e->d_name);
    return choice.chosen.empty() ? name : choice.chosen;
}

const char kAttributeName[] = "user.DOSATTRIB";

// The DOS attribute byte of user.DOSATTRIB's value: hexadecimal text with
// an optional "0x".  Anything unreadable gives no bits.
unsigned attribute_bits(char *value, ssize_t len) {
    if (len <= 0)
        return 0;
    value[len] = '\0';
    const char *p = value;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    unsigned bits = 0;
    int digits = 0;
    for (; *p != '\0'; ++p, ++digits) {
        const char *hex = "0123456789abcdef";
        const char *at = strchr(hex, lower(*p));
        if (at == nullptr || digits >= 8)
            return 0;
        bits = bits * 16 + unsigned(at - hex);
    }
    return digits > 0 ? bits : 0;
}

// Reads the DOS attribute byte of a file from user.DOSATTRIB.
unsigned dos_attributes(const std::string &host_path) {
    char value[64];
    return attribute_bits(value,
                          getxattr(host_path.c_str(), kAttributeName, value, sizeof value - 1));
}

#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

// The DOS attribute byte of a file in an open directory, as dos_attributes
// reads it of the file's path.  Asked relative to the directory where the
// kernel can (getxattrat), which spares the walk of the whole path for
// each file of a big listing; where that call is refused, or fails for any
// reason but a file without the attribute, the path is asked as before.
unsigned dos_attributes_at(int dir_fd, const char *name, const std::string &host_dir) {
    char value[64];
#ifdef SYS_getxattrat
    // Set once the kernel has refused the call; atomic, as any thread of
    // a program may list a directory.
    static std::atomic<bool> refused(false);
    if (!refused.load(std::memory_order_relaxed)) {
        struct {
            unsigned long long value;
            unsigned size, flags;
        } args = {(unsigned long long)(uintptr_t)value, sizeof value - 1, 0};
        long len = syscall(SYS_getxattrat, dir_fd, name, 0, kAttributeName, &args, sizeof args);
        if (len >= 0 || errno == ENODATA)
            return attribute_bits(value, ssize_t(len));
        if (errno == ENOSYS || errno == EPERM || errno == EINVAL)
            refused.store(true, std::memory_order_relaxed);
    }
#endif
    (void)dir_fd;
    std::string path = host_dir;
    if (path.back() != '/')
        path += '/';
    path += name;
    return dos_attributes(path);
}

std::string base_name(const std::string &host_path) {
    size_t slash = host_path.find_last_of('/');
    return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// Whether an element of a search path is a DOS path (a drive, or a
// backslash) and not a host directory (beginning with "/") nor a host
// search list (a ":" anywhere but after a drive letter).
bool is_dos_element(const std::string &element) {
    bool drive = element.size() >= 2 && element[1] == ':' && lower(element[0]) >= 'a' &&
                 lower(element[0]) <= 'z';
    if (element[0] == '/' || element.find(':', drive ? 2 : 0) != std::string::npos)
        return false;
    return drive || element.find('\\') != std::string::npos;
}

} // namespace

namespace {

// The entry that maps each drive, the upper-case letter's first.
void drive_entries(const char *const *envp, const char *entries[26]) {
    const char *lower_case[26] = {};
    const size_t prefix_len = sizeof kDrivePrefix - 1;
    for (int d = 0; d < 26; ++d)
        entries[d] = nullptr;
    for (; envp != nullptr && *envp != nullptr; ++envp) {
        const char *entry = *envp;
        if (strncmp(entry, kDrivePrefix, prefix_len) != 0 || entry[prefix_len + 1] != '=')
            continue;
        char letter = entry[prefix_len];
        if (letter >= 'A' && letter <= 'Z')
            entries[letter - 'A'] = entry;
        else if (letter >= 'a' && letter <= 'z')
            lower_case[letter - 'a'] = entry;
    }
    for (int d = 0; d < 26; ++d)
        if (entries[d] == nullptr)
            entries[d] = lower_case[d];
}

} // namespace

const char *drive_entry(const char *const *envp, int drive) {
    const char *entries[26];
    drive_entries(envp, entries);
    return drive >= 0 && drive < 26 ? entries[drive] : nullptr;
}

DriveMap drive_map_from_env(const char *const *envp) {
    const char *entries[26];
    drive_entries(envp, entries);
    DriveMap map;
    map.root['Z' - 'A'] = "/";
    for (int d = 0; d < 26; ++d) {
        const char *value = entries[d] == nullptr ? nullptr : strchr(entries[d], '=') + 1;
        if (value != nullptr && value[0] == '/')
            map.root[d] = normal_root(value);
    }
    return map;
}

int current_drive(const DriveMap &map, std::string *dos_dir) {
    std::vector<std::string> rest;
    int drive = working_drive(map, &rest);
    if (drive < 0)
        return -1;
    std::string dir;
    for (const std::string &name : rest)
        dir += "\\" + name;
    *dos_dir = dir.empty() ? "\\" : dir;
    return drive;
}

bool to_host(const DriveMap &map, const std::string &dos_path, std::string *host_path) {
    if (dos_path.empty())
        return false;
    std::vector<std::string> cwd_parts;
    int current = working_drive(map, &cwd_parts);
    int drive = current;
    std::string rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = char(lower(rest[0]) - 'a' + 'A');
        if (letter < 'A' || letter > 'Z')
            return false;
        drive = letter - 'A';
        rest.erase(0, 2);
    }
    if (drive < 0 || map.root[drive].empty())
        return false;
    std::vector<std::string> parts;
    if ((rest.empty() || !is_separator(rest[0])) && drive == current)
        parts = cwd_parts;
    const std::string &root = map.root[drive];
    for (const std::string &name : split(rest, true)) {
        if (name == "." || name == "..")
            push_component(&parts, name);
        else
            parts.push_back(look_up(join_host(root, parts), name));
    }
    *host_path = join_host(root, parts);
    return true;
}

bool to_dos(const DriveMap &map, const std::string &host_path, std::string *dos_path) {
    if (host_path.empty() || host_path[0] != '/')
        return false;
    std::vector<std::string> rest;
    int drive = drive_of(map, host_path, &rest);
    if (drive < 0)
        return false;
    std::string path(1, char('A' + drive));
    path += ':';
    for (const std::string &name : rest)
        path += "\\" + name;
    if (rest.empty())
        path += '\\';
    *dos_path = path;
    return true;
}

std::string host_search_path(const DriveMap &map, const std::string &value) {
    std::string joined;
    for (size_t start = 0, end; start <= value.size(); start = end + 1) {
        end = std::min(value.find(';', start), value.size());
        std::string element = value.substr(start, end - start);
        std::string host;
        if (element.empty())
            continue;
        if (!is_dos_element(element))
            host = element;
        else if (!to_host(map, element, &host))
            continue; // on a drive that is not mapped
        if (!joined.empty())
            joined += ':';
        joined += host;
    }
    return joined;
}

bool is_normal_file(const std::string &host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (base_name(host_path).compare(0, 1, ".") == 0)
        return false;
    return (dos_attributes(host_path) & (kHiddenBit | kSystemBit)) == 0;
}

namespace {

// is_normal_file for a directory entry: the entry's type, where the file
// system gives it, saves a stat for each plain file and directory, and a
// plain file on a file system without extended attributes (xattrs clear)
// is not asked for them.
bool is_normal_entry(int dir_fd, const std::string &host_dir, const struct dirent *e, bool xattrs) {
    if (e->d_name[0] == '.')
        return false;
    if (e->d_type == DT_REG && !xattrs)
        return true;
    if (e->d_type == DT_REG)
        return (dos_attributes_at(dir_fd, e->d_name, host_dir) & (kHiddenBit | kSystemBit)) == 0;
    std::string path = host_dir;
    if (path.back() != '/')
        path += '/';
    path += e->d_name;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
        return is_normal_file(path);
    return false;
}

} // namespace

namespace {

// Resolves a DOS directory and hands take() each normal file in it whose
// name match() takes, in directory order, until take() returns false.
// Returns false when the directory cannot be resolved or read.
template <typename Match, typename Take>
bool scan_dir(const DriveMap &map, const std::string &dos_dir, std::string *host_dir, Match match,
              Take take) {
    if (!to_host(map, dos_dir, host_dir))
        return false;
    OpenDir dir_stream(*host_dir);
    if (dir_stream.d == nullptr)
        return false;
    // Asked once for the directory: a file system that has no extended
    // attributes at all gives none of its files the hidden or system bit.
    bool xattrs = !(flistxattr(dirfd(dir_stream.d), nullptr, 0) < 0 &&
                    (errno == ENOTSUP || errno == EOPNOTSUPP));
    while (struct dirent *e = readdir(dir_stream.d)) {
        if (match(e->d_name) && is_normal_entry(dirfd(dir_stream.d), *host_dir, e, xattrs) &&
            !take(dirfd(dir_stream.d), e->d_name))
            break;
    }
    return true;
}

// Resolves the directory of a DOS pattern and hands take() each normal file
// in it whose name matches the last component, in directory order, until
// take() returns false.  Returns false when the directory cannot be
// resolved or read.
template <typename Take>
bool scan_matches_at(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                     Take take) {
    if (dos_pattern.empty())
        return false;
    std::string dir, last;
    split_pattern(dos_pattern, &dir, &last);
    return scan_dir(
        map, dir, host_dir, [&](const char *name) { return wild_match(last.c_str(), name); }, take);
}

template <typename Take>
bool scan_matches(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                  Take take) {
    return scan_matches_at(map, dos_pattern, host_dir,
                           [&](int, const char *name) { return take(name); });
}

} // namespace

void split_pattern(const std::string &dos_pattern, std::string *dir, std::string *last) {
    size_t cut = dos_pattern.find_last_of("\\/");
    if (cut == std::string::npos)
        cut = (dos_pattern.size() >= 2 && dos_pattern[1] == ':') ? 1 : std::string::npos;
    *dir = cut == std::string::npos ? "." : dos_pattern.substr(0, cut + 1);
    *last = cut == std::string::npos ? dos_pattern : dos_pattern.substr(cut + 1);
}

bool scan_names(const DriveMap &map, const std::string &dos_dir,
                const std::vector<std::string> &lasts, std::string *host_dir,
                const std::function<void(int dir_fd, const char *name, size_t which)> &take) {
    auto matches = [&](size_t which, const char *name) {
        return wild_match(lasts[which].c_str(), name);
    };
    return scan_dir(
        map, dos_dir, host_dir,
        [&](const char *name) {
            for (size_t which = 0; which < lasts.size(); ++which)
                if (matches(which, name))
                    return true;
            return false;
        },
        [&](int fd, const char *name) {
            for (size_t which = 0; which < lasts.size(); ++which)
                if (matches(which, name))
                    take(fd, name, which);
            return true;
        });
}

void sort_names(NameList *names) {
    const char *pool = names->base != nullptr ? names->base : names->pool.c_str();
    std::sort(names->at.begin(), names->at.end(),
              [pool](unsigned a, unsigned b) { return strcmp(pool + a, pool + b) < 0; });
}

long offset_in(const NameList &names, const char *name) {
    size_t lo = 0, hi = names.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int order = strcmp(names[mid], name);
        if (order == 0)
            return long(names.at[mid]);
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool find_names(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                std::vector<std::string> *names) {
    names->clear();
    if (!scan_matches(map, dos_pattern, host_dir, [&](const char *name) {
            names->push_back(name);
            return true;
        }))
        return false;
    std::sort(names->begin(), names->end());
    return true;
}

bool list_names(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                NameList *names) {
    names->clear();
    if (!scan_matches(map, dos_pattern, host_dir, [&](const char *name) {
            names->add(name, strlen(name));
            return true;
        }))
        return false;
    sort_names(names);
    return true;
}

bool find_first(const DriveMap &map, const std::string &dos_pattern) {
    std::string host_dir;
    bool found = false;
    return scan_matches(map, dos_pattern, &host_dir,
                        [&](const char *) {
                            found = true;
                            return false;
                        }) &&
           found;
}

bool find_files(const DriveMap &map, const std::string &dos_pattern,
                std::vector<std::string> *host_paths) {
    std::string host_dir;
    std::vector<std::string> names;
    if (!find_names(map, dos_pattern, &host_dir, &names))
        return false;
    host_paths->clear();
    for (const std::string &name : names)
        host_paths->push_back(join_host(host_dir, {name}));
    return true;
}

namespace {

// A hash of a name without regard to case (FNV-1a of the folded bytes).
unsigned folded_hash(const char *name) {
    unsigned h = 2166136261u;
    for (; *name != '\0'; ++name)
        h = (h ^ (unsigned char)lower(*name)) * 16777619u;
    return h;
}

// A slot of the table holds 0 when free, else a reference to one name:
// with kInBase, the name's offset in base (a name that in_base finds
// there is not copied), else 1 + the offset of its own text in the pool.
// While the directory is read, kPending marks a reference not yet put at
// its place in the table.
const unsigned kInBase = 0x80000000u;
const unsigned kPending = 0x40000000u;

// The name a slot refers to.
const char *name_at(const DirNames &dir, unsigned ref) {
    if (ref & kInBase)
        return dir.base + (ref & ~kInBase);
    return dir.pool.c_str() + (ref - 1);
}

// The first slot of a name's hash in a table of size slots.
size_t first_slot(unsigned hash, size_t size) {
    return size_t((unsigned long long)hash * size >> 32);
}

// How many slots a table of count names takes: three quarters full at most.
size_t slots_for(size_t count) {
    return count + count / 3 + 16;
}

// The fewest bytes that the usual file systems count in a directory's size
// for an entry of a short name (ext4, XFS and tmpfs count more, btrfs
// twice the name's length), so that the size divided by this is rarely
// fewer entries than the directory holds.
const size_t kFewestEntryBytes = 8;

// Makes room for the names of an open directory as its size suggests.
// The room is only reserved, not written, so that a guess above the names
// there costs no memory the process touches; a directory whose size cannot
// be had, or that holds more than it suggests, grows the room as it is
// read.
void reserve_for(int fd, const DirNames &dir) {
    struct statx st;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &st) != 0 || !(st.stx_mask & STATX_SIZE))
        return;
    size_t guess = size_t(st.stx_size / kFewestEntryBytes);
    try {
        dir.slots.reserve(slots_for(guess));
    } catch (const std::exception &) {
        // Too much to reserve: the room grows as the names come instead.
    }
}

// Adds a name as the directory gives it, to be put at its place once all
// are read.
void add_name(const DirNames &dir, const char *name) {
    long offset = dir.in_base ? dir.in_base(name) : -1;
    unsigned ref;
    if (offset >= 0 && (unsigned long)offset < kPending) {
        ref = unsigned(offset) | kInBase;
    } else {
        if (dir.pool.size() + 1 >= kPending)
            throw std::bad_alloc();
        ref = unsigned(dir.pool.size() + 1);
        dir.pool.append(name, strlen(name) + 1);
    }
    dir.slots.push_back(ref | kPending);
}

// Makes the table of the names read, held as the first count slots in the
// order they came: the slots grow to the table's size, and each name is
// put at its place there, in place, so that the table costs no more than
// its own slots.  A name put in the slot of one not yet put takes it, and
// that one is put next.
void make_table(const DirNames &dir, size_t count) {
    std::vector<unsigned> &slots = dir.slots;
    slots.resize(slots_for(count), 0);
    size_t size = slots.size();
    for (size_t i = 0; i < count; ++i) {
        unsigned ref = slots[i];
        if (!(ref & kPending))
            continue; // a name already put here
        slots[i] = 0;
        while (ref != 0) {
            ref &= ~kPending;
            size_t slot = first_slot(folded_hash(name_at(dir, ref)), size);
            while (slots[slot] != 0 && !(slots[slot] & kPending))
                slot = slot + 1 == size ? 0 : slot + 1;
            unsigned waiting = slots[slot];
            slots[slot] = ref;
            ref = waiting;
        }
    }
}

bool is_dot_entry(const char *name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Reads the names of an open directory stream into the table, and closes
// it.  The stream is read once, its names held first as they come, each
// a few bytes and no text where base has it, then made into the table in
// the same slots: a second run's directory of many thousand files costs a
// few bytes a name, not a copy of every name.
bool read_names(DIR *stream, const DirNames &dir) {
    dir.pool.clear();
    dir.slots.clear();
    dir.read = true;
    if (stream == nullptr) {
        dir.slots.assign(slots_for(0), 0);
        return false;
    }
    // Closed however the reading ends, running out of memory too.
    OpenDir open(stream);
    reserve_for(dirfd(stream), dir);
    while (struct dirent *e = readdir(stream))
        if (!is_dot_entry(e->d_name))
            add_name(dir, e->d_name);
    make_table(dir, dir.slots.size());
    return true;
}

// Reads a directory given open, once.
void read_open_dir(const DirNames &dir) {
    int fd = dir.dir_fd < 0 ? -1 : dup(dir.dir_fd);
    DIR *stream = fd < 0 ? nullptr : fdopendir(fd);
    if (fd >= 0 && stream == nullptr)
        close(fd);
    if (stream != nullptr)
        rewinddir(stream); // the copy shares its place with the descriptor
    read_names(stream, dir);
}

// How many components of a directory given open are looked up by their
// exact names before it is read.
const int kExactLookUps = 64;

} // namespace

bool read_dir_names(const std::string &host_dir, DirNames *dir) {
    dir->dir_fd = -1;
    return read_names(opendir(host_dir.c_str()), *dir);
}

bool read_dir_names(int dir_fd, DirNames *dir) {
    dir->dir_fd = dir_fd;
    dir->exact_left = kExactLookUps;
    dir->read = false;
    dir->pool.clear();
    dir->slots.clear();
    return true;
}

unsigned folded_name_hash(const char *name) {
    return folded_hash(name);
}

bool same_name_nocase(const char *a, const char *b) {
    return same_nocase(a, b);
}

std::string find_name(const DirNames &dir, const std::string &component) {
    if (!dir.read && dir.exact_left > 0) {
        --dir.exact_left;
        struct stat st;
        if (fstatat(dir.dir_fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return component;
    }
    if (!dir.read)
        read_open_dir(dir);
    NameChoice choice(component);
    size_t size = dir.slots.size();
    for (size_t slot = first_slot(folded_hash(component.c_str()), size);
         size != 0 && dir.slots[slot] != 0; slot = slot + 1 == size ? 0 : slot + 1)
        choice.offer(name_at(dir, dir.slots[slot]));
    if (dir.more) {
        std::string more = dir.more(component);
        if (!more.empty())
            choice.offer(more.c_str());
    }
    return choice.chosen;
}

} // namespace dos
