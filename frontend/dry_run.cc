// The dry run: the plan of a run that the check stage passed, printed as
// the driver formed it.  Nothing is created, copied or run.  All it prints
// is the plan's, but for one look at the disk: whether each directory the
// run would create stands already (print_directory, by host_is_dir), as
// the run itself asks when it comes to make it.
//
// The lines, in the run's order, each ending in a line feed:
//   Dry run: nothing is created, copied or run.
//   Replaced files are not kept (--no-keep).          with --no-keep only
//   Would create Wendle project directory: PATH
//   Would create Wendle DB directory: PATH
//   Would run: COPY COMMAND
//     SOURCE -> DESTINATION (new)
//     SOURCE -> DESTINATION (replaces the file there)
//       (kept first as TARGET\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type\NAME)
//     SOURCE -> DESTINATION (replaces the copy of SOURCE)
//   Would set: NAME=value
//   Would run: CONVERTER COMMAND
//   Summary:
//     DB DIRECTORY would get N files: N new, N replacing a file there
//       NUVDB.DBD, the converted database, would be replaced   when it is
//       N replaced files would be kept in TARGET\KESTRA.OLD\YYYYMMDD-HHMMSS\db_type
//       N replaced files would not be kept (--no-keep)          instead, with --no-keep
//     (the same for the other database directory)
// The summary's counts are the ones a run's closing line gives.
//
// A copy stands in the plan when its guard would match as the copy starts:
// a file there now, or one that an earlier copy of the run brings, as the
// WDN.DBD that the *.DBD copies bring into a new database directory.
#include "dry_run.h"

#include "environment.h"
#include "host.h"
#include "keep.h"
#include "plan.h"
#include "run_state.h"

#include <stddef.h>
#include <stdio.h>

// Where a run would keep the file a copy replaces; the run's folder is
// named by the time it starts.
static void print_kept(const run_state *state, const planned_copy *copy,
                       const host_planned_file *file) {
    char kept[KEEP_PATH_SIZE];
    keep_path(state, "YYYYMMDD-HHMMSS", copy->db, dest_name(file), kept);
    host_print("    (kept first as ");
    host_print(kept);
    host_print(")\n");
}

// One file line: what it copies from where, and what it finds there, and
// where the file it replaces would be kept.
static void print_file(const run_state *state, const planned_copy *copy,
                       const host_planned_file *file) {
    host_print("  ");
    host_print(file->source);
    host_print(" -> ");
    host_print(file->dest);
    if (file->replaces >= 0) {
        host_planned_file earlier;
        planned_file(state, (size_t)file->replaces, &earlier);
        host_print(" (replaces the copy of ");
        host_print(earlier.source);
        host_print(")\n");
    } else {
        host_print(file->stands != HOST_STANDS_NOTHING ? " (replaces the file there)\n"
                                                       : " (new)\n");
        if (is_kept(file) && !state->no_keep)
            print_kept(state, copy, file);
    }
}

// Copy k, when the plan says it runs, with its files.
static void print_copy(const run_state *state, int k) {
    const planned_copy *copy = &state->copies[k];
    if (!copy->runs)
        return;
    host_print("Would run: ");
    host_print(copy->command);
    planned_walk walk = {};
    while (for_each_planned_file(state, k, &walk))
        print_file(state, copy, &walk.file);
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

// Where a run would keep the files it replaces in database directory db:
// the run's folder for it.
static void print_kept_count(const run_state *state, int db, unsigned long kept) {
    char line[KEEP_PATH_SIZE + 80];
    const char *files = kept == 1 ? "file" : "files";
    if (state->no_keep) {
        snprintf(line, sizeof line, "    %lu replaced %s would not be kept (--no-keep)\n", kept,
                 files);
    } else {
        char folder[KEEP_PATH_SIZE];
        keep_path(state, "YYYYMMDD-HHMMSS", db, NULL, folder);
        snprintf(line, sizeof line, "    %lu replaced %s would be kept in %s\n", kept, files,
                 folder);
    }
    host_print(line);
}

// The summary of database directory db.
static void print_summary_of(const run_state *state, int db, const plan_count *count) {
    const char *dest_dir = database_dir(state, db);
    char line[DIR_SIZE + 120];
    snprintf(line, sizeof line, "  %s would get %lu file%s: %lu new, %lu replacing a file there\n",
             dest_dir, count->got, count->got == 1 ? "" : "s", count->got - count->replaced,
             count->replaced);
    host_print(line);
    if (count->converted_replaced) {
        host_print("    ");
        host_print(converted_name(state));
        host_print(", the converted database, would be replaced\n");
    }
    if (count->kept > 0)
        print_kept_count(state, db, count->kept);
}

// What the copies would do to each database directory, counted as the
// run's closing line counts it.
static void print_summary(const run_state *state) {
    plan_count counts[2];
    count_files(state, counts);
    host_print("Summary:\n");
    for (int db = 0; db < 2; db++)
        print_summary_of(state, db, &counts[db]);
}

void print_plan(const run_state *state) {
    host_print("Dry run: nothing is created, copied or run.\n");
    if (state->no_keep)
        host_print("Replaced files are not kept (--no-keep).\n");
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
    print_summary(state);
}
