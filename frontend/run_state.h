// The record of one migration run, and the stages that work on it.
//
// The driver owns one run_state from start to exit and calls every stage
// itself, in a fixed order.  A stage reads what it needs from the record
// and reports failure through `failed`, which only ever goes from 0 to 1;
// once it is set every later step is skipped.  A stage sets `failed` and
// nothing else; the exit status follows from it (EXIT_FAILED), except
// where the user left a prompt (EXIT_LEFT) or a converter ended badly
// without stopping the run (EXIT_FAILED with `failed` clear).
//
// Before anything is changed, the driver forms the plan of the run once
// (plan_run): every command text it would carry out (`copies` and
// `converter_text`) and, from the host, every file each copy would write
// (`files`).  The check stage judges that plan and refuses the run when
// anything it can know beforehand would make it fail; the dry run prints
// it; the stages carry it out and hold each copy's outcome against it.
//
// Texts are zero-terminated byte strings in fixed-size fields: a field of
// N bytes holds at most N - 1 characters.  Directory texts are DOS paths
// with backslash separators.
#ifndef KESTRA_RUN_STATE_H
#define KESTRA_RUN_STATE_H

#include "report.h"

#include "host.h"

#include <stddef.h>

#define DIR_SIZE 80          // a directory text: at most 79 characters
#define REVISION_SIZE 10     // the revision: at most 9 characters
#define DRIVE_SIZE 3         // "C:" and its zero
#define SUBDIR_SIZE 66       // the own directory piece: at most 65 characters
#define MAX_TARGET_LENGTH 71 // the database paths add 8 characters to it
#define COMMAND_SIZE 1024    // holds any command the stages form, quoted or escaped
#define COPY_COUNT 10        // the guarded copies that seed the databases
#define CONVERTER_RUNS 2     // "-p" for the type database, "-l" for the instance one

// Exit statuses of the tool.
#define EXIT_DONE 0   // the run went through
#define EXIT_FAILED 1 // a step failed; a message said so
#define EXIT_LEFT 2   // the user left a directory prompt
#define EXIT_USAGE 2  // the command line was wrong; nothing was done

// One guarded copy of the seeding, as the plan holds it.
struct planned_copy {
    const char *source_dir; // these four point into the run_state
    const char *pattern;
    const char *dest_dir;
    const char *dest_suffix;
    char check_text[COMMAND_SIZE]; // source_dir + pattern: the guard's pattern
    char dest_text[COMMAND_SIZE];  // dest_dir + dest_suffix: where the copy writes
    char command[COMMAND_SIZE];    // the copy command, line feed included
    unsigned char formed;          // COMMAND_OK, COMMAND_UNSAFE or COMMAND_TOO_LONG
    char bad;                      // with COMMAND_UNSAFE: the character at fault
    unsigned char runs;            // 1 when its guard would match as it starts: it runs
};

struct run_state {
    unsigned char verbose;     // 1 for "-d" or "--verbose" before the values
    unsigned char dry_run;     // 1 for "-n" before the values: print the plan, change nothing
    unsigned char quiet;       // 1 for "--quiet": no closing line after a run that went through
    unsigned char no_keep;     // 1 for "--no-keep": keep no copy of a file a copy replaces
    unsigned char failed;      // 1 once any step has failed
    unsigned char exit_status; // EXIT_DONE, EXIT_FAILED or EXIT_LEFT
    char source_dir[DIR_SIZE];
    char revision[REVISION_SIZE];
    char target_dir[DIR_SIZE];
    char type_db_dir[DIR_SIZE]; // target_dir + "\db_type"
    char inst_db_dir[DIR_SIZE]; // target_dir + "\db_inst"
    char program_drive[DRIVE_SIZE];
    char program_subdir[SUBDIR_SIZE];
    char program_dir[DIR_SIZE];      // drive + subdir; ends with a backslash
    char data_dir[DIR_SIZE];         // the DB directory beside program_dir
    char command_text[COMMAND_SIZE]; // the converter run's text, copied from the plan

    // The plan, formed once by the driver before anything changes.
    unsigned char planned;              // the texts are formed
    unsigned char files_planned;        // `files` holds the host's plan of the copies' files
    char plan_reason[HOST_REASON_SIZE]; // why the host could not form it, when it could not
    planned_copy copies[COPY_COUNT];
    char converter_text[CONVERTER_RUNS][COMMAND_SIZE];
    unsigned char converter_formed[CONVERTER_RUNS];
    char converter_bad[CONVERTER_RUNS];
    const char *path_entry; // the PATH entry to set, or NULL to leave PATH as it is
    host_plan files;        // every file each copy writes; copies[i] is files.copies[i]

    // What the seeding writes, counted from the plan before it starts, for
    // the closing line: db_type first, then db_inst.
    unsigned char files_counted;     // 1 when the counts are whole
    unsigned long files_got[2];      // the files each database directory gets
    unsigned long files_replaced[2]; // how many of them replace a file there

    // The files this run replaced, kept in TARGET\KESTRA.OLD\<run>: the
    // folder is made at the first file kept.
    char keep_run[DIR_SIZE];    // "KESTRA.OLD\<run>", or "" while nothing is kept
    unsigned char keep_made[2]; // its db_type and db_inst folders made
    unsigned long kept_count;   // the files kept so far
    unsigned char keep_in_copy; // 1 while the copy about to run keeps them itself
    int keep_copy;              // with keep_in_copy: which copy that is
};

// The banner's values, in static data behind a fixed marker.
struct version_record {
    char marker[8]; // seven bytes and a zero; nothing reads it
    unsigned char major;
    unsigned char minor;
    unsigned char sub_minor;
    unsigned char build;
    const char *notice;
};

extern const version_record kestra_version;

// ---- Driver -----------------------------------------------------------

// Runs one migration with the given argument list (argv[0] is the program)
// and returns the exit status.  The program's entry passes it to host_exit.
// A run whose standard output could not be written ends with EXIT_FAILED
// where it would have ended with EXIT_DONE.
int kestra_run(run_state *state, int argc, char **argv);

// ---- Console intake -----------------------------------------------------

// Empties buffer, then reads one line of standard input into it without its
// line feed; carriage returns are dropped and Ctrl-Z ends the input for the
// rest of the run.  Returns 0, or 1 when the line held more than size - 1
// characters: the rest of it is then read and dropped and buffer is empty.
// Returns READ_INEXACT, buffer empty, for a console line the code page
// could not hold exactly (the host's HOST_INEXACT); that counts over 1.
// Returns READ_ENDED, buffer empty, when the input ended (its end, a
// failed read, Ctrl-Z) before a character of the line was stored.
#define READ_INEXACT 2
#define READ_ENDED 3
unsigned char read_line(char *buffer, size_t size);

// The first control character of value, a byte below 0x20 other than the
// tab, or 0x7F; NULL when it holds none.  No value of a run holds one,
// whether the command line or an answer gave it: such bytes come from a
// terminal's keys, never from a name someone meant.
const char *find_control_char(const char *value);

// Says on standard error that what ("the answer", "the Ostrel revision")
// holds the control character at `at`, a place in value, and where.
void report_control_char(const char *what, const char *value, const char *at);

// Says that an answer was refused as one the code page cannot hold, with
// the host's reason; the question is then asked again.
void refuse_inexact_answer(void);

// Asks for a directory with the given label until an answer names a drive,
// holds no wildcard in its last component and no control character, is one
// the host takes for the DOS path meant (host_check_value) and has at most
// max_length characters (an answer over that is refused as too long, never
// cut).  Returns 0 with the answer in dir (DIR_SIZE bytes), or, dir empty,
// PROMPT_EMPTY when the user left the prompt with an empty line or
// PROMPT_ENDED when the input ended there.
#define PROMPT_EMPTY 1
#define PROMPT_ENDED 2
unsigned char prompt_directory(const char *label, char *dir, size_t max_length);

// ---- One run into a target ---------------------------------------------------

// Takes the target for this run alone, from before the plan and the check
// to the run's end (the dry run's too).  A target that another run holds
// is refused at once, with a line saying that another run is working
// there, and nothing is changed.  Sets `failed` on a refusal and returns
// what it holds.
unsigned char hold_target(run_state *state);

// From here to the run's end, a signal that ends the run says first what
// it kept, as a failed run does (report_kept()), also with --quiet: the
// driver calls it before the run changes anything.
void watch_stop(run_state *state);

// ---- Check and plan ---------------------------------------------------------

// The ten guarded copies of the seeding, with their guards and commands.
void plan_copies(run_state *state);

// Forms the plan in state: the ten copies with their guards and commands,
// both converter commands, the PATH entry, and the host's plan of every
// file the copies write, which also says which copies run.  Needs the
// intake's values and the own directory.  Called once, by the driver;
// a plan formed before is given back first.
void plan_run(run_state *state);

// Gives back the host's plan of the files.
void forget_plan(run_state *state);

// The files copy i would write: files *first up to *first + *count - 1.
void copy_files(const run_state *state, int i, size_t *first, size_t *count);

// Fills *file with file k of the host's plan.
void planned_file(const run_state *state, size_t k, host_planned_file *file);

// Checks, before anything is changed, everything that would make the run
// fail and can be known now: empty values, the source directory, the
// interpreter, the converter, the target's place, each command the run
// would carry out against the host's limits and what it can pass, the
// environment the copies and the converter runs will get, and every file
// of the plan: what stands where it lands, and the room it takes.  Judges
// the plan that plan_run() formed.
// A refusal prints one line on standard output and the reason on standard
// error, and sets `failed`.  Returns what `failed` holds afterwards.
unsigned char check_run(run_state *state);

// Refuses the run, as the check does, when the directory at path is not
// a place of the user's own as host_is_own_dir() judges it with scope;
// what names the directory in the message.  The driver asks it again of a
// directory that stands when it is to create it, so that one another user
// made after the check is refused alike.  Returns what `failed` holds.
unsigned char check_own_place(run_state *state, const char *path, int scope, const char *what);

// ---- Dry run ----------------------------------------------------------------

// Prints the plan of a run that check_run() passed: the directories it
// would create, each copy it would run with every file that copy would
// write (new, or replacing which file), the environment entries it would
// set, and both converter commands; then a summary of each database
// directory: its files new and replacing a file (the converted database
// named when it is one), and where the replaced files would be kept, by
// the counts of count_files(), which the run's closing line gives too.
// Only looks: creates, copies and runs nothing.
void print_plan(const run_state *state);

// What the seeding would write into one database directory, counted from
// the plan: the one count behind the dry run's summary and the run's
// closing line.
struct plan_count {
    unsigned long got;                // the files the directory gets
    unsigned long replaced;           // how many of them replace a file there now
    unsigned long kept;               // how many of those a run keeps (is_kept), --no-keep aside
    unsigned char converted_replaced; // 1 when the converted database is among the replaced
};

// Counts the plan of db_type into counts[0] and of db_inst into counts[1].
// Prints nothing.
void count_files(const run_state *state, plan_count counts[2]);

// The converted database's name, NUVDB.DBD: the file the seeding's last
// DBD copy into each database directory writes.
const char *converted_name(const run_state *state);

// Counts, from the plan the dry run prints, the files the seeding would
// write into each database directory and how many of them replace a file
// there now, into files_got and files_replaced (by count_files).  Prints
// nothing.
void count_plan(run_state *state);

// ---- Database seeding -----------------------------------------------------

// Runs planned copy i through the command interpreter when the plan says
// it runs, after keeping the files it replaces (unless `no_keep`), then
// checks that every file the plan says it writes is there, a new file at
// each name, not the one that stood there before the copy.  Returns 1 when
// a file could not be kept, or the copy could not be run, failed, or did
// not bring its files; 0 otherwise.
unsigned char copy_matching(run_state *state, int i);

// The ten guarded copies that seed both database directories.  Returns
// what `failed` holds afterwards.
unsigned char seed_databases(run_state *state);

// ---- Keeping what a run replaces -------------------------------------------

// A path of the kept folder or of a file in it: the target, the folder, a name.
#define KEEP_PATH_SIZE (2 * DIR_SIZE + HOST_NAME_SIZE)

// Whether a planned file replaces a file that stands there before the
// run, which the run then keeps; a file this run wrote itself is not one.
int is_kept(const host_planned_file *file);

// The name of the file a planned file replaces, in its directory.
const char *kept_name(const host_planned_file *file);

// Keeps, before copy k runs, every file it would replace (unless
// `no_keep`), making the run's folder at the first.  Fills keep_dir
// (KEEP_PATH_SIZE bytes) with the folder that the copy itself keeps the
// rest in, for its options, or the empty text when it keeps none.  Sets
// `failed` when a file cannot be kept, so that the copy does not replace
// it.  Returns what `failed` holds afterwards.
unsigned char keep_replaced(run_state *state, int k, char *keep_dir);

// After copy k has run (ran is 1 when it ended with status 0): where the
// copy itself kept the files it replaced, counts them.
void settle_kept(run_state *state, int k, int ran);

// After copy k failed: puts back, where the host's copy leaves a file
// partly written, what stood there (the kept file), so that no database
// file is left half written.  Nothing is done with `no_keep`.
void mend_failed_copy(run_state *state, int k);

// The run's folder, TARGET\KESTRA.OLD\<run>, into path (KEEP_PATH_SIZE bytes).
void keep_folder_path(const run_state *state, char *path);

// The folder that holds every run's kept set, TARGET\KESTRA.OLD, into path
// (KEEP_PATH_SIZE bytes).
void keep_root_path(const run_state *state, char *path);

// A run's folder name as long as one can be, for measuring the paths of
// the files it keeps before it has its name.
extern const char keep_run_longest[];

// Where the file name of dest_dir goes in the folder of run, into path
// (KEEP_PATH_SIZE bytes).
void keep_file_path(const run_state *state, const char *dest_dir, const char *name, const char *run,
                    char *path);

// Says on standard error how many files the run kept and where, when it
// kept any: at the end of the run, whether it went through or stopped.
void report_kept(const run_state *state);

// ---- Environment --------------------------------------------------------

// The first occurrence of needle in haystack, letters a to z compared
// without regard to case; NULL when there is none.
const char *find_text_nocase(const char *haystack, const char *needle);

// The whole PATH entry that puts program_dir in front of the search path,
// "PATH=" + program_dir + ";" + the old value, never cut; it lives in
// static storage until exit.  NULL when the search path already holds
// program_dir, or when the entry would not fit that storage
// (*too_long is then set, when not NULL).
const char *form_path_entry(const char *program_dir, unsigned char *too_long);

// The PATH entry as the table holds it, "PATH=" + its value, in the same
// static storage as form_path_entry()'s (a later call of either replaces
// it); NULL when the table has no PATH or it does not fit.
const char *current_path_entry(void);

// The fixed entries every converter run gets.
extern const char wd_entry[];  // "WD=XXXXXXXXXXXXXXXXXXXXXXX"
extern const char imp_entry[]; // "IMP=XXXXXXXXXXXXXXXXXXXXXXX"

// Puts program_dir on the search path unless it is there (the plan's
// path_entry, formed when the plan was not), and sets WD and IMP, for the
// converter runs that follow.  An entry the table cannot take sets
// `failed` with a message, and no later entry is set.
void prepare_environment(run_state *state);

// ---- Converter ----------------------------------------------------------

// One converter run: format is the "-p" or "-l" command format, db_dir the
// database directory of the run; the text is the plan's, formed from them.
// Sets `failed` when the run cannot be started; a run that ended with a
// non-zero status is reported and makes the exit status EXIT_FAILED
// without setting `failed`.
void run_converter(run_state *state, const char *format, const char *db_dir);

// Forms the command of the converter run with this format and database
// directory into text (COMMAND_SIZE bytes).  Returns a COMMAND_ result;
// *bad receives a character that cannot be passed.
unsigned char form_converter_command(const run_state *state, const char *format, const char *db_dir,
                                     char *text, char *bad);

extern const char converter_type_format[];     // "%sTARVO -p %s %s %s\n"
extern const char converter_instance_format[]; // "%sTARVO -l %s %s %s\n"

#endif
