// Keeping what a run replaces: the file a copy would write over goes
// first into the run's own folder, TARGET\KESTRA.OLD\<run>\db_type or
// db_inst; a copy that fails is mended from it.  The steps for each copy
// are those told at the head of host.h: keep_replaced() keeps and hands
// over (1 and 2), the seeding runs the copy with the folder it names (3),
// settle_kept() settles (4) and mend_failed_copy() mends (5).
#ifndef KESTRA_KEEP_H
#define KESTRA_KEEP_H

#include "host.h"
#include "run_state.h"

// A path of the kept folder or of a file in it: the target, the folder, a name.
#define KEEP_PATH_SIZE (2 * DIR_SIZE + HOST_NAME_SIZE)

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

// Where the run whose folder is named run keeps the files it replaces in
// database directory db (DB_TYPE or DB_INST), into path (KEEP_PATH_SIZE
// bytes): TARGET\KESTRA.OLD\<run>\db_type or db_inst, then a backslash
// and name when name is not NULL.  The one place that path is formed.
void keep_path(const run_state *state, const char *run, int db, const char *name, char *path);

// Says on standard error how many files the run kept and where, when it
// kept any: at the end of the run, whether it went through or stopped.
void report_kept(const run_state *state);

#endif
