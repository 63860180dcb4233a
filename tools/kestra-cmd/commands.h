// The commands kestra-cmd runs: its built-in copy and outside programs.
#ifndef KESTRA_CMD_COMMANDS_H
#define KESTRA_CMD_COMMANDS_H

#include "dospath.h"

#include <string>
#include <vector>

namespace cmd {

// Runs "copy SOURCE [DESTINATION]" with args the words after "copy".
// Returns 0 when every matching file was copied, otherwise 1 after a
// message on standard error.
int run_copy(const dos::DriveMap &map, const std::vector<std::string> &args);

// Runs the program that words[0] names as a DOS path, with the other words
// as its arguments, and returns its exit status; a program that a signal
// ended ends this interpreter by the same signal.  A program that is not found gives "Bad
// command or file name" on standard error and status 127; one found that
// cannot be started (a batch file, no program the system starts, not
// executable) gives its reason on standard error and status 126.  A signal
// that ends this interpreter meanwhile is sent on to the program first.
int run_program(const dos::DriveMap &map, const std::vector<std::string> &words);

// Writes a host path as a DOS path for a message, or as it is when no
// drive holds it.
std::string shown_path(const dos::DriveMap &map, const std::string &host_path);

} // namespace cmd

#endif
