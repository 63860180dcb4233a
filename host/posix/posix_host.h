// What the POSIX host's own files share among themselves.
#ifndef KESTRA_POSIX_HOST_H
#define KESTRA_POSIX_HOST_H

#include "dospath.h"

#include <string>

namespace posix_host {

// The drive map of the process environment table.  Throws std::bad_alloc.
const dos::DriveMap &table_drive_map();

// Resolves a DOS path, leaving the reason when it cannot be: an empty
// path, a drive that is not mapped, a working directory on no drive.
bool map_dos_path(const char *path, std::string *host_path);

// Leaves the system's reason for errno err.
void errno_reason(int err);

// The marks of the entry name in the directory open as dir_fd (AT_FDCWD:
// name is a path) that keep it from being changed: FS_IMMUTABLE_FL and
// FS_APPEND_FL of its flags; 0 when they cannot be asked.
int change_marks(int dir_fd, const char *name, bool dir);

// Closes the directory that host_file_in() holds open for its next name:
// a command is about to run, which may change what a name leads to.
void forget_looked_in();

// Lets go of the directories that host_keep_file() holds open, before a
// copy that keeps its replaced files itself runs: kestra-cmd syncs the
// folder then, so nothing here is left to sync.
void let_go_of_kept();

// Lets go of the target that host_hold_target() holds, removing its lock
// file; does nothing when none is held.  Called as the process ends.
void let_go_of_target();

} // namespace posix_host

#endif
