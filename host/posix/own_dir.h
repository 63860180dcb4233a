// Whose the directories are that a run writes into.  A copy writes only
// into a directory of the user it runs as (or of root), reached through
// symbolic links of that user or root alone, so that another user cannot
// steer the files into a place of the victim's by a link planted in a
// shared directory.  The POSIX host's check and kestra-cmd's copy both
// take the rule from here, so that what the check approves is what the
// copy does.
#ifndef KESTRA_OWN_DIR_H
#define KESTRA_OWN_DIR_H

#include <string>
#include <sys/types.h>

namespace own {

// What the rule found wrong with a place.
enum class Fault {
    none,            // the directory may be written into
    others_dir,      // the directory belongs to another user
    others_link,     // a symbolic link on the way was made by another user
    link_unwritable, // the directory is a link into one its owner could not write
    failed,          // the walk itself failed: err says why
};

// What open_dir found: the fault, and where there is one the entry at
// fault (its host path) and its owner.
struct Check {
    Fault fault = Fault::none;
    std::string place;
    uid_t owner = 0;
    int err = 0;
};

// What open_dir looks at.
enum class Scope {
    dir,   // every link on the way, and the owner of the directory itself
    links, // every link on the way alone: the parent of a directory to be made
};

// Opens the directory at an absolute host path, walking it component by
// component without letting the system follow any link: each symbolic
// link met on the way, the last component included, must belong to the
// user this process runs as (its effective id) or to root, and is then
// followed by its text.  A link in the last component must point into a
// directory its owner can write.  With Scope::dir the directory reached
// must belong to this user or to root.  Gives the descriptor, opened with
// flags (O_PATH or O_RDONLY) and O_DIRECTORY, or -1 with *check saying
// why; a place that is not there gives Fault::failed with ENOENT.
int open_dir(const std::string &host_path, int flags, Scope scope, Check *check);

// The owner as a user reads it: "NAME (uid N)", or "uid N" for an id
// that names no user.
std::string owner_name(uid_t uid);

// One line on what is wrong, for a fault other than failed: "PLACE
// belongs to another user, OWNER", and the like; place is the path to
// show for the entry at fault.
std::string describe(const Check &check, const std::string &place);

} // namespace own

#endif
