// DOS path texts read character by character: a double-byte character's
// second byte may be a backslash's, and is never taken for a separator.
#ifndef KESTRA_PATH_TEXT_H
#define KESTRA_PATH_TEXT_H

// Whether c separates the components of a path: a backslash, or the
// slash that DOS takes for one.
int is_path_separator(char c);

// The last component of path: the text after its last separator, or the
// whole path when it has none.
const char *last_name(const char *path);

#endif
