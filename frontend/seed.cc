// Database seeding: guarded copies of the installed DBD and IMP files, as
// the plan formed them.
#include "seed.h"

#include "command.h"
#include "host.h"
#include "keep.h"
#include "plan.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>

// Reports a source with nothing to copy; verbose runs only.
static void report_missing(const char *source_text) {
    host_print("'");
    host_print(source_text);
    host_print("' does not exist, not copied\n");
}

// Reports a copy that could not be run or that failed, and why.
static void report_failed(const planned_copy *copy, int result) {
    host_print("'");
    host_print(copy->command);
    host_print("'failed.\n");
    if (copy->formed != COMMAND_OK) {
        report_reason("the copy cannot be handed to the command interpreter", NULL, NULL);
    } else if (result < 0) {
        report_reason("the copy could not be run: ", host_reason(), NULL);
    } else {
        char status[80];
        snprintf(status, sizeof status, "the copy ended with exit status %d", result);
        report_reason(status, "; the command interpreter's message says why", NULL);
    }
}

// Reports a copy that ran and did not bring a file the plan says it writes.
static void report_not_brought(const planned_copy *copy, const host_planned_file *file) {
    host_print("'");
    host_print(copy->command);
    host_print("'failed.\n");
    report_reason("the copy ended with exit status 0 but did not bring ", file->dest, NULL);
}

// Reports a copy that ran and left a file the plan says it writes as it
// was: the file there is the one that stood there before it.
static void report_left(const planned_copy *copy, const host_planned_file *file) {
    host_print("'");
    host_print(copy->command);
    host_print("'failed.\n");
    report_reason("the copy ended with exit status 0 but did not bring ", file->dest,
                  ": the file there is still the one that stood there before it");
}

// Whether a file's identity is known: none is all zero.
static int is_known(const host_file_id *id) {
    return id->volume != 0 || id->file != 0 || id->stamp != 0;
}

static int is_same_file(const host_file_id *a, const host_file_id *b) {
    return a->volume == b->volume && a->file == b->file && a->stamp == b->stamp;
}

// Whether every file the plan says copy i writes stands there as a new
// file, made writable by its owner (it is the run's own): not the one that
// stood there before the copy, which the plan saw there or an earlier copy
// of the run left (a file kept by a link is that one too); reports the
// first that does not, or cannot be made so.  Where a later copy writes
// the same name, the plan is told what this one left.  Its size is not
// held against the plan's: a run beside this one into the same target may
// have converted that file meanwhile, and the interpreter's copy places a
// file whole or fails.
static unsigned char holds_its_files(run_state *state, int i) {
    const planned_copy *copy = &state->copies[i];
    planned_walk walk = {};
    while (for_each_planned_file(state, i, &walk)) {
        const host_planned_file *file = &walk.file;
        host_file_id id;
        if (!host_file_id_in(copy->dest_dir, dest_name(file), &id)) {
            report_not_brought(copy, file);
            return 0;
        }
        if (is_known(&file->was) && is_same_file(&id, &file->was)) {
            report_left(copy, file);
            return 0;
        }
        if (host_own_copy(copy->dest_dir, dest_name(file)) != 0) {
            host_print("Cannot make a copy writable: ");
            host_print(file->dest);
            host_print("\n");
            report_reason(host_reason(), "; a second run could not replace it", NULL);
            return 0;
        }
        host_plan_note_file(&state->files, walk.k, copy->dest_dir, dest_name(file));
    }
    char extra[HOST_PLAN_PATH_SIZE];
    if (host_plan_extra(&state->files, (size_t)i, extra, sizeof extra)) {
        host_print("The copy brought a file the plan leaves out: ");
        host_print(extra);
        host_print("\n");
        report_reason(extra,
                      ": an installed file that is hidden or a system file, which this system's "
                      "copy takes; the run stops before the converter",
                      NULL);
        return 0;
    }
    return 1;
}

unsigned char copy_matching(run_state *state, int i) {
    const planned_copy *copy = &state->copies[i];
    if (!copy->runs) {
        if (state->verbose)
            report_missing(copy->source_text);
        return 0;
    }
    char keep_dir[KEEP_PATH_SIZE];
    if (keep_replaced(state, i, keep_dir))
        return 1;
    // The copy leaves its directory's sync to seed_databases(), and shows
    // how far it has come unless the run is to be quiet.
    host_copy_options options;
    options.keep_dir = keep_dir[0] != '\0' ? keep_dir : NULL;
    options.defer_syncs = 1;
    options.show_progress = !state->quiet;
    if (state->verbose)
        host_print(copy->command);
    int result = copy->formed == COMMAND_OK ? host_run_copy(copy->command, &options) : -1;
    settle_kept(state, i, result == 0);
    if (result != 0) {
        report_failed(copy, result);
        mend_failed_copy(state, i);
        return 1;
    }
    return holds_its_files(state, i) ? 0 : 1;
}

unsigned char seed_databases(run_state *state) {
    if (state->failed)
        return 1;
    // One durable point for all ten copies: each leaves its directory's
    // sync, and the target's volume is synced once after the last.
    for (int i = 0; i < COPY_COUNT && !state->failed; i++)
        state->failed = copy_matching(state, i);
    if (host_sync_volume(state->target_dir) != 0) {
        host_print("Cannot make the copies in ");
        host_print(state->target_dir);
        host_print(" durable.\n");
        report_reason("the copies could not be synced to the disk: ", host_reason(), NULL);
        state->failed = 1;
    }
    return state->failed;
}
