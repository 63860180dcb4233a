// The plan of the run, formed once by the driver before anything changes:
// the command texts, the PATH entry, and from the host every file the
// copies would write.
#include "plan.h"

#include "command.h"
#include "environment.h"
#include "host.h"
#include "path_text.h"
#include "run_state.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

// ---- The command texts ----------------------------------------------------

// The redirection that silences the interpreter when verbose is clear.
static const char quiet_redirect[] = "> nul";

// The converter run on each database directory, by its index.
static const char *const converter_formats[CONVERTER_RUNS] = {
    "%sTARVO -p %s %s %s\n", // DB_TYPE
    "%sTARVO -l %s %s %s\n", // DB_INST
};

// Forms the command of converter run db into text (COMMAND_SIZE bytes).
// Returns a COMMAND_ result; *bad receives a character that cannot be
// passed.
static unsigned char form_converter_command(const run_state *state, int db, char *text, char *bad) {
    const char *values[4] = {state->program_dir, state->source_dir, state->revision,
                             database_dir(state, db)};
    *bad = '\0';
    return command_format(text, COMMAND_SIZE, converter_formats[db], values, 4, bad);
}

// Forms the copy command for source + pattern into dest + suffix: with
// plain words it is exactly "copy %s%s %s%s %s\n" of those values and the
// redirection.
static void form_copy(planned_copy *copy, unsigned char verbose) {
    char *command = copy->command;
    unsigned char result = COMMAND_OK;
    copy->bad = '\0';
    command[0] = '\0';
    result |= command_add_text(command, COMMAND_SIZE, "copy ");
    result |= command_add_word(command, COMMAND_SIZE, copy->source_dir, copy->pattern,
                               HOST_WORD_PATH, &copy->bad);
    result |= command_add_text(command, COMMAND_SIZE, " ");
    result |= command_add_word(command, COMMAND_SIZE, copy->dest_dir, copy->dest_suffix,
                               HOST_WORD_PATH, &copy->bad);
    result |= command_add_text(command, COMMAND_SIZE, " ");
    result |= command_add_text(command, COMMAND_SIZE, verbose ? "" : quiet_redirect);
    result |= command_add_text(command, COMMAND_SIZE, "\n");
    copy->formed = (result & COMMAND_TOO_LONG) ? COMMAND_TOO_LONG : result;
}

// One row of the seeding table, with its guard and command formed.
static void plan_copy(run_state *state, planned_copy *copy, const char *source_dir,
                      const char *pattern, int db, const char *dest_suffix) {
    copy->source_dir = source_dir;
    copy->pattern = pattern;
    copy->db = (unsigned char)db;
    copy->dest_dir = database_dir(state, db);
    copy->dest_suffix = dest_suffix;
    copy->source_text[0] = '\0';
    command_add_text(copy->source_text, COMMAND_SIZE, source_dir);
    command_add_text(copy->source_text, COMMAND_SIZE, pattern);
    copy->dest_text[0] = '\0';
    command_add_text(copy->dest_text, COMMAND_SIZE, copy->dest_dir);
    command_add_text(copy->dest_text, COMMAND_SIZE, dest_suffix);
    copy->runs = 0;
    form_copy(copy, state->verbose);
}

// The ten guarded copies of the seeding, in their order, with their
// guards and commands.
static void form_copy_commands(run_state *state) {
    struct row {
        const char *source_dir;
        const char *pattern;
        int db;
        const char *dest_suffix;
    };
    const row rows[COPY_COUNT] = {
        {state->program_dir, "*.DBD", DB_TYPE, ""},
        {state->data_dir, "*.DBD", DB_TYPE, ""},
        {state->type_db_dir, "\\WDN.DBD", DB_TYPE, "\\NUVDB.DBD"},
        {state->program_dir, "*.DBD", DB_INST, ""},
        {state->data_dir, "*.DBD", DB_INST, ""},
        {state->inst_db_dir, "\\WDN.DBD", DB_INST, "\\NUVDB.DBD"},
        {state->program_dir, "*.IMP", DB_TYPE, ""},
        {state->data_dir, "*.IMP", DB_TYPE, ""},
        {state->program_dir, "*.IMP", DB_INST, ""},
        {state->data_dir, "*.IMP", DB_INST, ""},
    };
    for (int i = 0; i < COPY_COUNT; i++)
        plan_copy(state, &state->copies[i], rows[i].source_dir, rows[i].pattern, rows[i].db,
                  rows[i].dest_suffix);
}

// ---- The host's plan of the files ---------------------------------------------

// The host's plan of the ten copies, in the seeding's order, once the
// three directories that the run makes stand.
static void plan_files(run_state *state) {
    host_copy_order orders[COPY_COUNT];
    for (int i = 0; i < COPY_COUNT; i++) {
        orders[i].source = state->copies[i].source_text;
        orders[i].dest = state->copies[i].dest_text;
    }
    const char *made[] = {state->target_dir, state->inst_db_dir, state->type_db_dir};
    state->files_planned = host_plan_copies(orders, COPY_COUNT, made, sizeof made / sizeof made[0],
                                            &state->files) == 0;
    // Kept for the check, which asks other things of the host first.
    snprintf(state->plan_reason, sizeof state->plan_reason, "%s",
             state->files_planned ? "" : host_reason());
    for (int i = 0; i < COPY_COUNT; i++)
        state->copies[i].runs = state->files_planned && state->files.copies[i].runs;
}

// Clearing files_planned makes copy_files() give empty ranges from here on.
void forget_plan(run_state *state) {
    host_plan_free(&state->files);
    state->files_planned = 0;
}

void plan_run(run_state *state) {
    forget_plan(state);
    form_copy_commands(state);
    for (int db = 0; db < CONVERTER_RUNS; db++)
        state->converter_formed[db] =
            form_converter_command(state, db, state->converter_text[db], &state->converter_bad[db]);
    state->path_too_long = 0;
    state->path_entry = form_path_entry(state->program_dir, &state->path_too_long);
    plan_files(state);
}

const char *database_dir(const run_state *state, int db) {
    return db == DB_INST ? state->inst_db_dir : state->type_db_dir;
}

// ---- The planned files ------------------------------------------------------------

void planned_range(const run_state *state, int i, size_t *first, size_t *count) {
    *first = *count = 0;
    if (!state->files_planned)
        return;
    const host_planned_copy *copy = &state->files.copies[i];
    *first = copy->first;
    *count = copy->count;
}

// k counts through the whole plan, not within one copy: callers pass first + i. Nothing here
// checks files_planned or the range.
void planned_file(const run_state *state, size_t k, host_planned_file *file) {
    host_plan_file(&state->files, k, file);
}

int for_each_planned_file(const run_state *state, int i, planned_walk *walk) {
    if (!walk->started) {
        size_t first = 0, count = 0;
        planned_range(state, i, &first, &count);
        walk->started = 1;
        walk->k = first;
        walk->end = first + count;
    } else if (walk->k < walk->end) {
        walk->k++;
    }
    if (walk->k >= walk->end)
        return 0;
    planned_file(state, walk->k, &walk->file);
    return 1;
}

int is_kept(const host_planned_file *file) {
    return file->replaces < 0 && file->stands == HOST_STANDS_FILE;
}

const char *dest_name(const host_planned_file *file) {
    return last_name(file->dest);
}

// ---- What the copies write, counted ---------------------------------------------

const char *converted_name(const run_state *state) {
    for (int i = 0; i < COPY_COUNT; i++) {
        const char *suffix = state->copies[i].dest_suffix;
        if (suffix != NULL && suffix[0] != '\0')
            return suffix[0] == '\\' ? suffix + 1 : suffix;
    }
    return "";
}

// Whether two names are the same to the DOS names of a directory.
static int same_name(const char *a, const char *b) {
    return strlen(a) == strlen(b) && find_text_nocase(a, b) == a;
}

void count_files(const run_state *state, plan_count counts[2]) {
    const char *converted = converted_name(state);
    for (int d = 0; d < 2; d++) {
        counts[d].got = counts[d].replaced = counts[d].kept = 0;
        counts[d].converted_replaced = 0;
    }
    for (int i = 0; i < COPY_COUNT; i++) {
        plan_count *c = &counts[state->copies[i].db];
        planned_walk walk = {};
        while (for_each_planned_file(state, i, &walk)) {
            const host_planned_file *file = &walk.file;
            // A file that replaces an earlier copy's file of this run
            // is counted once, as that first file.
            if (file->replaces >= 0)
                continue;
            c->got++;
            if (file->stands == HOST_STANDS_NOTHING)
                continue;
            c->replaced++;
            c->kept += is_kept(file) ? 1 : 0;
            if (same_name(dest_name(file), converted))
                c->converted_replaced = 1;
        }
    }
}

void count_plan(run_state *state) {
    plan_count counts[2];
    count_files(state, counts);
    for (int d = 0; d < 2; d++) {
        state->files_got[d] = counts[d].got;
        state->files_replaced[d] = counts[d].replaced;
    }
    state->files_counted = state->files_planned;
}
