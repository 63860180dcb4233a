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

// ---- What the plan knows of the directories the copies write ---------------
//
// Each directory a copy reads a named file from or writes into is listed
// once, when the plan first looks at it; every file a copy writes is then
// noted, with its source, so that a later copy finds it as the run would
// leave it.  The table is fixed in size: a plan with more files than it
// holds stops showing files, and says so.

#define KNOWN_FILES 65536 // a run of 20,000 files into each database directory fits
#define KNOWN_TEXT_SIZE (4 * 1024 * 1024)
#define KNOWN_DIRS (2 * COPY_COUNT)
#define KNOWN_BUCKETS 4096 // names are found by a hash of their folded letters

struct known_file {
    const char *dir;  // the run_state field that names the directory
    const char *name; // its name there
    const char *from; // the source of the last copy that writes it, or NULL
    unsigned char there_now;
    int next; // the next file of its bucket, in the order they came, or -1
};

static known_file known[KNOWN_FILES];
static size_t known_count;
static int bucket_first[KNOWN_BUCKETS]; // -1 for an empty bucket
static int bucket_last[KNOWN_BUCKETS];
static char known_text[KNOWN_TEXT_SIZE];
static size_t known_text_used;
static const char *known_dirs[KNOWN_DIRS];
static unsigned char known_dir_missing[KNOWN_DIRS]; // no directory stands there now
static int known_dir_count;
static unsigned char known_full;   // the table could not take a file
static unsigned char known_told;   // the plan has said so
static unsigned char printing = 1; // 0 while a run counts its files

static void forget_all(void) {
    known_count = 0;
    for (int i = 0; i < KNOWN_BUCKETS; i++)
        bucket_first[i] = bucket_last[i] = -1;
    known_text_used = 0;
    known_dir_count = 0;
    known_full = 0;
    known_told = 0;
}

static unsigned bucket_of(const char *name) {
    unsigned hash = 5381;
    for (; *name != '\0'; name++)
        hash = hash * 33 + (unsigned char)fold(*name);
    return hash % KNOWN_BUCKETS;
}

// A copy of text in the table's room, or NULL when it is full.
static const char *keep_text(const char *text) {
    size_t len = strlen(text) + 1;
    if (known_text_used + len > sizeof known_text) {
        known_full = 1;
        return NULL;
    }
    char *kept = known_text + known_text_used;
    memcpy(kept, text, len);
    known_text_used += len;
    return kept;
}

static known_file *add_known(const char *dir, const char *name, unsigned char there_now) {
    const char *kept = known_count < KNOWN_FILES ? keep_text(name) : NULL;
    if (kept == NULL) {
        known_full = 1;
        return NULL;
    }
    int index = (int)known_count++;
    known_file *file = &known[index];
    file->dir = dir;
    file->name = kept;
    file->from = NULL;
    file->there_now = there_now;
    file->next = -1;
    unsigned bucket = bucket_of(name);
    if (bucket_last[bucket] < 0)
        bucket_first[bucket] = index;
    else
        known[bucket_last[bucket]].next = index;
    bucket_last[bucket] = index;
    return file;
}

// The file of dir called name, as the host looks a name up: the exact name
// first, then the first without regard to case; NULL when none is known.
static known_file *find_known(const char *dir, const char *name) {
    known_file *folded = NULL;
    for (int i = bucket_first[bucket_of(name)]; i >= 0; i = known[i].next) {
        if (known[i].dir != dir)
            continue;
        if (strcmp(known[i].name, name) == 0)
            return &known[i];
        if (folded == NULL && same_name(known[i].name, name))
            folded = &known[i];
    }
    return folded;
}

// Lists dir into the table the first time the plan looks at it.  Returns
// 1 when no directory stands there now, so that no file does either.
static unsigned char learn_dir(const char *dir) {
    for (int i = 0; i < known_dir_count; i++)
        if (known_dirs[i] == dir)
            return known_dir_missing[i];
    if (known_dir_count == KNOWN_DIRS) {
        known_full = 1;
        return 0;
    }
    unsigned char missing = !host_is_dir(dir);
    known_dir_missing[known_dir_count] = missing;
    known_dirs[known_dir_count++] = dir;
    if (missing)
        return 1;
    char pattern[PLAN_PATH_SIZE];
    join_path(pattern, dir, "*");
    host_found found;
    for (int more = host_find_first_file(pattern, &found); more; more = host_find_next_file(&found))
        if (add_known(dir, found.name, 1) == NULL) {
            host_find_close(&found);
            break;
        }
    return 0;
}

// Notes that a copy writes name into dir from the file from.
static void note_copy(const char *dir, const char *name, const char *from) {
    known_file *file = find_known(dir, name);
    if (file == NULL)
        file = add_known(dir, name, 0);
    if (file != NULL)
        file->from = keep_text(from);
}

// Whether a file called name stands in dir as the next copy starts: there
// now, or written by an earlier copy of the run.  Fills file.  A name the
// host does not list (a hidden file, or a host that lists nothing) is
// answered by the run's own guard for a source, and by the existence test
// for a destination, which a copy replaces.
static unsigned char find_before(const char *dir, const char *name, int look, planned_file *file) {
    unsigned char dir_missing = learn_dir(dir);
    const known_file *kept = find_known(dir, name);
    file->from[0] = '\0';
    if (kept != NULL) {
        copy_name(file->name, kept->name);
        file->there_now = kept->there_now;
        if (kept->from != NULL)
            snprintf(file->from, sizeof file->from, "%s", kept->from);
        return 1;
    }
    copy_name(file->name, name);
    char path[PLAN_PATH_SIZE];
    join_path(path, dir, name);
    if (dir_missing)
        file->there_now = 0;
    else if (look == LOOK_SOURCE)
        file->there_now = host_find_first(path) ? 1 : 0;
    else
        file->there_now = host_exists(path) && !host_is_dir(path);
    return file->there_now;
}

// Whether copy k, whose guard names one file, finds it as it starts;
// from receives its path.
static unsigned char single_source(const run_state *state, int k, char *from) {
    const planned_copy *copy = &state->copies[k];
    planned_file file;
    if (!find_before(copy->source_dir, single_name(copy), LOOK_SOURCE, &file))
        return 0;
    char dir[COMMAND_SIZE];
    dir_part(copy->check_text, dir);
    join_path(from, dir, file.name);
    return 1;
}

// One file line under copy k: what it copies from where, and what it
// finds there; the file is then noted as the copy leaves it.
static void print_file(const run_state *state, int k, const char *from, const char *source_name) {
    const planned_copy *copy = &state->copies[k];
    const char *target = copy->dest_suffix[0] != '\0' ? last_name(copy->dest_suffix) : source_name;
    planned_file file;
    if (!known_full) {
        find_before(copy->dest_dir, target, LOOK_DESTINATION, &file);
        note_copy(copy->dest_dir, file.name, from);
    }
    if (!printing)
        return;
    if (known_full) {
        if (!known_told)
            host_print("  (more files than the plan can follow: no more files are shown)\n");
        known_told = 1;
        return;
    }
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

static void print_command(const char *command) {
    if (!printing)
        return;
    host_print("Would run: ");
    host_print(command);
}

// Copy k, when its guard would match as it starts, with its files.
static void print_copy(const run_state *state, int k) {
    const planned_copy *copy = &state->copies[k];
    if (single_name(copy) != NULL) {
        char from[PLAN_PATH_SIZE];
        if (!single_source(state, k, from))
            return;
        print_command(copy->command);
        print_file(state, k, from, last_name(from));
        return;
    }
    if (!host_find_first(copy->check_text))
        return;
    print_command(copy->command);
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

void count_plan(run_state *state) {
    forget_all();
    printing = 0;
    for (int k = 0; k < COPY_COUNT; k++)
        print_copy(state, k);
    printing = 1;
    const char *dirs[2] = {state->type_db_dir, state->inst_db_dir};
    for (int d = 0; d < 2; d++) {
        state->files_got[d] = 0;
        state->files_replaced[d] = 0;
    }
    for (size_t i = 0; i < known_count; i++)
        for (int d = 0; d < 2; d++)
            if (known[i].dir == dirs[d] && known[i].from != NULL) {
                state->files_got[d]++;
                state->files_replaced[d] += known[i].there_now;
            }
    state->files_counted = !known_full;
}

void print_plan(const run_state *state) {
    forget_all();
    printing = 1;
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
