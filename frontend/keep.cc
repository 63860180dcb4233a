// Keeping what a run replaces: before a copy replaces a file that stands
// in a database directory, the old file goes into the run's own folder,
// TARGET\KESTRA.OLD\<run>\db_type or db_inst, outside the directories the
// converter reads.  <run> is the run's start in UTC, with a number after
// it when another run took that name first; it sorts as the runs started.
#include "keep.h"

#include "host.h"
#include "path_text.h"
#include "plan.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

// The folder of every kept set, in the target.
static const char keep_root[] = "KESTRA.OLD";

// The most runs that one second can hold apart.
#define KEEP_TRIES 100

// As long as the name of a run's folder can be: its time, then the two
// digits of a later try in the same second (KEEP_TRIES).
const char keep_run_longest[] = "YYYYMMDD-HHMMSS-NN";

// The run's folder for each database directory, by its index.
static const char *const db_names[2] = {"db_type", "db_inst"};

// Appends piece to path (KEEP_PATH_SIZE bytes) as far as it fits.
static void add_piece(char *path, const char *piece) {
    size_t used = strlen(path);
    size_t n = strlen(piece);
    if (n > KEEP_PATH_SIZE - 1 - used)
        n = KEEP_PATH_SIZE - 1 - used;
    memcpy(path + used, piece, n);
    path[used + n] = '\0';
}

// dir, a separator, and name into path (KEEP_PATH_SIZE bytes); the pieces
// of the run's paths always fit it.
static void join_path(char *path, const char *dir, const char *name) {
    size_t len = strlen(dir);
    int bare = len == 0 || is_path_separator(dir[len - 1]) || dir[len - 1] == ':';
    path[0] = '\0';
    add_piece(path, dir);
    add_piece(path, bare ? "" : "\\");
    add_piece(path, name);
}

// target_dir, a backslash, and rest into path (KEEP_PATH_SIZE bytes), as
// the database directories are formed, so that the folder stands beside
// them whatever the target ends in.
static void under_target(char *path, const run_state *state, const char *rest) {
    path[0] = '\0';
    add_piece(path, state->target_dir);
    add_piece(path, "\\");
    add_piece(path, rest);
}

// TARGET\KESTRA.OLD\<run> into path (KEEP_PATH_SIZE bytes).
static void run_folder_path(const run_state *state, const char *run, char *path) {
    under_target(path, state, keep_root);
    add_piece(path, "\\");
    add_piece(path, run);
}

void keep_folder_path(const run_state *state, char *path) {
    run_folder_path(state, state->keep_run, path);
}

void keep_root_path(const run_state *state, char *path) {
    under_target(path, state, keep_root);
}

void keep_path(const run_state *state, const char *run, int db, const char *name, char *path) {
    run_folder_path(state, run, path);
    add_piece(path, "\\");
    add_piece(path, db_names[db]);
    if (name == NULL)
        return;
    add_piece(path, "\\");
    add_piece(path, name);
}

// ---- The run's folder -------------------------------------------------------

// Says that a folder for the kept files cannot be made, and why.
static unsigned char refuse_folder(run_state *state, const char *path, const char *reason) {
    host_print("Unable to create the folder for the files this run replaces: ");
    host_print(path);
    host_print("\n");
    report_reason(reason, "; pass --no-keep to replace them without keeping them", NULL);
    state->failed = 1;
    return 1;
}

// Makes a directory unless one stands there, as another run may have made
// it; one that another user made, or a link of theirs, is not written into.
static unsigned char make_shared_dir(run_state *state, const char *path) {
    if (!host_is_dir(path) && host_make_dir(path) != 0) {
        char reason[HOST_REASON_SIZE];
        snprintf(reason, sizeof reason, "%s", host_reason());
        if (!host_is_dir(path))
            return refuse_folder(state, path, reason);
    }
    if (!host_is_own_dir(path, HOST_OWN_DIR))
        return refuse_folder(state, path, host_reason());
    return 0;
}

// Makes TARGET\KESTRA.OLD\<run>, a name no other run has: each try is an
// exclusive create, and a name that stands already is tried again with a
// number after it.
static unsigned char make_run_folder(run_state *state) {
    char stamp[32];
    char path[KEEP_PATH_SIZE];
    under_target(path, state, keep_root);
    if (host_time_stamp(stamp, sizeof stamp) != 0)
        return refuse_folder(state, path, host_reason());
    if (make_shared_dir(state, path))
        return 1;
    for (int i = 0; i < KEEP_TRIES; i++) {
        char run[DIR_SIZE];
        if (i == 0)
            snprintf(run, sizeof run, "%s", stamp);
        else
            snprintf(run, sizeof run, "%s-%02d", stamp, i);
        run_folder_path(state, run, path);
        if (host_make_dir(path) == 0) {
            snprintf(state->keep_run, sizeof state->keep_run, "%s", run);
            return 0;
        }
        char reason[HOST_REASON_SIZE];
        snprintf(reason, sizeof reason, "%s", host_reason());
        if (!host_exists(path))
            return refuse_folder(state, path, reason);
    }
    return refuse_folder(state, path, "too many runs started in this second");
}

// The run's folder for the files of database directory db, made at the
// first file kept there.
static unsigned char keep_dir_of(run_state *state, int db, char *path) {
    if (state->keep_run[0] == '\0' && make_run_folder(state))
        return 1;
    keep_path(state, state->keep_run, db, NULL, path);
    if (state->keep_made[db])
        return 0;
    if (host_make_dir(path) != 0)
        return refuse_folder(state, path, host_reason());
    state->keep_made[db] = 1;
    return 0;
}

// ---- Keeping ----------------------------------------------------------------

// What keeping the files of one copy needs: the folder they go to, how
// many were kept, and the way the last one was.
struct keeping {
    char dir[KEEP_PATH_SIZE];
    unsigned long count;
    int way;
};

// Says that what was kept in dir could not be made durable.
static unsigned char keep_sync_failed(run_state *state, const char *dir) {
    host_print("Unable to keep the files that a copy would replace in ");
    host_print(dir);
    host_print("\n");
    report_reason(host_reason(), NULL, NULL);
    state->failed = 1;
    return 1;
}

// Keeps the file that a copy would replace in the run's folder, making
// that at the first.
static unsigned char keep_one(run_state *state, const planned_copy *copy,
                              const host_planned_file *file, keeping *keep) {
    const char *name = dest_name(file);
    if (keep->dir[0] == '\0' && keep_dir_of(state, copy->db, keep->dir))
        return 1;
    int way = host_keep_file(copy->dest_dir, name, keep->dir);
    if (way < 0) {
        char path[KEEP_PATH_SIZE];
        join_path(path, copy->dest_dir, name);
        host_print("Unable to keep the file that a copy would replace: ");
        host_print(path);
        host_print("\n");
        report_reason(host_reason(), "; pass --no-keep to replace it without keeping it", NULL);
        state->failed = 1;
        return 1;
    }
    if (way != 0) {
        keep->count++;
        state->kept_count++;
    }
    keep->way = way;
    return 0;
}

// How many files copy k replaces that the run keeps.
static unsigned long kept_by(const run_state *state, int k) {
    unsigned long kept = 0;
    planned_walk walk = {};
    while (for_each_planned_file(state, k, &walk))
        kept += is_kept(&walk.file) ? 1 : 0;
    return kept;
}

// Whether copy k writes over a file that an earlier copy of this run made
// where nothing stood: an interpreter that keeps what it replaces would
// keep that file too, which is none of the user's.
static int replaces_own_new_file(const run_state *state, int k) {
    planned_walk walk = {};
    while (for_each_planned_file(state, k, &walk)) {
        host_planned_file file = walk.file;
        if (file.replaces < 0)
            continue;
        while (file.replaces >= 0)
            planned_file(state, (size_t)file.replaces, &file);
        if (file.stands != HOST_STANDS_FILE)
            return 1;
    }
    return 0;
}

unsigned char keep_replaced(run_state *state, int k, char *keep_dir) {
    keep_dir[0] = '\0';
    state->keep_in_copy = 0;
    if (state->failed || state->no_keep)
        return state->failed;
    keeping keep;
    keep.dir[0] = '\0';
    keep.count = 0;
    keep.way = 0;
    unsigned char failed = 0;
    // Steps 1 and 2 of the keep sequence (host.h): the first file is kept
    // here; where that made a link and the interpreter can keep the
    // others as it copies, it does, each link then made while the files
    // before it are synced and named.  Where the file system refused the
    // link, each file is kept here.
    planned_walk walk = {};
    int found = 0;
    while (!found && for_each_planned_file(state, k, &walk))
        found = is_kept(&walk.file);
    if (found) {
        unsigned long before = keep.count;
        failed = keep_one(state, &state->copies[k], &walk.file, &keep);
        if (!failed && keep.count > before && keep.way == HOST_KEEP_LINK &&
            !replaces_own_new_file(state, k) &&
            host_copy_can_keep(state->copies[k].dest_dir, keep.dir)) {
            // The copy makes the folder durable with its own sync, and
            // settle_kept() counts the kept files once it has run.
            state->keep_in_copy = 1;
            state->keep_copy = k;
            state->kept_count -= keep.count;
            snprintf(keep_dir, KEEP_PATH_SIZE, "%s", keep.dir);
            return 0;
        }
    }
    while (!failed && for_each_planned_file(state, k, &walk))
        if (is_kept(&walk.file))
            failed = keep_one(state, &state->copies[k], &walk.file, &keep);
    if (keep.dir[0] != '\0' && host_keep_sync(keep.dir) != 0 && !failed)
        failed = keep_sync_failed(state, keep.dir);
    if (failed)
        state->failed = 1;
    return state->failed;
}

void settle_kept(run_state *state, int k, int ran) {
    if (!state->keep_in_copy)
        return;
    state->keep_in_copy = 0;
    if (ran) {
        state->kept_count += kept_by(state, k);
        return;
    }
    // A copy that failed kept the files up to the one it stopped at, and
    // the first, which this run kept before it.
    char path[KEEP_PATH_SIZE];
    planned_walk walk = {};
    while (for_each_planned_file(state, k, &walk)) {
        keep_path(state, state->keep_run, state->copies[k].db, dest_name(&walk.file), path);
        if (is_kept(&walk.file) && host_exists(path))
            state->kept_count++;
    }
}

void mend_failed_copy(run_state *state, int k) {
    if (state->no_keep)
        return;
    const planned_copy *copy = &state->copies[k];
    char keep_dir[KEEP_PATH_SIZE];
    keep_dir[0] = '\0';
    if (state->keep_made[copy->db])
        keep_path(state, state->keep_run, copy->db, NULL, keep_dir);
    unsigned char told = 0;
    planned_walk walk = {};
    while (for_each_planned_file(state, k, &walk)) {
        const host_planned_file *file = &walk.file;
        int mended = host_keep_mend(copy->dest_dir, dest_name(file), file->size, keep_dir);
        if (mended == 1 && state->kept_count > 0)
            state->kept_count--;
        if (mended < 0 && !told) {
            report_reason(host_reason(), NULL, NULL);
            told = 1;
        }
    }
}

void report_kept(const run_state *state) {
    if (state->kept_count == 0)
        return;
    char folder[KEEP_PATH_SIZE];
    keep_folder_path(state, folder);
    char count[96];
    unsigned long n = state->kept_count;
    if (state->failed)
        snprintf(count, sizeof count, "the run stopped after keeping %lu %s it replaces, in ", n,
                 n == 1 ? "file" : "files");
    else
        snprintf(count, sizeof count, "kept %lu %s that this run replaced, in ", n,
                 n == 1 ? "file" : "files");
    report_reason(count, folder, NULL);
}
