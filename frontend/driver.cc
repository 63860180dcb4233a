// The driver: one straight sequence of steps over one run_state record.
#include "driver.h"

#include "check.h"
#include "converter.h"
#include "dry_run.h"
#include "environment.h"
#include "hold.h"
#include "host.h"
#include "keep.h"
#include "options.h"
#include "path_text.h"
#include "plan.h"
#include "prompt.h"
#include "report.h"
#include "run_state.h"
#include "seed.h"

#include <stdio.h>
#include <string.h>

// Room for any own path the host can give (a POSIX path holds at most
// 4096 bytes); only its drive and directory pieces must fit their fields.
#define OWN_PATH_SIZE 4100

static const char source_label[] = "Ostrel project directory";
static const char target_label[] = "Wendle project directory";
static const char default_revision[] = "300";

static const char dir_too_long[] = "Directory name is too long.\n";
static const char revision_too_long[] = "Revision is too long.\n";
static const char revision_control[] = "Revision cannot include control characters.\n";

// Copies text into a field of size bytes when it fits in max_length
// characters.  Returns 1, leaving the field empty, when it does not.
static unsigned char copy_text(char *field, size_t size, const char *text, size_t max_length) {
    size_t len = strlen(text);
    field[0] = '\0';
    if (len > max_length || len >= size)
        return 1;
    memcpy(field, text, len + 1);
    return 0;
}

// Joins first and second into a field of size bytes.  Returns 1, leaving
// the field empty, when they do not fit.
static unsigned char join_text(char *field, size_t size, const char *first, const char *second) {
    size_t first_len = strlen(first);
    size_t second_len = strlen(second);
    field[0] = '\0';
    if (first_len + second_len >= size)
        return 1;
    memcpy(field, first, first_len);
    memcpy(field + first_len, second, second_len + 1);
    return 0;
}

// Marks the run failed after a message has said why.
static void fail_run(run_state *state) {
    state->failed = 1;
}

// Marks the run ended by the user leaving a directory prompt.
static void leave_run(run_state *state) {
    state->failed = 1;
    state->exit_status = EXIT_LEFT;
}

// The next argument, advancing the index, or NULL when none is left.
static const char *next_argument(int argc, char **argv, int *next) {
    if (*next >= argc)
        return NULL;
    return argv[(*next)++];
}

// Says on standard error how long a value is and how much fits.
static void report_length(const char *name, const char *value, size_t max_length) {
    char why[160];
    snprintf(why, sizeof why, "the %s has %zu characters; at most %zu fit", name, strlen(value),
             max_length);
    report_reason(why, NULL, NULL);
}

// Fills a directory field from the command line, or else by prompting.
static void take_directory(run_state *state, const char *arg, const char *label, char *dir,
                           size_t max_length) {
    if (arg != NULL) {
        if (copy_text(dir, DIR_SIZE, arg, max_length)) {
            host_print(dir_too_long);
            report_length(label, arg, max_length);
            fail_run(state);
        }
        return;
    }
    unsigned char left = prompt_directory(label, dir, max_length);
    if (left == PROMPT_EMPTY)
        report_reason("no ", label, ": an empty answer leaves the run, and nothing was changed");
    else if (left == PROMPT_ENDED)
        report_reason("no ", label,
                      ": the input ended at its question, and nothing was changed; give the "
                      "values on the command line (kestra SOURCE REVISION TARGET)");
    if (left)
        leave_run(state);
}

// Asks for the revision until the answer fits; an empty answer is "300".
static void prompt_revision(run_state *state) {
    for (;;) {
        host_print("Ostrel revision [300]: ");
        unsigned char got = read_line(state->revision, sizeof state->revision);
        const char *control = got == 0 ? find_control_char(state->revision) : NULL;
        if (control != NULL) {
            host_print(revision_control);
            report_control_char("the answer", state->revision, control);
            continue;
        }
        if (got == 0 || got == READ_ENDED)
            break;
        if (got == READ_INEXACT)
            refuse_inexact_answer();
        else
            host_print(revision_too_long);
    }
    if (state->revision[0] == '\0')
        copy_text(state->revision, sizeof state->revision, default_revision, REVISION_SIZE - 1);
}

// Fills the revision from the command line, or else by prompting.
static void take_revision(run_state *state, const char *arg) {
    if (arg == NULL) {
        prompt_revision(state);
    } else if (copy_text(state->revision, sizeof state->revision, arg, REVISION_SIZE - 1)) {
        host_print(revision_too_long);
        report_length("Ostrel revision", arg, REVISION_SIZE - 1);
        fail_run(state);
    }
}

// The database paths; target_dir is short enough for both to fit.
static void form_database_paths(run_state *state) {
    join_text(state->type_db_dir, DIR_SIZE, state->target_dir, "\\db_type");
    join_text(state->inst_db_dir, DIR_SIZE, state->target_dir, "\\db_inst");
}

// Creates one directory where no directory of that name exists,
// announcing it with announcement and the path; what names it in a
// refusal.  A file of that name makes the creation fail, so that the run
// stops before a copy could replace it.  A directory that stands when it
// is to be created, also one that another process made after the check,
// is judged as the check judges an existing one, at this moment: one of
// another user's is refused before anything is made in it.
static void make_directory(run_state *state, const char *announcement, const char *path,
                           const char *what) {
    if (state->failed)
        return;
    if (host_is_dir(path)) {
        check_own_place(state, path, HOST_OWN_DIR, what);
        return;
    }
    host_print(announcement);
    host_print(path);
    host_print("\n");
    if (host_make_dir(path) == 0)
        return;
    char reason[HOST_REASON_SIZE];
    snprintf(reason, sizeof reason, "%s", host_reason());
    if (host_is_dir(path)) {
        check_own_place(state, path, HOST_OWN_DIR, what);
        return;
    }
    host_print("Unable to create directory.\n");
    char where[DIR_SIZE + 20];
    snprintf(where, sizeof where, "cannot create %s: ", path);
    report_reason(where, reason, NULL);
    fail_run(state);
}

// The position just past the last separator in the first len bytes of
// text, or 0 when it has none; read character by character.
static size_t past_last_separator(const char *text, size_t len) {
    size_t past = 0;
    for (size_t i = 0; i < len && text[i] != '\0'; i += host_char_bytes(text + i))
        if (is_path_separator(text[i]))
            past = i + 1;
    return past;
}

// Splits the own path into program_drive and program_subdir and joins them
// into program_dir.  Returns 1 when the directory piece does not fit.
static unsigned char split_own_path(run_state *state, const char *path) {
    size_t drive_len = path[0] != '\0' && path[1] == ':' ? 2 : 0;
    const char *rest = path + drive_len;
    size_t subdir_len = past_last_separator(rest, strlen(rest));
    if (subdir_len >= sizeof state->program_subdir)
        return 1;
    memcpy(state->program_drive, path, drive_len);
    state->program_drive[drive_len] = '\0';
    memcpy(state->program_subdir, rest, subdir_len);
    state->program_subdir[subdir_len] = '\0';
    return join_text(state->program_dir, DIR_SIZE, state->program_drive, state->program_subdir);
}

// data_dir: the DB directory beside program_dir, or inside it when
// program_dir has no directory level above it (a tool in a root directory).
static void form_data_dir(run_state *state) {
    const char *dir = state->program_dir;
    size_t own_len = past_last_separator(dir, strlen(dir));
    size_t parent_len = own_len > 0 ? past_last_separator(dir, own_len - 1) : 0;
    if (parent_len == 0) {
        join_text(state->data_dir, DIR_SIZE, dir, "DB\\");
        return;
    }
    char parent[DIR_SIZE];
    memcpy(parent, dir, parent_len - 1);
    parent[parent_len - 1] = '\0';
    join_text(state->data_dir, DIR_SIZE, parent, "\\DB\\");
}

// program_drive, program_subdir, program_dir and data_dir from the own path.
static void find_own_directory(run_state *state) {
    char path[OWN_PATH_SIZE];
    if (host_program_path(path, sizeof path) != 0) {
        host_print("Unable to find the program's own directory.\n");
        report_reason(host_reason(), NULL, NULL);
        fail_run(state);
        return;
    }
    if (split_own_path(state, path)) {
        host_print("Program directory is too long.\n");
        report_reason(path,
                      ": install the tool in a directory of at most 65 characters after its "
                      "drive, or map a drive to a directory above it",
                      NULL);
        fail_run(state);
        return;
    }
    form_data_dir(state);
}

// The intake: source, revision and target, from the command line first,
// then by prompting, in that order; then the database paths.
static void take_inputs(run_state *state, int argc, char **argv) {
    int next = take_options(state, argc, argv);
    take_directory(state, next_argument(argc, argv, &next), source_label, state->source_dir,
                   DIR_SIZE - 1);
    if (!state->failed)
        take_revision(state, next_argument(argc, argv, &next));
    if (!state->failed)
        take_directory(state, next_argument(argc, argv, &next), target_label, state->target_dir,
                       MAX_TARGET_LENGTH);
    if (!state->failed)
        form_database_paths(state);
}

// The exit status: what a stage said, and never success for a failed run.
static int final_status(const run_state *state) {
    if (state->failed && state->exit_status == EXIT_DONE)
        return EXIT_FAILED;
    return state->exit_status;
}

// "DIR got N files (M replaced a file)" for one database directory.
static void describe_files(char *text, size_t size, const char *dir, unsigned long got,
                           unsigned long replaced) {
    snprintf(text, size, "%s got %lu file%s (%lu replaced a file)", dir, got, got == 1 ? "" : "s",
             replaced);
}

// The closing line of a run that went through, on standard error so that
// standard output keeps its established texts: what the seeding wrote and
// that both converter runs ended well.
static void print_closing_line(const run_state *state) {
    char type_part[DIR_SIZE + 80];
    char inst_part[DIR_SIZE + 80];
    char line[2 * DIR_SIZE + 240];
    if (state->files_counted) {
        describe_files(type_part, sizeof type_part, state->type_db_dir, state->files_got[0],
                       state->files_replaced[0]);
        describe_files(inst_part, sizeof inst_part, state->inst_db_dir, state->files_got[1],
                       state->files_replaced[1]);
        snprintf(line, sizeof line, "kestra: done: %s, %s; both TARVO runs ended with status 0\n",
                 type_part, inst_part);
    } else {
        snprintf(line, sizeof line,
                 "kestra: done: both databases seeded, with more files than can be counted; both "
                 "TARVO runs ended with status 0\n");
    }
    host_print_error(line);
}

// The steps of one run, and its exit status.
static int run_steps(run_state *state, int argc, char **argv) {
    memset(state, 0, sizeof *state);
    if (take_request(argc, argv))
        return EXIT_DONE;
    if (check_usage(state, argc, argv))
        return EXIT_USAGE;
    print_banner();
    take_inputs(state, argc, argv);
    // The own directory is worked out before anything is created, so that
    // a tool that cannot find it leaves the user's disk as it was.
    if (!state->failed)
        find_own_directory(state);
    // The target is this run's alone before it is looked over, so that
    // no other run changes what the plan and the check see.
    hold_target(state);
    // The plan is formed once, here, before anything changes; every stage
    // after reads it.
    if (!state->failed)
        plan_run(state);
    check_run(state);
    if (state->dry_run) {
        if (!state->failed)
            print_plan(state);
        forget_plan(state);
        return final_status(state);
    }
    watch_stop(state);
    make_directory(state, "Creating Wendle project directory: ", state->target_dir, target_label);
    make_directory(state, "Creating Wendle DB directory: ", state->inst_db_dir,
                   "Wendle DB directory");
    make_directory(state, "Creating Wendle DB directory: ", state->type_db_dir,
                   "Wendle DB directory");
    // Counted from the plan, which says what stood there before the run.
    if (!state->failed && !state->quiet)
        count_plan(state);
    if (!state->failed)
        state->failed = seed_databases(state);
    if (!state->failed)
        prepare_environment(state);
    if (!state->failed)
        run_converter(state, DB_TYPE);
    if (!state->failed)
        run_converter(state, DB_INST);
    if (final_status(state) == EXIT_DONE && !state->quiet)
        print_closing_line(state);
    // Where replaced files were kept is said even with --quiet: a set
    // nobody hears of would pile up unseen.
    report_kept(state);
    forget_plan(state);
    return final_status(state);
}

// Output that could not be written makes a run that went through end with
// EXIT_FAILED, and says so where standard error still works.  The run is
// not cut short by it: stopping between copies would leave a half-seeded
// target, so it goes to its end first.
static int output_status(int status) {
    if (!host_output_lost())
        return status;
    report_reason("standard output could not be written: ", host_reason(),
                  "; some of the output is lost");
    return status == EXIT_DONE ? EXIT_FAILED : status;
}

int kestra_run(run_state *state, int argc, char **argv) {
    return output_status(run_steps(state, argc, argv));
}
