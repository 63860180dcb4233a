// The dry run: the plan of a run that the check stage passed, printed from
// the texts the run would hand over and the host's own listings of the
// files they would copy.  Nothing is created, copied or run.
//
// The lines, in the run's order, each ending in a line feed:
//   Dry run: nothing is created, copied or run.
//   Would create Wendle project directory: PATH
//   Would create Wendle DB directory: PATH
//   Would run: COPY COMMAND
//     SOURCE -> DESTINATION (new)
//     SOURCE -> DESTINATION (replaces the file there)
//     SOURCE -> DESTINATION (replaces the copy of SOURCE)
//   Would set: NAME=value
//   Would run: CONVERTER COMMAND
//
// A copy stands in the plan when its guard would match as the copy starts:
// a file there now, or one that an earlier copy of the run brings, as the
// WDN.DBD that the *.DBD copies bring into a new database directory.
#include "host.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

// A directory of the plan joined with a listed name.
#define PLAN_PATH_SIZE (COMMAND_SIZE + HOST_NAME_SIZE)

// How a name is looked for in a directory: as the source of a copy (a
// normal file, as the run's guard finds it) or as its destination (any
// file, which the copy replaces).
#define LOOK_SOURCE 0
#define LOOK_DESTINATION 1

// A file of a directory as it would stand when one copy starts.
struct planned_file {
    char name[HOST_NAME_SIZE]; // its name there, or the name it would get
    char from[PLAN_PATH_SIZE]; // the source of the last earlier copy that writes it, or ""
    unsigned char there_now;   // 1 when the directory holds it now
};

static int is_separator(char c) {
    return c == '\\' || c == '/';
}

static char fold(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Whether two names are the same without regard to the case of a to z.
static int same_name(const char *a, const char *b) {
    while (*a != '\0' && fold(*a) == fold(*b)) {
        a++;
        b++;
    }
    return fold(*a) == fold(*b);
}

static void copy_name(char *field, const char *name) {
    snprintf(field, HOST_NAME_SIZE, "%s", name);
}

// dir and name with one separator between them, none after a separator
// or a drive alone.
static void join_path(char *path, const char *dir, const char *name) {
    size_t len = strlen(dir);
    int bare = len == 0 || is_separator(dir[len - 1]) || dir[len - 1] == ':';
    snprintf(path, PLAN_PATH_SIZE, "%s%s%s", dir, bare ? "" : "\\", name);
}

// The last component of a path or pattern.
static const char *last_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != '\0'; p++)
        if (is_separator(*p) || (p == path + 1 && *p == ':'))
            name = p + 1;
    return name;
}

// The directory piece of a pattern, through its last separator or drive;
// dir holds COMMAND_SIZE bytes.
static void dir_part(const char *pattern, char *dir) {
    size_t len = (size_t)(last_name(pattern) - pattern);
    snprintf(dir, COMMAND_SIZE, "%.*s", (int)len, pattern);
}

// The one name a copy's guard looks for, or NULL when it holds a wildcard.
static const char *single_name(const planned_copy *copy) {
    const char *name = last_name(copy->check_text);
    return strpbrk(name, "*?") == NULL ? name : NULL;
}

// Whether dir holds name now, as the host looks a name up: the exact name
// first, then the first listed without regard to case; found_name
// receives the name it has there.  Where the host lists nothing, the run's
// own guard (for a source) or the existence test (for a destination)
// answers for the name as given.
static unsigned char find_now(const char *dir, const char *name, int look, char *found_name) {
    char path[PLAN_PATH_SIZE];
    join_path(path, dir, "*");
    host_found found;
    unsigned char there = 0;
    for (int more = host_find_first_file(path, &found); more; more = host_find_next_file(&found)) {
        if (strcmp(found.name, name) == 0) {
            copy_name(found_name, found.name);
            host_find_close(&found);
            return 1;
        }
        if (!there && same_name(found.name, name)) {
            copy_name(found_name, found.name);
            there = 1;
        }
    }
    if (there)
        return 1;
    join_path(path, dir, name);
    if (look == LOOK_SOURCE ? !host_find_first(path) : !host_exists(path) || host_is_dir(path))
        return 0;
    copy_name(found_name, name);
    return 1;
}

static unsigned char find_before(const run_state *state, const char *dir, const char *name,
                                 int look, int k, planned_file *file);

// Whether copy k, whose guard names one file, finds it as it starts;
// from receives its path.
static unsigned char single_source(const run_state *state, int k, char *from) {
    const planned_copy *copy = &state->copies[k];
    planned_file file;
    if (!find_before(state, copy->source_dir, single_name(copy), LOOK_SOURCE, k, &file))
        return 0;
    char dir[COMMAND_SIZE];
    dir_part(copy->check_text, dir);
    join_path(from, dir, file.name);
    return 1;
}

// Whether copy k, when it runs, writes a file called name (without regard
// to case) into its destination; brought receives the name it gives a new
// file, from the path of its source.  Neither is touched otherwise.
static unsigned char copy_brings(const run_state *state, int k, const char *name, char *brought,
                                 char *from) {
    const planned_copy *copy = &state->copies[k];
    char source[PLAN_PATH_SIZE];
    if (copy->dest_suffix[0] != '\0') {
        const char *target = last_name(copy->dest_suffix);
        if (!same_name(target, name) || single_name(copy) == NULL ||
            !single_source(state, k, source))
            return 0;
        copy_name(brought, target);
        memcpy(from, source, sizeof source);
        return 1;
    }
    char dir[COMMAND_SIZE];
    dir_part(copy->check_text, dir);
    host_found found;
    for (int more = host_find_first_file(copy->check_text, &found); more;
         more = host_find_next_file(&found)) {
        if (same_name(found.name, name)) {
            copy_name(brought, found.name);
            join_path(from, dir, found.name);
            host_find_close(&found);
            return 1;
        }
    }
    return 0;
}

// Whether a file called name stands in dir when copy k starts: there now,
// or written by an earlier copy of the run into dir.  Fills file.
static unsigned char find_before(const run_state *state, const char *dir, const char *name,
                                 int look, int k, planned_file *file) {
    file->from[0] = '\0';
    file->there_now = find_now(dir, name, look, file->name);
    if (!file->there_now)
        copy_name(file->name, name);
    unsigned char brought_before = 0;
    for (int i = 0; i < k; i++) {
        char brought[HOST_NAME_SIZE];
        if (state->copies[i].dest_dir != dir || !copy_brings(state, i, name, brought, file->from))
            continue;
        if (!file->there_now && !brought_before)
            copy_name(file->name, brought);
        brought_before = 1;
    }
    return file->there_now || brought_before;
}

// One file line under copy k: what it copies from where, and what it finds.
static void print_file(const run_state *state, int k, const char *from, const char *source_name) {
    const planned_copy *copy = &state->copies[k];
    const char *target = copy->dest_suffix[0] != '\0' ? last_name(copy->dest_suffix) : source_name;
    planned_file file;
    find_before(state, copy->dest_dir, target, LOOK_DESTINATION, k, &file);
    char to[PLAN_PATH_SIZE];
    join_path(to, copy->dest_dir, file.name);
    host_print("  ");
    host_print(from);
    host_print(" -> ");
    host_print(to);
    if (file.from[0] != '\0') {
        host_print(" (replaces the copy of ");
        host_print(file.from);
        host_print(")\n");
    } else {
        host_print(file.there_now ? " (replaces the file there)\n" : " (new)\n");
    }
}

// Copy k, when its guard would match as it starts, with its files.
static void print_copy(const run_state *state, int k) {
    const planned_copy *copy = &state->copies[k];
    if (single_name(copy) != NULL) {
        char from[PLAN_PATH_SIZE];
        if (!single_source(state, k, from))
            return;
        host_print("Would run: ");
        host_print(copy->command);
        print_file(state, k, from, last_name(from));
        return;
    }
    if (!host_find_first(copy->check_text))
        return;
    host_print("Would run: ");
    host_print(copy->command);
    char dir[COMMAND_SIZE];
    dir_part(copy->check_text, dir);
    host_found found;
    for (int more = host_find_first_file(copy->check_text, &found); more;
         more = host_find_next_file(&found)) {
        char from[PLAN_PATH_SIZE];
        join_path(from, dir, found.name);
        print_file(state, k, from, found.name);
    }
}

static void print_directory(const char *label, const char *path) {
    if (host_is_dir(path))
        return;
    host_print("Would create ");
    host_print(label);
    host_print(": ");
    host_print(path);
    host_print("\n");
}

static void print_line(const char *what, const char *text) {
    host_print(what);
    host_print(text);
    host_print("\n");
}

void print_plan(const run_state *state) {
    host_print("Dry run: nothing is created, copied or run.\n");
    print_directory("Wendle project directory", state->target_dir);
    print_directory("Wendle DB directory", state->inst_db_dir);
    print_directory("Wendle DB directory", state->type_db_dir);
    for (int k = 0; k < COPY_COUNT; k++)
        print_copy(state, k);
    if (state->path_entry != NULL)
        print_line("Would set: ", state->path_entry);
    print_line("Would set: ", wd_entry);
    print_line("Would set: ", imp_entry);
    for (int i = 0; i < CONVERTER_RUNS; i++) {
        host_print("Would run: ");
        host_print(state->converter_text[i]);
    }
}
