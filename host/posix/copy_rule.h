// The copy rule: which files a copy command takes and where each lands.
//
// kestra-cmd's copy follows it on the file system as it stands; the POSIX
// host follows it on a view of the file system as the earlier copies of a
// run would leave it, to tell beforehand what a run's copies would write.
// One rule, so that what is planned is what is copied.
#ifndef KESTRA_COPY_RULE_H
#define KESTRA_COPY_RULE_H

#include "dospath.h"

#include <string>
#include <vector>

namespace dos {

// What stands at a host path, links followed.
enum class Entry { none, normal_file, other_file, dir, other };

// What the rule asks of the file system.
class FileView {
  public:
    virtual ~FileView() = default;
    // list_names: the normal files of the pattern's directory that match
    // its last component, in byte order.
    virtual bool find_names(const DriveMap &map, const std::string &pattern, std::string *host_dir,
                            NameList *names) const = 0;
    // to_host: a DOS path resolved to a host path.
    virtual bool to_host(const DriveMap &map, const std::string &dos_path,
                         std::string *host_path) const = 0;
    // What stands at a host path.
    virtual Entry entry(const std::string &host_path) const = 0;
    // Every name in a host directory, as read_dir_names gives them.
    virtual bool read_dir_names(const std::string &host_dir, DirNames *names) const = 0;
    // Enters a directory the files are to be placed in (the destination
    // itself, or the directory of the one file it names) and tells what
    // stands at it.  The copy opens the directory there once, under the
    // rule of whose it may be, and places each file through it; here it
    // is looked at only.  Returns false with the interpreter's message when
    // the files may not be placed there; dos_dest is the destination as
    // given.
    virtual bool enter(const DriveMap &map, const std::string &host_path,
                       const std::string &dos_dest, Entry *there, std::string *message) const {
        (void)map, (void)dos_dest, (void)message;
        *there = entry(host_path);
        return true;
    }
};

// The file system as it stands.
const FileView &real_files();

// The files a source gives: their host directory and their names in it,
// in byte order, the first of each group of case twins only.
struct CopySources {
    std::string host_dir;
    NameList names;
};

// The name each source gets in the destination: its own, or the one the
// destination gives it (a name there that differs only in case, a
// template's, the one file's).
struct TargetNames {
    const NameList *sources = nullptr; // the sources' names, alive as long as this
    std::string pool;                  // the names that differ from the source's
    std::vector<unsigned> at; // offsets into pool, 0 for the source's own; none when all are
    size_t size() const { return sources == nullptr ? 0 : sources->size(); }
    const char *operator[](size_t i) const {
        return at.empty() || at[i] == 0 ? (*sources)[i] : pool.c_str() + at[i];
    }
};

// Where the files of a copy go.
struct CopyPlacement {
    std::string dos_path;      // the destination as given; empty for the current directory
    std::string host_path;     // the directory, or the one file
    bool is_dir = false;       // the files go into host_path
    std::string name_template; // empty unless the last component holds wildcards
    DirNames names;            // of the directory, as it was before the copy
    TargetNames targets;       // the name each source gets there
};

// The directory part of a host path, "." when it has none.
std::string dir_name(const std::string &host_path);

// Whether a DOS path ends in a separator, and so can only name a directory.
bool ends_in_separator(const std::string &dos_path);

// Whether the last component of a DOS path holds a wildcard.
bool has_wildcard(const std::string &dos_path);

// Picks the files a copy's source gives: those a wildcard matches, every
// file in a directory, or the one normal file a plain name resolves to.
// Returns false with the interpreter's message when there is none.
bool pick_sources(const DriveMap &map, const FileView &view, const std::string &source,
                  CopySources *files, std::string *message);

// Resolves the destination (empty for the current directory) and gives
// each source its target name there.  Returns false with the
// interpreter's message when the copy cannot go there.
bool place_files(const DriveMap &map, const FileView &view, const std::string &dest,
                 const CopySources &files, CopyPlacement *placement, std::string *message);

// The names the sources get in a destination: in a directory (is_dir),
// the name there (names, as the directory held them before the copy) that
// each resolves to after the template, when there is one, has given it;
// else the one file of host_path.  Returns false with the interpreter's
// message when the files cannot all go there: several into one file, a
// name the template cannot give, two that land on one file.
bool name_targets(const DriveMap &map, const CopySources &files, const std::string &dos_path,
                  const std::string &host_path, bool is_dir, const std::string &name_template,
                  const DirNames &names, TargetNames *targets, std::string *message);

// Whether name in the directory open as dir_fd (AT_FDCWD: name is a path)
// is an existing file that is read-only: one this process may not write,
// or one without any write bit, which binds even the superuser, as the DOS
// read-only attribute does.  A symbolic link is not: the copy replaces
// the link.  Renaming over a file needs only the directory, so the copy
// asks this first.
bool is_read_only_at(int dir_fd, const char *name);

// The temporary files a copy fills before they take their names are
// named ".kestra-copy-PID-SERIAL": a dot first, so that the rule never
// takes one for a normal file (neither a source nor a planned file of a
// target is ever a dot name), and the id of the process that made it, so
// that a later copy can tell those that an ended copy left behind.
void copy_temporary_name(long pid, unsigned serial, char *buf, size_t size);

// Whether a name has the form of a copy's temporary name; *pid is then the
// id of the process that made it.
bool is_copy_temporary_name(const char *name, long *pid);

// Whether name in the open directory is a temporary file that a copy of
// this user left when it ended without removing it (killed outright, or
// stopped by a crash): a regular file of that name's form, owned by this
// process's user, whose process no longer runs (this one's own are its
// files on their way).  A copy
// removes those of its destination before it replaces files there.
bool is_stray_temporary(int dir_fd, const char *name);

// The host path a source goes to.
std::string target_path(const CopyPlacement &placement, size_t i);

// Joins a host directory and a name.
std::string join_host_name(const std::string &dir, const std::string &name);

// A host path written as a DOS path for a message, or as it is when no
// drive holds it.
std::string shown_dos_path(const DriveMap &map, const std::string &host_path);

} // namespace dos

#endif
