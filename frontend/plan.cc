// The plan of the run, formed once by the driver before anything changes:
// the command texts, and from the host every file the copies would write.
#include "command.h"
#include "host.h"
#include "run_state.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

// The host's plan of the ten copies, in the seeding's order, once the
// three directories that the run makes stand.
static void plan_files(run_state *state) {
    host_copy_order orders[COPY_COUNT];
    for (int i = 0; i < COPY_COUNT; i++) {
        orders[i].source = state->copies[i].check_text;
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

void forget_plan(run_state *state) {
    host_plan_free(&state->files);
    state->files_planned = 0;
}

void plan_run(run_state *state) {
    forget_plan(state);
    plan_copies(state);
    const char *formats[CONVERTER_RUNS] = {converter_type_format, converter_instance_format};
    const char *db_dirs[CONVERTER_RUNS] = {state->type_db_dir, state->inst_db_dir};
    for (int i = 0; i < CONVERTER_RUNS; i++)
        state->converter_formed[i] = form_converter_command(
            state, formats[i], db_dirs[i], state->converter_text[i], &state->converter_bad[i]);
    state->path_entry = form_path_entry(state->program_dir, NULL);
    plan_files(state);
    state->planned = 1;
}

void copy_files(const run_state *state, int i, size_t *first, size_t *count) {
    *first = *count = 0;
    if (!state->files_planned)
        return;
    const host_planned_copy *copy = &state->files.copies[i];
    *first = copy->first;
    *count = copy->count;
}

void planned_file(const run_state *state, size_t k, host_planned_file *file) {
    host_plan_file(&state->files, k, file);
}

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
    const char *dirs[2] = {state->type_db_dir, state->inst_db_dir};
    const char *converted = converted_name(state);
    for (int d = 0; d < 2; d++) {
        counts[d].got = counts[d].replaced = counts[d].kept = 0;
        counts[d].converted_replaced = 0;
    }
    for (int i = 0; i < COPY_COUNT; i++) {
        size_t first = 0, count = 0;
        copy_files(state, i, &first, &count);
        for (int d = 0; d < 2; d++)
            for (size_t k = 0; state->copies[i].dest_dir == dirs[d] && k < count; k++) {
                host_planned_file file;
                planned_file(state, first + k, &file);
                // A file that replaces an earlier copy's file of this run
                // is counted once, as that first file.
                if (file.replaces >= 0)
                    continue;
                plan_count *c = &counts[d];
                c->got++;
                if (file.stands == HOST_STANDS_NOTHING)
                    continue;
                c->replaced++;
                c->kept += is_kept(&file) ? 1 : 0;
                if (same_name(kept_name(&file), converted))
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
