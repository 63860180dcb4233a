// Console intake: reading one line, and the directory prompt with its rules.
#ifndef KESTRA_PROMPT_H
#define KESTRA_PROMPT_H

#include <stddef.h>

// Empties buffer, then reads one line of standard input into it without its
// line feed; carriage returns are dropped and Ctrl-Z ends the input for the
// rest of the run.  Returns 0, or 1 when the line held more than size - 1
// characters: the rest of it is then read and dropped and buffer is empty.
// Returns READ_INEXACT, buffer empty, for a console line the code page
// could not hold exactly (the host's HOST_INEXACT); that counts over 1.
// Returns READ_ENDED, buffer empty, when the input ended (its end, a
// failed read, Ctrl-Z) before a character of the line was stored.
#define READ_INEXACT 2
#define READ_ENDED 3
unsigned char read_line(char *buffer, size_t size);

// The first control character of value, a byte below 0x20 other than the
// tab, or 0x7F; NULL when it holds none.  No value of a run holds one,
// whether the command line or an answer gave it: such bytes come from a
// terminal's keys, never from a name someone meant.
const char *find_control_char(const char *value);

// Says on standard error that what ("the answer", "the Ostrel revision")
// holds the control character at `at`, a place in value, and where.
void report_control_char(const char *what, const char *value, const char *at);

// Says that an answer was refused as one the code page cannot hold, with
// the host's reason; the question is then asked again.
void refuse_inexact_answer(void);

// Asks for a directory with the given label until an answer names a drive,
// holds no wildcard in its last component and no control character, is one
// the host takes for the DOS path meant (host_check_value) and has at most
// max_length characters (an answer over that is refused as too long, never
// cut).  Returns 0 with the answer in dir (DIR_SIZE bytes), or, dir empty,
// PROMPT_EMPTY when the user left the prompt with an empty line or
// PROMPT_ENDED when the input ended there.
#define PROMPT_EMPTY 1
#define PROMPT_ENDED 2
unsigned char prompt_directory(const char *label, char *dir, size_t max_length);

#endif
