// The DOS personality on a POSIX file system: drive letters mapped to host
// directories, DOS paths resolved to host paths, DOS name and wildcard
// rules, and the DOS idea of a normal file.  Shared by the POSIX host,
// kestra-cmd and tarvo, so that all three see the same drives.
//
// Drive map: the environment entry KESTRA_DRIVE_<L> (L is a letter, in
// either case) maps drive L: to an absolute host directory; when both
// cases are set, the upper-case entry is the one used.  Z: is "/" unless
// KESTRA_DRIVE_Z says otherwise.  A drive that is not mapped holds nothing.
#ifndef KESTRA_DOSPATH_H
#define KESTRA_DOSPATH_H

#include "wild_match.h"

#include <functional>
#include <string>
#include <vector>

namespace dos {

// Host root directory of each drive, A: at index 0; empty when unmapped.
// Roots are stored without a trailing slash, except "/" itself.
struct DriveMap {
    std::string root[26];
};

// Builds the map from an environment in envp form (NULL-terminated array
// of "NAME=value").  Values that are not absolute host paths are ignored.
// Each root that exists is resolved with realpath, so build the map once
// and keep it.
DriveMap drive_map_from_env(const char *const *envp);

// The entry of envp ("KESTRA_DRIVE_F=...") whose value the map takes for
// a drive (0 for A:), whether or not the value maps it; NULL when none is
// set.
const char *drive_entry(const char *const *envp, int drive);

// The current drive (0 for A:) and its current directory as a DOS path
// without a drive ("\" for the root): the mapped drive whose root is the
// longest prefix of the host working directory.  Returns -1 when no
// mapped drive holds the working directory.
int current_drive(const DriveMap &map, std::string *dos_dir);

// Resolves a DOS path to a host path.  Backslash and slash both separate.
// A path without a drive is on the current drive ("\X" from its root, "X"
// from the working directory); "L:X" on another drive starts at that
// drive's root, on the current drive at its current directory.  "." and
// ".." are resolved by name and never climb above the drive's root.  Each
// component is looked up exactly first, otherwise the first name in byte
// order that matches without regard to case is taken; a component that
// matches nothing is kept as given, so a new name is created as typed.
// Returns false for the empty path, which names nothing, and when the drive
// is not mapped (or no current drive exists).
bool to_host(const DriveMap &map, const std::string &dos_path, std::string *host_path);

// Writes a host path as a DOS path on the drive whose root is its longest
// prefix, backslash-separated.  Returns false when no mapped drive holds it.
bool to_dos(const DriveMap &map, const std::string &host_path, std::string *dos_path);

// The value of a DOS search path (PATH) in host terms: each ";"-separated
// element that is a DOS path (a drive, or a backslash) becomes its host
// directory, and is left out when its drive is not mapped; an element that
// begins with "/" or is a host search list (holds a ":" anywhere but after
// a drive letter) stays as it is, as does a plain relative name.  Empty
// elements are dropped, and the rest are joined with ":".
std::string host_search_path(const DriveMap &map, const std::string &value);

// wild_match (wild_match.h): the wildcard rule, shared with the fake host.

// Whether the host file is a normal DOS file: a regular file (symbolic
// links followed) that is neither hidden (name begins with a dot, or the
// user.DOSATTRIB attribute has bit 0x02) nor system (bit 0x04).
bool is_normal_file(const std::string &host_path);

// Splits a DOS pattern into its directory and last component, resolves the
// directory, and lists the host paths of the normal files in it whose
// names match the last component, in byte order of their names.  Returns
// false for an empty pattern and when the directory cannot be resolved or
// read; an empty list with true means nothing matched.
bool find_files(const DriveMap &map, const std::string &dos_pattern,
                std::vector<std::string> *host_paths);

// find_files, giving the resolved host directory and the matching names in
// it, in byte order, in place of whole paths.
bool find_names(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                std::vector<std::string> *names);

// The matching names of find_names held compactly: each name and its
// ending zero in one pool, and where each begins, in byte order of the
// names.  A listing of many thousand files then costs little more memory
// than its names.  A list may point into a pool held elsewhere (base), as
// a plan's listing that several copies take their names from.
struct NameList {
    std::string pool;
    std::vector<unsigned> at;   // offsets into pool, or into base when it is set
    const char *base = nullptr; // a pool held elsewhere, alive as long as the list
    size_t size() const { return at.size(); }
    bool empty() const { return at.empty(); }
    const char *operator[](size_t i) const {
        return (base != nullptr ? base : pool.c_str()) + at[i];
    }
    void clear() {
        pool.clear();
        at.clear();
        base = nullptr;
    }
    // Adds a name to the list's own pool (never with base set).
    void add(const char *name, size_t len) {
        at.push_back(unsigned(pool.size()));
        pool.append(name, len);
        pool.push_back('\0');
    }
};

// Sorts the names of a list in byte order.
void sort_names(NameList *names);

// The offset of name in the pool that a list sorted in byte order points
// into (its base, else its own), found by that order; -1 when the list
// does not hold it.
long offset_in(const NameList &names, const char *name);

// find_names into a NameList.
bool list_names(const DriveMap &map, const std::string &dos_pattern, std::string *host_dir,
                NameList *names);

// The directory part of a DOS pattern, with its separator or drive ("."
// when it has none), and its last component, as find_names splits it.
void split_pattern(const std::string &dos_pattern, std::string *dir, std::string *last);

// Resolves a DOS directory (a pattern's directory part, as split_pattern
// gives it) and hands take() the directory, open, and each normal file in
// it whose name matches one of the last components in lasts, once for the
// index of each that it matches, in directory order: the listings of
// find_names for those patterns from one reading of the directory, for a
// caller that asks more of each file relative to the open directory.
// Returns false when the directory cannot be resolved or read.
bool scan_names(const DriveMap &map, const std::string &dos_dir,
                const std::vector<std::string> &lasts, std::string *host_dir,
                const std::function<void(int dir_fd, const char *name, size_t which)> &take);

// Whether at least one normal file matches the DOS pattern, as find_files
// would list it; the scan stops at the first.  False when none matches or
// the directory cannot be resolved or read.
bool find_first(const DriveMap &map, const std::string &dos_pattern);

// The names in one host directory, so that many components can be looked
// up in it as to_host looks them up, without a scan for each: held in a
// hash table on the names without regard to case, never sorted.  Of a
// directory given open, the first few components are looked up by their
// exact names alone, and the directory is read once only at the first
// that is not there exactly or after those few, so that a small copy into
// a big directory does not read it.
struct DirNames {
    int dir_fd = -1;            // the open directory, until it has been read
    mutable int exact_left = 0; // exact look-ups left before it is read
    // Each name that base does not hold, with its ending zero.
    mutable std::string pool;
    // The names by hash: 0 free, else a name's offset in base with the
    // top bit set, or 1 + its offset in pool.
    mutable std::vector<unsigned> slots;
    mutable bool read = false;
    // A pool held elsewhere that many of the names are in (that of the
    // copy's sources, which place_files() hands over), alive as long as
    // the names are looked up: a name that in_base finds there, at the
    // offset it gives, is not copied.  in_base gives -1 for a name that
    // is not there.
    const char *base = nullptr;
    std::function<long(const char *name)> in_base;
    // Names that stand there beside those read (a plan's earlier copies
    // bring them): given a component, the one of them that find_name would
    // take, or empty.
    std::function<std::string(const std::string &component)> more;
};

// Reads every name in the host directory but "." and "..".  Returns false
// when it cannot be read.
bool read_dir_names(const std::string &host_dir, DirNames *dir);

// The names of a directory open for reading, which stays open as long as
// dir is used: read at the first need, as above.  A directory that cannot
// be read then holds no name for the look-ups.
bool read_dir_names(int dir_fd, DirNames *dir);

// A hash of a name without regard to case, as DirNames hashes its names,
// and whether two names are the same without regard to case, as to_host
// compares a component with a directory's names.
unsigned folded_name_hash(const char *name);
bool same_name_nocase(const char *a, const char *b);

// The name in dir that stands for a component as to_host would take it:
// the exact name when present, else the first name in byte order that
// matches without regard to case; empty when none matches.
std::string find_name(const DirNames &dir, const std::string &component);

} // namespace dos

#endif
