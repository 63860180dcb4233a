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

// Has the interpreter that host_run_command() starts keep the files its
// copy replaces in the DOS directory keep_dir (KESTRA_CMD_KEEP); the
// empty text asks it no more.  Throws std::bad_alloc.
void set_keep_in_copy(const std::string &keep_dir);

// Lets go of the target that host_hold_target() holds, removing its lock
// file; does nothing when none is held.  Called as the process ends.
void let_go_of_target();

} // namespace posix_host

#endif
