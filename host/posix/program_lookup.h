// How the interpreter finds the program a command names: one rule, which
// kestra-cmd follows when it runs a program and the POSIX host when the
// check asks beforehand whether the run would find it.
#ifndef KESTRA_PROGRAM_LOOKUP_H
#define KESTRA_PROGRAM_LOOKUP_H

#include "dospath.h"

#include <string>

namespace dos {

// The extensions tried after the name as given, in order.
extern const char *const kProgramSuffixes[3];

// Finds the program file a DOS name stands for: the name as given, then
// with .COM, .EXE and .BAT, each resolved as any path is; the first that
// is a regular file (links followed) is the one, whether or not it can be
// run.  Returns false when none is.
bool find_program_file(const DriveMap &map, const std::string &name, std::string *host_path);

// Whether a program file found so is a batch file, which is not run.
bool is_batch_file(const std::string &host_path);

} // namespace dos

#endif
