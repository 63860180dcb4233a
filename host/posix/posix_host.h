// What the POSIX host's own files share among themselves.
#ifndef KESTRA_POSIX_HOST_H
#define KESTRA_POSIX_HOST_H

#include "dospath.h"

#include <string>

namespace posix_host {

// The drive map of the process environment table.  Throws std::bad_alloc.
const dos::DriveMap &table_drive_map();

// Resolves a DOS path, leaving the reason when it cannot be.
bool map_dos_path(const char *path, std::string *host_path);

// Lets go of the directories that host_keep_file() holds open, before a
// copy that keeps its replaced files itself runs: kestra-cmd syncs the
// folder then, so nothing here is left to sync.
void let_go_of_kept();

// Lets go of the target that host_hold_target() holds, removing its lock
// file; does nothing when none is held.  Called as the process ends.
void let_go_of_target();

} // namespace posix_host

#endif
