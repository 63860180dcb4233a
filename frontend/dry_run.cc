// The dry run: the plan of a run that the check stage passed, printed as
// the driver formed it.  Nothing is created, copied or run, and nothing
// is looked at that the plan does not hold.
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
#include "host.h"
#include "run_state.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

// Where a run would keep the file a copy replaces; the run's folder is
// named by the time it starts.
static void print_kept(const run_state *state, const planned_copy *copy,
                       const host_planned_file *file) {
    char kept[KEEP_PATH_SIZE];
    keep_file_path(state, copy->dest_dir, kept_name(file), "YYYYMMDD-HHMMSS", kept);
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
    size_t first = 0, count = 0;
    copy_files(state, k, &first, &count);
    for (size_t i = 0; i < count; i++) {
        host_planned_file file;
        planned_file(state, first + i, &file);
        print_file(state, copy, &file);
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

// Where a run would keep the files it replaces in the database directory
// dest_dir: the run's folder for it.
static void print_kept_count(const run_state *state, const char *dest_dir, unsigned long kept) {
    char line[KEEP_PATH_SIZE + 80];
    const char *files = kept == 1 ? "file" : "files";
    if (state->no_keep) {
        snprintf(line, sizeof line, "    %lu replaced %s would not be kept (--no-keep)\n", kept,
                 files);
    } else {
        char folder[KEEP_PATH_SIZE];
        keep_file_path(state, dest_dir, "", "YYYYMMDD-HHMMSS", folder);
        size_t len = strlen(folder);
        if (len > 0 && folder[len - 1] == '\\')
            folder[len - 1] = '\0';
        snprintf(line, sizeof line, "    %lu replaced %s would be kept in %s\n", kept, files,
                 folder);
    }
    host_print(line);
}

// The summary of one database directory.
static void print_summary_of(const run_state *state, const char *dest_dir,
                             const plan_count *count) {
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
        print_kept_count(state, dest_dir, count->kept);
}

// What the copies would do to each database directory, counted as the
// run's closing line counts it.
static void print_summary(const run_state *state) {
    plan_count counts[2];
    count_files(state, counts);
    host_print("Summary:\n");
    print_summary_of(state, state->type_db_dir, &counts[0]);
    print_summary_of(state, state->inst_db_dir, &counts[1]);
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
