// Search path and environment: what the converter runs inherit.
#include "host.h"
#include "run_state.h"

#include <string.h>

#define PATH_ENTRY_SIZE 126 // "PATH=" and the value: at most 124 characters
#define PATH_ENTRY_LIMIT 124

// The table keeps a pointer to every entry it is given, so the texts it
// holds live in static data until the process ends.
static char path_entry[PATH_ENTRY_SIZE];
static const char wd_entry[] = "WD=XXXXXXXXXXXXXXXXXXXXXXX";
static const char imp_entry[] = "IMP=XXXXXXXXXXXXXXXXXXXXXXX";

// A byte under the case rule: a to z count as A to Z, nothing else folds.
static unsigned char fold(char c) {
    unsigned char b = (unsigned char)c;
    return b >= 'a' && b <= 'z' ? (unsigned char)(b - 32) : b;
}

// Whether needle's first n characters stand at the start of text.
static int matches_at(const char *text, const char *needle, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '\0' || fold(text[i]) != fold(needle[i]))
            return 0;
    }
    return 1;
}

const char *find_text_nocase(const char *haystack, const char *needle) {
    size_t n = strlen(needle);
    for (const char *start = haystack; *start != '\0'; start++) {
        if (matches_at(start, needle, n))
            return start;
    }
    return NULL;
}

// Appends piece to path_entry, never past its 125th character.
static void append_to_path_entry(const char *piece) {
    size_t used = strlen(path_entry);
    strncat(path_entry, piece, PATH_ENTRY_SIZE - 1 - used);
}

// Builds "PATH=" + program_dir + ";" + the old value, cut to 124 characters.
static void build_path_entry(const char *program_dir, const char *old_value) {
    path_entry[0] = '\0';
    append_to_path_entry("PATH=");
    append_to_path_entry(program_dir);
    append_to_path_entry(";");
    append_to_path_entry(old_value);
    path_entry[PATH_ENTRY_LIMIT] = '\0';
}

void prepare_environment(run_state *state) {
    if (state->failed)
        return;
    const char *old_value = host_getenv("PATH");
    if (old_value == NULL)
        old_value = "";
    if (find_text_nocase(old_value, state->program_dir) == NULL) {
        build_path_entry(state->program_dir, old_value);
        host_setenv(path_entry);
    }
    host_setenv(wd_entry);
    host_setenv(imp_entry);
}
