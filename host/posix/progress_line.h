// The progress line of a long copy at a terminal: kestra-cmd reports how
// far its copy has come over a socket that the tool hands it, and the tool
// shows the last report on one line of standard error, cleared when the
// copy ends.
//
// The records, each one SOCK_SEQPACKET message from kestra-cmd:
//   "DONE TOTAL DESTINATION"  DONE of TOTAL files copied into DESTINATION
//   "end"                     the copy is done: the tool clears the line
//                             and answers with one byte, so that what the
//                             copy writes after it lands on a clean line
// kestra-cmd decides when a report is due (the first after about a
// second, then at most ten a second); the tool shows each as it comes.
#ifndef KESTRA_PROGRESS_LINE_H
#define KESTRA_PROGRESS_LINE_H

#include <string>

namespace progress {

// The environment entry that names kestra-cmd's end of the socket.
extern const char kEntryName[]; // "KESTRA_CMD_PROGRESS="

// One command's socket, and whether its line stands on the screen.
struct Channel {
    int ours = -1;   // the tool's end, not inherited
    int theirs = -1; // the interpreter's end, inherited; closed once it has started
    bool shown = false;
};

// Whether a line can be shown: standard error is a terminal that can clear
// a line (TERM set and not "dumb").
bool can_show();

// Opens the socket for one command.  Returns false, with nothing open,
// when the system refuses it; the command then runs without a line.
bool open(Channel *channel);

// The entry that hands the interpreter its end of the socket.
std::string entry(const Channel &channel);

// Reads the record waiting on the tool's end and shows it.  Returns false
// at the end of the socket (the interpreter and all that inherited its end
// have ended) or on an error, after which it is read no more.
bool take(Channel *channel);

// Clears the line if it is shown and closes the socket.
void close(Channel *channel);

// The line for one report: "Copying into DESTINATION: DONE of TOTAL files"
// with control characters left out, cut to columns - 1 characters (a UTF-8
// character is not split) so that it never wraps.  Empty for a record that
// is no report.
std::string line_of(const std::string &record, int columns);

} // namespace progress

#endif
