// The check stage: the whole run looked over before anything is changed.
//
// It forms every command text the run would carry out, once, into the
// plan, and refuses the run when anything it can know now would make the
// run fail part-way: a user would otherwise be left with a target created
// and half seeded, and a message about a command rather than a value.
#include "command.h"
#include "host.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

static const char source_name[] = "Ostrel project directory";
static const char target_name[] = "Wendle project directory";
static const char long_hint[] = "a shorter path, or a drive of its own for a deep directory, fits";

// Refuses the run: the line on standard output has been printed.
static unsigned char refuse(run_state *state) {
    state->failed = 1;
    return 1;
}

// Prints the parts of a one-line refusal; value is a user's text.
static void say(const char *before, const char *value, const char *after) {
    host_print(before);
    if (value != NULL)
        host_print(value);
    host_print(after);
}

static unsigned char check_not_empty(run_state *state, const char *value, const char *name) {
    if (value[0] != '\0')
        return 0;
    host_printf("The %s is empty: an empty path names no directory.\n", name);
    report_reason("give the ", name, " as a path, on the command line or at its question");
    return refuse(state);
}

// A name the system would change names another directory than the
// user's: the source and the target are refused so, before anything else
// is asked of them.
static unsigned char check_names(run_state *state) {
    const char *names[2] = {source_name, target_name};
    const char *paths[2] = {state->source_dir, state->target_dir};
    for (int i = 0; i < 2; i++) {
        if (host_keeps_name(paths[i]))
            continue;
        host_printf("The %s is not a name the system keeps as it is: ", names[i]);
        host_print(paths[i]);
        host_print("\n");
        report_reason(host_reason(), NULL, NULL);
        return refuse(state);
    }
    return 0;
}

static unsigned char check_source(run_state *state) {
    if (host_is_dir(state->source_dir))
        return 0;
    say("The Ostrel project directory does not exist: ", state->source_dir, "\n");
    report_reason(state->source_dir, ": ", host_reason());
    return refuse(state);
}

static unsigned char check_interpreter(run_state *state) {
    if (host_find_interpreter())
        return 0;
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == NULL)
        host_print("The command interpreter is not set: COMSPEC is missing.\n");
    else
        say("The command interpreter that COMSPEC names was not found: ", comspec, "\n");
    if (comspec != NULL && comspec[0] != '\0')
        report_reason(comspec, ": ", host_reason());
    else
        report_reason(host_reason(), NULL, NULL);
    return refuse(state);
}

static unsigned char check_converter(run_state *state) {
    char path[DIR_SIZE + 8];
    snprintf(path, sizeof path, "%sTARVO", state->program_dir);
    int found = host_find_program(path);
    if (found == 1)
        return 0;
    if (found < 0)
        say("The converter TARVO in ", state->program_dir, " cannot be run\n");
    else
        say("The converter TARVO was not found in ", state->program_dir, "\n");
    report_reason(host_reason(), NULL, NULL);
    return refuse(state);
}

// The directory that holds path: the text before its last separator,
// the drive's root for "L:\X", the drive itself for "L:X", "." for "X".
static void parent_of(const char *path, char *parent, size_t size) {
    size_t len = strlen(path);
    size_t drive = len >= 2 && path[1] == ':' ? 2 : 0;
    if (len >= 6 && strncmp(path, "\\\\?\\", 4) == 0 && path[5] == ':')
        drive = 6; // "\\?\L:\X" is whole: its root is "\\?\L:\"
    while (len > drive && (path[len - 1] == '\\' || path[len - 1] == '/'))
        len--; // "F:\X\" is "F:\X"
    size_t cut = len;
    while (cut > drive && path[cut - 1] != '\\' && path[cut - 1] != '/')
        cut--;
    if (cut > drive + 1)
        cut--; // drop the separator, but keep a root's own
    if (cut == 0) {
        snprintf(parent, size, ".");
        return;
    }
    snprintf(parent, size, "%.*s", (int)cut, path);
}

// A directory the run would create, or use, must not be a file.  One that
// another run makes between the two looks counts as a directory.
static unsigned char check_not_file(run_state *state, const char *path, const char *what) {
    if (host_is_dir(path) || !host_exists(path) || host_is_dir(path))
        return 0;
    if (host_is_dangling_link(path)) {
        host_printf("The %s is a link to something that does not exist: ", what);
        host_print(path);
        host_print("\n");
        report_reason(path,
                      ": a link to something that does not exist; remove it or choose "
                      "another directory",
                      NULL);
        return refuse(state);
    }
    host_printf("The %s is a file, not a directory: ", what);
    host_print(path);
    host_print("\n");
    report_reason(path, ": it is a file; move it away or choose another directory", NULL);
    return refuse(state);
}

// A directory the run would write into, or make a directory in, must be
// a place of the user's own: not another user's, and not reached through
// another user's link, which could steer the copies into a place of the
// user's that the link's maker chose.
static unsigned char check_own(run_state *state, const char *path, int scope, const char *what) {
    if (host_is_own_dir(path, scope))
        return 0;
    host_printf("The %s is not a place of the user's own: ", what);
    host_print(host_reason());
    host_print("\n");
    report_reason(host_reason(),
                  "; a run writes only into directories of its own user, reached through links "
                  "of that user or root: choose a directory of your own",
                  NULL);
    return refuse(state);
}

static unsigned char check_target(run_state *state) {
    if (!host_is_dir(state->target_dir)) {
        if (check_own(state, state->target_dir, HOST_OWN_DIR, target_name) ||
            check_not_file(state, state->target_dir, target_name))
            return 1;
        char parent[DIR_SIZE + 2];
        parent_of(state->target_dir, parent, sizeof parent);
        if (!host_is_dir(parent)) {
            say("The directory that is to hold the Wendle project directory does not exist: ",
                parent, "\n");
            report_reason(parent, ": ", host_reason());
            return refuse(state);
        }
        // nothing is inside a directory not yet made
        return check_own(state, parent, HOST_OWN_LINKS,
                         "directory that is to hold the Wendle project directory");
    }
    return check_own(state, state->target_dir, HOST_OWN_DIR, target_name) ||
           check_not_file(state, state->inst_db_dir, "Wendle DB directory") ||
           check_not_file(state, state->type_db_dir, "Wendle DB directory") ||
           check_own(state, state->inst_db_dir, HOST_OWN_DIR, "Wendle DB directory") ||
           check_own(state, state->type_db_dir, HOST_OWN_DIR, "Wendle DB directory");
}

// The value that holds the character the host cannot pass, by its name.
static const char *value_holding(const run_state *state, char bad) {
    const char *names[] = {source_name, "Ostrel revision", target_name, "program directory"};
    const char *values[] = {state->source_dir, state->revision, state->target_dir,
                            state->program_dir};
    for (int i = 0; i < 4; i++)
        if (strchr(values[i], bad) != NULL)
            return names[i];
    return "command";
}

// One command text against what the host can pass and its limit.
static unsigned char check_command(run_state *state, const char *text, unsigned char formed,
                                   char bad) {
    size_t len = strlen(text);
    size_t limit = host_max_command();
    if (formed == COMMAND_UNSAFE) {
        host_printf("The %s holds the character '%c', which cannot be passed to the command "
                    "interpreter.\n",
                    value_holding(state, bad), bad);
        char hint[80];
        snprintf(hint, sizeof hint, "choose a name without '%c'", bad);
        report_reason(hint, NULL, NULL);
        return refuse(state);
    }
    if (formed == COMMAND_OK && len <= limit)
        return 0;
    if (formed == COMMAND_TOO_LONG)
        host_printf("A command would be over %zu characters long, over the limit of %zu: ", len,
                    limit);
    else
        host_printf("A command would be %zu characters long, %zu over the limit of %zu: ", len,
                    len - limit, limit);
    host_write(text, len > 0 && text[len - 1] == '\n' ? len - 1 : len);
    host_print("\n");
    report_reason(long_hint, NULL, NULL);
    return refuse(state);
}

// Every text the run may carry out, against what the host can pass: a
// value's character is refused before any path is looked at.
static unsigned char check_passable(run_state *state) {
    for (int i = 0; i < CONVERTER_RUNS; i++)
        if (state->converter_formed[i] == COMMAND_UNSAFE)
            return check_command(state, state->converter_text[i], COMMAND_UNSAFE,
                                 state->converter_bad[i]);
    for (int i = 0; i < COPY_COUNT; i++)
        if (state->copies[i].formed == COMMAND_UNSAFE)
            return check_command(state, state->copies[i].command, COMMAND_UNSAFE,
                                 state->copies[i].bad);
    return 0;
}

static unsigned char check_commands(run_state *state) {
    for (int i = 0; i < COPY_COUNT; i++) {
        const planned_copy *copy = &state->copies[i];
        if (copy->runs && check_command(state, copy->command, copy->formed, copy->bad))
            return 1;
    }
    for (int i = 0; i < CONVERTER_RUNS; i++)
        if (check_command(state, state->converter_text[i], state->converter_formed[i],
                          state->converter_bad[i]))
            return 1;
    return 0;
}

// Refuses a search path too long for one entry; length is its characters
// with "PATH=", or 0 when it did not fit its room.
static unsigned char refuse_path_entry(run_state *state, size_t length, size_t limit) {
    if (length > 0)
        host_printf("The converter's search path would be %zu characters, %zu over the limit of "
                    "%zu for one environment entry.\n",
                    length, length - limit, limit);
    else
        host_printf("The converter's search path would be too long to hold, over the limit of "
                    "%zu characters for one environment entry.\n",
                    limit);
    report_reason("shorten PATH", NULL, NULL);
    return refuse(state);
}

// The block the converter runs get, after PATH, WD and IMP are set.
static unsigned char check_environment(run_state *state) {
    unsigned char too_long = 0;
    const char *entries[3];
    size_t count = 0;
    const char *path_entry = form_path_entry(state->program_dir, &too_long);
    size_t entry_limit = host_max_env_entry();
    if (too_long)
        return refuse_path_entry(state, 0, entry_limit);
    if (path_entry != NULL) {
        if (strlen(path_entry) > entry_limit)
            return refuse_path_entry(state, strlen(path_entry), entry_limit);
        entries[count++] = path_entry;
    }
    entries[count++] = wd_entry;
    entries[count++] = imp_entry;
    size_t size = host_env_block_size(entries, count);
    size_t limit = host_max_env_block();
    if (size <= limit)
        return 0;
    host_printf("The converter's environment would be %zu bytes, %zu over the limit of %zu.\n",
                size, size - limit, limit);
    report_reason("remove entries the converter does not need from the environment, or "
                  "shorten PATH",
                  NULL, NULL);
    return refuse(state);
}

// The target's volume must have room for every file the copies write, as
// far as the host can tell: it may list nothing, or not know the room.
static unsigned char check_room(run_state *state) {
    unsigned long long need = 0;
    for (size_t k = 0; k < state->files.file_count; k++)
        need += state->files.files[k].blocks;
    if (need == 0)
        return 0;
    char dir[DIR_SIZE + 2];
    if (host_is_dir(state->target_dir))
        snprintf(dir, sizeof dir, "%s", state->target_dir);
    else
        parent_of(state->target_dir, dir, sizeof dir);
    unsigned long long free_bytes = 0;
    if (host_free_space(dir, &free_bytes) != 0 || free_bytes >= need)
        return 0;
    host_printf("The drive of the Wendle project directory has too little free space: the "
                "copies need %llu bytes, %llu are free.\n",
                need, free_bytes);
    report_reason(dir, ": make room on its drive, or choose a target on another drive", NULL);
    return refuse(state);
}

// The host could not form the plan of the copies' files.
static unsigned char check_planned(run_state *state) {
    if (state->files_planned)
        return 0;
    host_print("The files the copies would write could not be looked over.\n");
    report_reason(host_reason(), NULL, NULL);
    return refuse(state);
}

unsigned char check_run(run_state *state) {
    if (state->failed)
        return 1;
    // What is wrong with the values themselves comes first, so that a user
    // who mends what is said is not then told of a value's length.
    return check_not_empty(state, state->source_dir, source_name) ||
           check_not_empty(state, state->target_dir, target_name) || check_names(state) ||
           check_passable(state) || check_source(state) || check_commands(state) ||
           check_environment(state) || check_interpreter(state) || check_converter(state) ||
           check_target(state) || check_planned(state) || check_room(state);
}
