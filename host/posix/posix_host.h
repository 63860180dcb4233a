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

} // namespace posix_host

#endif
