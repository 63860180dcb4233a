// DOS path texts, read character by character.
#include "path_text.h"

#include "host.h"

int is_path_separator(char c) {
    return c == '\\' || c == '/';
}

const char *last_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != '\0'; p += host_char_bytes(p))
        if (is_path_separator(*p))
            name = p + 1;
    return name;
}
