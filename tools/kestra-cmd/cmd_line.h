// The command line of kestra-cmd: words, double quotes and redirections.
#ifndef KESTRA_CMD_LINE_H
#define KESTRA_CMD_LINE_H

#include <string>
#include <vector>

namespace cmd {

// One redirection of a standard stream to a file named as a DOS path.
struct Redirection {
    enum Kind { input, output, append } kind;
    std::string file;
};

// A parsed command: its words (quotes removed) and its redirections in the
// order they were written.
struct CommandLine {
    std::vector<std::string> words;
    std::vector<Redirection> redirections;
};

// Drops the final line feed and carriage return of a command text.
std::string strip_line_end(const std::string &text);

// Splits a command text into words and redirections.  Blanks and tabs
// separate words; double quotes group a word and are removed; "<", ">" and
// ">>" outside quotes redirect to the next word.  Returns false with a
// message in *error when a redirection has no file name.
bool parse_command_line(const std::string &text, CommandLine *out, std::string *error);

// Whether a file name is the null device: NUL in any case, with or without
// a colon, a drive or a directory before it.
bool is_null_device(const std::string &name);

} // namespace cmd

#endif
