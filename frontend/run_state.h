// The record of one migration run, which every stage works on.
//
// The driver (driver.h) owns one run_state from start to exit and calls
// every stage itself, in a fixed order; each stage has a header of its
// own, named after its file.  A stage reads what it needs from the record
// and reports failure through `failed`, which only ever goes from 0 to 1;
// once it is set every later step is skipped.  A stage sets `failed` and
// nothing else; the exit status follows from it (EXIT_FAILED), except
// where the user left a prompt (EXIT_LEFT) or a converter ended badly
// without stopping the run (EXIT_FAILED with `failed` clear).
//
// Before anything is changed, the driver forms the plan of the run once
// (plan_run, plan.h): every command text it would carry out (`copies` and
// `converter_text`), the PATH entry the converter runs get (`path_entry`)
// and, from the host, every file each copy would write (`files`).  The
// check stage judges that plan and refuses the run when anything it can
// know beforehand would make it fail; the dry run prints it; the stages
// carry it out, reading its texts rather than forming them again, and
// hold each copy's outcome against it.
//
// Texts are zero-terminated byte strings in fixed-size fields: a field of
// N bytes holds at most N - 1 characters.  Directory texts are DOS paths
// with backslash separators.
#ifndef KESTRA_RUN_STATE_H
#define KESTRA_RUN_STATE_H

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

// The two database directories, by index: the order of every pair of
// them in the record, and of the converter runs, one on each.
#define DB_TYPE 0 // type_db_dir, target_dir + "\db_type"
#define DB_INST 1 // inst_db_dir, target_dir + "\db_inst"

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
    unsigned char db;               // DB_TYPE or DB_INST: the database directory dest_dir is
    char source_text[COMMAND_SIZE]; // source_dir + pattern: what it copies, the guard's pattern
    char dest_text[COMMAND_SIZE];   // dest_dir + dest_suffix: where the copy writes
    char command[COMMAND_SIZE];     // the copy command, line feed included
    unsigned char formed;           // COMMAND_OK, COMMAND_UNSAFE or COMMAND_TOO_LONG
    char bad;                       // with COMMAND_UNSAFE: the character at fault
    unsigned char runs;             // 1 when its guard would match as it starts: it runs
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
    char program_dir[DIR_SIZE]; // drive + subdir; ends with a backslash
    char data_dir[DIR_SIZE];    // the DB directory beside program_dir

    // The plan, formed once by the driver before anything changes.
    unsigned char files_planned;        // `files` holds the host's plan of the copies' files
    char plan_reason[HOST_REASON_SIZE]; // why the host could not form it, when it could not
    planned_copy copies[COPY_COUNT];
    char converter_text[CONVERTER_RUNS][COMMAND_SIZE]; // run i on database i (DB_TYPE, DB_INST)
    unsigned char converter_formed[CONVERTER_RUNS];
    char converter_bad[CONVERTER_RUNS];
    // The PATH entry that puts program_dir in front of the search path,
    // which the check measures and the environment stage sets; NULL to
    // leave PATH as it is, or when it is too long to hold.
    const char *path_entry;
    unsigned char path_too_long; // 1 when the entry would not fit its room: the check refuses it
    host_plan files;             // every file each copy writes; copies[i] is files.copies[i]

    // What the seeding writes, counted from the plan before it starts, for
    // the closing line: db_type first, then db_inst.
    unsigned char files_counted;     // 1 when the counts are whole
    unsigned long files_got[2];      // the files each database directory gets
    unsigned long files_replaced[2]; // how many of them replace a file there

    // The files this run replaced, kept in TARGET\KESTRA.OLD\<run>: the
    // folder is made at the first file kept.
    char keep_run[DIR_SIZE];    // the folder's name, <run>, or "" while nothing is kept
    unsigned char keep_made[2]; // its db_type and db_inst folders made
    unsigned long kept_count;   // the files kept so far
    unsigned char keep_in_copy; // 1 while the copy about to run keeps them itself
    int keep_copy;              // with keep_in_copy: which copy that is
};

#endif
