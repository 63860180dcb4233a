// Answers read at a terminal with line editing: the arrow keys, Home, End,
// Delete and Backspace edit the line before it is taken, as a shell's do.
#ifndef KESTRA_TERMINAL_LINE_H
#define KESTRA_TERMINAL_LINE_H

#include <string>

namespace terminal {

// Whether lines can be edited here: the editor needs a character set
// that takes every byte an answer may hold (the user's, or UTF-8 under a
// locale of plain ASCII), and the terminal to draw on.
bool usable();

// Reads one whole line from standard input, a terminal, with the question
// that stands before the cursor shown again as the editor redraws it, on
// standard output when it is that terminal and on the terminal itself when
// it is not.  Fills line with what was typed and its line feed; false at
// the end of input (Ctrl-D on an empty line), whose line it ends on the
// screen, or when the line cannot be read.
bool read_line(std::string *line);

} // namespace terminal

#endif
