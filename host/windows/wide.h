// Text between the front end's fields, which hold the ANSI code page, and
// the system, which names everything in UTF-16.  Every name and value
// crosses here, exactly or not at all: a look-alike in its place would
// name another file, directory or value.
#ifndef KESTRA_WIDE_H
#define KESTRA_WIDE_H

#include <string>

// The text in the ANSI code page, with no best-fit look-alike and no
// default character: true only when it names exactly the wide one, read
// back.
bool exact_ansi(const std::wstring &wide, std::string *out);

// The text in the ANSI code page with "?" for each character it lacks, so
// that a message can show it.
std::string shown_ansi(const std::wstring &wide);

// Leaves the reason for a value the ANSI code page cannot hold exactly:
// what, the value as shown, the first character it lacks and why.
void inexact_reason(const char *what, const std::wstring &wide);

// The ANSI text as the system names it.  False when it is no text of the
// code page (a byte sequence that names no character), with the system's
// error left as the last one.
bool to_wide(const char *text, std::wstring *out);

// The ANSI text in UTF-16, or "" when it is no text of the code page: a
// path that then names nothing, for the callers that only ask whether
// something is there.
std::wstring wide_or_empty(const char *text);

// Compares two names or paths as the system does, without regard to case,
// in UTF-16: byte by byte, a double-byte character's second byte would fold
// as a letter (code page 932's 0x83 0x41 and 0x83 0x61 are two characters).
// Less than 0, 0 or more than 0, as strcmp.
int compare_nocase(const std::string &a, const std::string &b);

// Whether the path ends in a separator or a drive's colon, so that a name
// joins it with none between; read character by character, as the second
// byte of a double-byte character may be a backslash's.
bool ends_bare(const std::string &path);

// The position just past the last separator of the path, or
// std::string::npos when it has none; read character by character.
size_t past_last_separator(const std::string &path);

#endif
