// Search path and environment: what the converter runs inherit.
#include "environment.h"

#include "host.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

// The PATH entry is built whole, never cut: a cut would leave the
// converter a search path whose last directory does not exist.  Its room
// holds more than any single entry a host hands over (131071 characters on
// POSIX) with the own directory put in front; the check stage compares the
// entry and the block with the host's own limits.
#define PATH_ENTRY_SIZE (131072 + DIR_SIZE + 8)

// The table keeps a pointer to every entry it is given, so the texts it
// holds live in static data until the process ends.
static char path_entry[PATH_ENTRY_SIZE];
const char wd_entry[] = "WD=XXXXXXXXXXXXXXXXXXXXXXX";
const char imp_entry[] = "IMP=XXXXXXXXXXXXXXXXXXXXXXX";

// A byte under the case rule: a to z count as A to Z, nothing else folds.
static unsigned char fold(char c) {
    unsigned char b = (unsigned char)c;
    return b >= 'a' && b <= 'z' ? (unsigned char)(b - 32) : b;
}

// Whether needle's first n bytes stand at the start of text, character by
// character: a double-byte character matches only itself, its second byte
// never folded as a letter.
static int matches_at(const char *text, const char *needle, size_t n) {
    for (size_t i = 0; i < n;) {
        size_t len = host_char_bytes(needle + i);
        if (host_char_bytes(text + i) != len)
            return 0;
        if (len == 1 ? fold(text[i]) != fold(needle[i]) : memcmp(text + i, needle + i, len) != 0)
            return 0;
        i += len;
    }
    return 1;
}

const char *find_text_nocase(const char *haystack, const char *needle) {
    size_t n = strlen(needle);
    for (const char *start = haystack; *start != '\0'; start += host_char_bytes(start)) {
        if (matches_at(start, needle, n))
            return start;
    }
    return NULL;
}

const char *form_path_entry(const char *program_dir, unsigned char *too_long) {
    const char *old_value = host_getenv("PATH");
    if (old_value == NULL)
        old_value = "";
    if (find_text_nocase(old_value, program_dir) != NULL)
        return NULL;
    size_t dir_len = strlen(program_dir);
    size_t old_len = strlen(old_value);
    if (5 + dir_len + 1 + old_len >= sizeof path_entry) {
        if (too_long != NULL)
            *too_long = 1;
        return NULL;
    }
    memcpy(path_entry, "PATH=", 5);
    memcpy(path_entry + 5, program_dir, dir_len);
    path_entry[5 + dir_len] = ';';
    memcpy(path_entry + 6 + dir_len, old_value, old_len + 1);
    return path_entry;
}

const char *current_path_entry(void) {
    const char *value = host_getenv("PATH");
    if (value == NULL || 5 + strlen(value) >= sizeof path_entry)
        return NULL;
    memcpy(path_entry, "PATH=", 5);
    memcpy(path_entry + 5, value, strlen(value) + 1);
    return path_entry;
}

// Sets one entry of the converter's environment.  Returns 1, having said
// why, when the table cannot take it: the converter never runs without it.
static unsigned char set_entry(const char *entry) {
    if (host_setenv(entry) == 0)
        return 0;
    host_print("Unable to set the converter's environment.\n");
    char what[64];
    snprintf(what, sizeof what, "cannot set %.*s for the converter: ", (int)strcspn(entry, "="),
             entry);
    report_reason(what, host_reason(), NULL);
    return 1;
}

void prepare_environment(run_state *state) {
    if (state->failed)
        return;
    // The plan's entry, which the check measured: nothing sets PATH in
    // between.
    state->failed = (state->path_entry != NULL && set_entry(state->path_entry)) ||
                    set_entry(wd_entry) || set_entry(imp_entry);
}
