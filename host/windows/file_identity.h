// The identity of a file on Windows, as host_file_id holds it.
#ifndef KESTRA_FILE_IDENTITY_H
#define KESTRA_FILE_IDENTITY_H

#include "host.h"

// Fills *id with the identity of the file that path (in the ANSI code
// page) leads to: the volume's serial number, the file ID and a mark of
// its last change, made of its change time, write time and size.
// Returns true, or false with the system's error (a path that is no text
// of the code page included).
bool file_identity(const char *path, host_file_id *id);

#endif
