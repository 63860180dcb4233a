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
//
// A copy stands in the plan when its guard would match as the copy starts:
// a file there now, or one that an earlier copy of the run brings, as the
// WDN.DBD that the *.DBD copies bring into a new database directory.
#include "host.h"
#include "run_state.h"

#include <stddef.h>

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
}
