// What the hosts' console code shares beyond host.h.
#ifndef KESTRA_CONSOLE_H
#define KESTRA_CONSOLE_H

// The text written to standard output since its last line feed, as far as
// 255 bytes of it: the question that stands before the cursor, which a
// terminal's line editor shows again when it redraws the answer.
const char *console_line_tail(void);

// Notes that the screen has begun a new line that the program did not
// write (the line feed of an answer typed at a terminal).
void console_new_line(void);

// Notes that standard output was lost before anything was written, with
// the system's error: its descriptor was closed when the program started,
// and the host put the null device in its place.  host_output_lost() then
// tells of it as of any write that failed.
void console_output_lost(int err);

#endif
