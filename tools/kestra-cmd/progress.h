// How far a copy has come, reported to kestra over the socket it hands
// this interpreter (KESTRA_CMD_PROGRESS=<fd>) when it shows a progress
// line; without that entry nothing is reported.  The records are those of
// the tool's host/posix/progress_line.h.
#ifndef KESTRA_CMD_PROGRESS_H
#define KESTRA_CMD_PROGRESS_H

#include <cstddef>
#include <string>

namespace cmd {
namespace progress {

// done of total files are copied into dest (as the command names it).
// The first report goes once the command has run for a second, the
// others at most ten times a second; a report the socket has no room for
// is left out, so that the copy never waits for the line.
void copied(size_t done, size_t total, const std::string &dest);

// The copy is done: when a report went, waits until kestra has cleared
// its line, so that what this interpreter writes next is on a clean one.
void finished();

} // namespace progress
} // namespace cmd

#endif
