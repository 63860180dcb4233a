// Writing one copied file into place whole or not at all.
#ifndef KESTRA_CMD_FILE_WRITER_H
#define KESTRA_CMD_FILE_WRITER_H

#include <string>
#include <sys/stat.h>

namespace cmd {

// Where one file is copied to: a name in a directory held open for the
// whole copy, so that no path is walked again for each file, and whether
// it is known that nothing is there yet.
struct Target {
    int dir_fd = -1;
    std::string name;
    std::string host_path; // for messages
    bool is_new = false;
};

// The mode a copy is created with from its source's: the permissions less
// the set-user and set-group bits, plus the owner's write bit, so that the
// owner can replace the copy again; the umask applies when it is created.
mode_t copy_mode(mode_t source_mode);

// Writes the rest of the open source file (st is its status) to the
// target: filled as an unnamed file and then linked in, or where the file
// system has none, filled under a temporary name beside the target that a
// hang-up, an interrupt or a termination removes.  Either way the target
// is replaced at once, and a failure leaves it as it was and nothing
// behind.  Returns false with errno set.
bool write_whole(int in, const struct stat &st, const Target &target);

} // namespace cmd

#endif
