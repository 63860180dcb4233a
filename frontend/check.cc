// The check stage: the whole run looked over before anything is changed.
//
// It judges the plan that plan_run() formed: every command text the run
// would carry out, the PATH entry, and every file the copies would write.
// It forms none of them itself, and refuses the run when anything it can
// know now would make the run fail part-way: a user would otherwise be
// left with a target created and half seeded, and a message about a
// command rather than a value.
#include "check.h"

#include "command.h"
#include "environment.h"
#include "host.h"
#include "keep.h"
#include "path_text.h"
#include "plan.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

static const char source_name[] = "Ostrel project directory";
static const char target_name[] = "Wendle project directory";
static const char long_hint[] = "a shorter path, or a drive of its own for a deep directory, fits";

// Refuses the run: the line on standard output has been printed.
static unsigned char refuse(run_state *state) {
    state->failed = 1;
    return 1;
}

// Prints the parts of a one-line refusal; value is a user's text.
static void say(const char *before, const char *value, const char *after) {
    host_print(before);
    if (value != NULL)
        host_print(value);
    host_print(after);
}

static unsigned char check_not_empty(run_state *state, const char *value, const char *name) {
    if (value[0] != '\0')
        return 0;
    host_printf("The %s is empty: an empty path names no directory.\n", name);
    report_reason("give the ", name, " as a path, on the command line or at its question");
    return refuse(state);
}

// A name the system would change names another directory than the
// user's: the source and the target are refused so, before anything else
// is asked of them.
static unsigned char check_names(run_state *state) {
    const char *names[2] = {source_name, target_name};
    const char *paths[2] = {state->source_dir, state->target_dir};
    for (int i = 0; i < 2; i++) {
        if (host_keeps_name(paths[i]))
            continue;
        host_printf("The %s is not a name the system keeps as it is: ", names[i]);
        host_print(paths[i]);
        host_print("\n");
        report_reason(host_reason(), NULL, NULL);
        return refuse(state);
    }
    return 0;
}

static unsigned char check_source(run_state *state) {
    if (host_is_dir(state->source_dir))
        return 0;
    say("The Ostrel project directory does not exist: ", state->source_dir, "\n");
    report_reason(state->source_dir, ": ", host_reason());
    return refuse(state);
}

static unsigned char check_interpreter(run_state *state) {
    if (host_find_interpreter())
        return 0;
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == NULL)
        host_print("The command interpreter is not set: COMSPEC is missing.\n");
    else
        say("The command interpreter that COMSPEC names was not found: ", comspec, "\n");
    if (comspec != NULL && comspec[0] != '\0')
        report_reason(comspec, ": ", host_reason());
    else
        report_reason(host_reason(), NULL, NULL);
    return refuse(state);
}

static unsigned char check_converter(run_state *state) {
    char path[DIR_SIZE + 8];
    snprintf(path, sizeof path, "%sTARVO", state->program_dir);
    int found = host_find_program(path);
    if (found == 1)
        return 0;
    if (found < 0)
        say("The converter TARVO in ", state->program_dir, " cannot be run\n");
    else
        say("The converter TARVO was not found in ", state->program_dir, "\n");
    report_reason(host_reason(), NULL, NULL);
    return refuse(state);
}

// The directory that holds path: the text before its last separator,
// the drive's root for "L:\X", the drive itself for "L:X", "." for "X".
static void parent_of(const char *path, char *parent, size_t size) {
    size_t len = strlen(path);
    size_t drive = len >= 2 && path[1] == ':' ? 2 : 0;
    if (len >= 6 && strncmp(path, "\\\\?\\", 4) == 0 && path[5] == ':')
        drive = 6; // "\\?\L:\X" is whole: its root is "\\?\L:\"
    // Read character by character from the start: the second byte of a
    // double-byte character may be a backslash's.
    size_t end = drive;
    for (size_t i = drive; i < len; i += host_char_bytes(path + i))
        if (!is_path_separator(path[i]))
            end = i + host_char_bytes(path + i);
    len = end; // "F:\X\" is "F:\X"
    size_t cut = drive;
    for (size_t i = drive; i < len; i += host_char_bytes(path + i))
        if (is_path_separator(path[i]))
            cut = i + 1;
    if (cut > drive + 1)
        cut--; // drop the separator, but keep a root's own
    if (cut == 0) {
        snprintf(parent, size, ".");
        return;
    }
    snprintf(parent, size, "%.*s", (int)cut, path);
}

// A directory the run would create, or use, must not be a file.  One that
// another run makes between the two looks counts as a directory.
static unsigned char check_not_file(run_state *state, const char *path, const char *what) {
    if (host_is_dir(path) || !host_exists(path) || host_is_dir(path))
        return 0;
    if (host_is_dangling_link(path)) {
        host_printf("The %s is a link to something that does not exist: ", what);
        host_print(path);
        host_print("\n");
        report_reason(path,
                      ": a link to something that does not exist; remove it or choose "
                      "another directory",
                      NULL);
        return refuse(state);
    }
    host_printf("The %s is a file, not a directory: ", what);
    host_print(path);
    host_print("\n");
    report_reason(path, ": it is a file; move it away or choose another directory", NULL);
    return refuse(state);
}

// A directory the run would write into, or make a directory in, must be
// a place of the user's own: not another user's, and not reached through
// another user's link, which could steer the copies into a place of the
// user's that the link's maker chose.
unsigned char check_own_place(run_state *state, const char *path, int scope, const char *what) {
    if (host_is_own_dir(path, scope))
        return 0;
    host_printf("The %s is not a place of the user's own: ", what);
    host_print(host_reason());
    host_print("\n");
    report_reason(host_reason(),
                  "; a run writes only into directories of its own user, reached through links "
                  "of that user or root: choose a directory of your own",
                  NULL);
    return refuse(state);
}

// A directory the run makes an entry in: one it creates a directory in,
// or the target where it makes the folder of the files it keeps.
static unsigned char check_takes_entries(run_state *state, const char *dir, const char *what) {
    if (host_takes_entries(dir))
        return 0;
    host_printf("The %s takes no new entries: ", what);
    host_print(dir);
    host_print("\n");
    report_reason(dir, ": ", host_reason());
    return refuse(state);
}

static unsigned char check_target(run_state *state) {
    if (!host_is_dir(state->target_dir)) {
        if (check_own_place(state, state->target_dir, HOST_OWN_DIR, target_name) ||
            check_not_file(state, state->target_dir, target_name))
            return 1;
        char parent[DIR_SIZE + 2];
        parent_of(state->target_dir, parent, sizeof parent);
        if (!host_is_dir(parent)) {
            say("The directory that is to hold the Wendle project directory does not exist: ",
                parent, "\n");
            report_reason(parent, ": ", host_reason());
            return refuse(state);
        }
        // nothing is inside a directory not yet made
        return check_own_place(state, parent, HOST_OWN_LINKS,
                               "directory that is to hold the Wendle project directory") ||
               check_takes_entries(state, parent,
                                   "directory that is to hold the Wendle project directory");
    }
    return check_own_place(state, state->target_dir, HOST_OWN_DIR, target_name) ||
           check_not_file(state, state->inst_db_dir, "Wendle DB directory") ||
           check_not_file(state, state->type_db_dir, "Wendle DB directory") ||
           check_own_place(state, state->inst_db_dir, HOST_OWN_DIR, "Wendle DB directory") ||
           check_own_place(state, state->type_db_dir, HOST_OWN_DIR, "Wendle DB directory") ||
           ((!host_is_dir(state->inst_db_dir) || !host_is_dir(state->type_db_dir)) &&
            check_takes_entries(state, state->target_dir, target_name));
}

// The value that holds the character the host cannot pass, by its name.
static const char *value_holding(const run_state *state, char bad) {
    const char *names[] = {source_name, "Ostrel revision", target_name, "program directory"};
    const char *values[] = {state->source_dir, state->revision, state->target_dir,
                            state->program_dir};
    for (int i = 0; i < 4; i++)
        if (strchr(values[i], bad) != NULL)
            return names[i];
    return "command";
}

// One command text against what the host can pass and its limit.
static unsigned char check_command(run_state *state, const char *text, unsigned char formed,
                                   char bad) {
    size_t len = strlen(text);
    size_t limit = host_max_command();
    if (formed == COMMAND_UNSAFE) {
        host_printf("The %s holds the character '%c', which cannot be passed to the command "
                    "interpreter.\n",
                    value_holding(state, bad), bad);
        char hint[80];
        snprintf(hint, sizeof hint, "choose a name without '%c'", bad);
        report_reason(hint, NULL, NULL);
        return refuse(state);
    }
    if (formed == COMMAND_OK && len <= limit)
        return 0;
    if (formed == COMMAND_TOO_LONG)
        host_printf("A command would be over %zu characters long, over the limit of %zu: ", len,
                    limit);
    else
        host_printf("A command would be %zu characters long, %zu over the limit of %zu: ", len,
                    len - limit, limit);
    host_write(text, len > 0 && text[len - 1] == '\n' ? len - 1 : len);
    host_print("\n");
    report_reason(long_hint, NULL, NULL);
    return refuse(state);
}

// Every text the run may carry out, against what the host can pass: a
// value's character is refused before any path is looked at.
static unsigned char check_passable(run_state *state) {
    for (int i = 0; i < CONVERTER_RUNS; i++)
        if (state->converter_formed[i] == COMMAND_UNSAFE)
            return check_command(state, state->converter_text[i], COMMAND_UNSAFE,
                                 state->converter_bad[i]);
    for (int i = 0; i < COPY_COUNT; i++)
        if (state->copies[i].formed == COMMAND_UNSAFE)
            return check_command(state, state->copies[i].command, COMMAND_UNSAFE,
                                 state->copies[i].bad);
    return 0;
}

static unsigned char check_commands(run_state *state) {
    for (int i = 0; i < COPY_COUNT; i++) {
        const planned_copy *copy = &state->copies[i];
        if (copy->runs && check_command(state, copy->command, copy->formed, copy->bad))
            return 1;
    }
    for (int i = 0; i < CONVERTER_RUNS; i++)
        if (check_command(state, state->converter_text[i], state->converter_formed[i],
                          state->converter_bad[i]))
            return 1;
    return 0;
}

// Refuses a search path too long for one entry; length is its characters
// with "PATH=", or 0 when it did not fit its room.
static unsigned char refuse_path_entry(run_state *state, size_t length, size_t limit) {
    if (length > 0)
        host_printf("The converter's search path would be %zu characters, %zu over the limit of "
                    "%zu for one environment entry.\n",
                    length, length - limit, limit);
    else
        host_printf("The converter's search path would be too long to hold, over the limit of "
                    "%zu characters for one environment entry.\n",
                    limit);
    report_reason("shorten PATH", NULL, NULL);
    return refuse(state);
}

// The block the converter runs get, after the plan's PATH entry, WD and
// IMP are set.
static unsigned char check_environment(run_state *state) {
    const char *entries[3];
    size_t count = 0;
    const char *path_entry = state->path_entry;
    size_t entry_limit = host_max_env_entry();
    if (state->path_too_long)
        return refuse_path_entry(state, 0, entry_limit);
    // The search path the converter gets, measured in the form it gets
    // it, which may be longer than the table's: the one the run sets, or
    // the one there when it already holds the program's directory.
    const char *as_given = path_entry != NULL ? path_entry : current_path_entry();
    size_t length = as_given != NULL ? host_env_entry_length(as_given) : 0;
    if (length > entry_limit)
        return refuse_path_entry(state, length, entry_limit);
    if (path_entry != NULL)
        entries[count++] = path_entry;
    entries[count++] = wd_entry;
    entries[count++] = imp_entry;
    size_t size = host_env_block_size(entries, count);
    size_t limit = host_max_env_block();
    if (size <= limit)
        return 0;
    host_printf("The converter's environment would be %zu bytes, %zu over the limit of %zu.\n",
                size, size - limit, limit);
    report_reason("remove entries the converter does not need from the environment, or "
                  "shorten PATH",
                  NULL, NULL);
    return refuse(state);
}

// The volumes the run writes on, each with what the run takes of it at
// its peak.  A run writes on at most five: where the target is (or is to
// be made), each database directory, and the folder of the files it keeps.
#define VOLUMES 5

// The roles a volume is named by, in the order they are looked for.
#define ROLE_TARGET 0
#define ROLE_DB 1
#define ROLE_KEEP 2

struct volume_use {
    unsigned long long id;
    unsigned char role;
    char dir[KEEP_PATH_SIZE]; // the directory that names it in a message
    long long bytes, files;   // what the run has taken of it so far (placed files give back)
    long long peak_bytes, peak_files;
};

struct volume_plan {
    volume_use volumes[VOLUMES];
    size_t count;
};

// The volume of the existing directory dir, added with its role the first
// time.  A directory whose volume the host cannot tell counts as on the
// first volume: the target's, as the one the run surely writes on.
static volume_use *volume_of(volume_plan *plan, const char *dir, unsigned char role) {
    unsigned long long id = 0;
    if (host_volume_id(dir, &id) != 0 && plan->count > 0)
        return &plan->volumes[0];
    for (size_t v = 0; v < plan->count; v++)
        if (plan->volumes[v].id == id)
            return &plan->volumes[v];
    volume_use *use = &plan->volumes[plan->count++];
    memset(use, 0, sizeof *use);
    use->id = id;
    use->role = role;
    snprintf(use->dir, sizeof use->dir, "%s", dir);
    return use;
}

// Takes bytes and files of a volume, and holds its peak.
static void take_room(volume_use *use, long long bytes, long long files) {
    use->bytes += bytes;
    use->files += files;
    if (use->bytes > use->peak_bytes)
        use->peak_bytes = use->bytes;
    if (use->files > use->peak_files)
        use->peak_files = use->files;
}

// Whether the plan keeps any file, which makes the run's kept folder.
static int keeps_any(const run_state *state) {
    for (int i = 0; !state->no_keep && i < COPY_COUNT; i++) {
        planned_walk walk = {};
        while (for_each_planned_file(state, i, &walk))
            if (is_kept(&walk.file))
                return 1;
    }
    return 0;
}

// The volumes the run's directories are on: each directory the run makes
// is on the volume of the directory it is made in, and takes one entry
// there.  db[d] is the volume of database directory d, *keep the kept
// folder's, and *copied[d] 1 where its files are kept by a copy of their
// bytes, as on another volume.
static volume_use *place_volumes(const run_state *state, volume_plan *plan, volume_use *db[2],
                                 unsigned char copied[2]) {
    char place[DIR_SIZE + 2];
    int made = !host_is_dir(state->target_dir);
    if (made)
        parent_of(state->target_dir, place, sizeof place);
    else
        snprintf(place, sizeof place, "%s", state->target_dir);
    volume_use *target = volume_of(plan, place, ROLE_TARGET);
    take_room(target, 0, made);
    const char *db_dirs[2] = {state->type_db_dir, state->inst_db_dir};
    for (int d = 0; d < 2; d++) {
        int db_made = !host_is_dir(db_dirs[d]);
        db[d] = db_made ? target : volume_of(plan, db_dirs[d], ROLE_DB);
        take_room(target, 0, db_made);
    }
    char root[KEEP_PATH_SIZE];
    keep_root_path(state, root);
    int root_made = !host_is_dir(root);
    volume_use *keep = root_made ? target : volume_of(plan, root, ROLE_KEEP);
    copied[0] = copied[1] = 0;
    if (!keeps_any(state))
        return keep;
    // KESTRA.OLD when it is not there, the run's folder and one folder
    // for each database directory.
    take_room(root_made ? target : keep, 0, root_made);
    take_room(keep, 0, 3);
    for (int d = 0; d < 2; d++)
        copied[d] =
            host_is_dir(db_dirs[d]) &&
            host_keep_way(db_dirs[d], root_made ? state->target_dir : root) == HOST_KEEP_COPY;
    return keep;
}

// The room the plan's files take on each volume, as its host's copy takes
// it, at the peak.  Every new file takes its blocks (holes stay holes) and
// an entry.  A file that replaces one the run keeps adds the whole of it,
// as the kept file holds its room; a kept copy takes the old file's room
// and an entry again on the kept folder's volume, before the copy runs.
// A file that replaces one the run does not keep: where the host's copy
// writes in place (cmd.exe) only what it adds; where it places each new
// file beside the one it replaces (kestra-cmd) the new file's whole room
// until its batch is placed, when the old one's room comes back (unless
// it has other names, as a user's hard link elsewhere).
static void count_room(const run_state *state, volume_plan *plan) {
    volume_use *db[2];
    unsigned char copied[2];
    volume_use *keep = place_volumes(state, plan, db, copied);
    int in_place = host_copy_in_place();
    size_t batch_files = host_copy_batch();
    if (batch_files == 0)
        batch_files = 1;
    for (int i = 0; i < COPY_COUNT; i++) {
        volume_use *use = db[state->copies[i].db];
        planned_walk walk = {};
        while (copied[state->copies[i].db] && !state->no_keep &&
               for_each_planned_file(state, i, &walk))
            if (is_kept(&walk.file))
                take_room(keep, (long long)walk.file.old_blocks, 1);
        // The room the old files of a batch give back comes back once the
        // whole batch is placed.
        long long given_bytes = 0, given_files = 0;
        size_t in_batch = 0;
        walk = planned_walk{};
        while (for_each_planned_file(state, i, &walk)) {
            const host_planned_file *file = &walk.file;
            int replaces = file->stands == HOST_STANDS_FILE || file->replaces >= 0;
            int kept = !state->no_keep && is_kept(file);
            if (replaces && !kept && in_place) {
                if (file->blocks > file->old_blocks)
                    take_room(use, (long long)(file->blocks - file->old_blocks), 0);
            } else {
                take_room(use, (long long)file->blocks, 1);
                if (replaces && !kept && !file->old_shared) {
                    given_bytes += (long long)file->old_blocks;
                    given_files++;
                }
            }
            if (++in_batch == batch_files) {
                take_room(use, -given_bytes, -given_files);
                given_bytes = given_files = 0;
                in_batch = 0;
            }
        }
        take_room(use, -given_bytes, -given_files);
    }
}

// Refuses the run for a volume with too little room; what is the role's
// name, need and free the numbers in its unit.
static unsigned char refuse_room(run_state *state, const volume_use *use, int files,
                                 unsigned long long need, unsigned long long free_now) {
    if (use->role == ROLE_TARGET)
        host_print("The drive of the Wendle project directory ");
    else if (use->role == ROLE_DB)
        say("The drive of the Wendle DB directory ", use->dir, " ");
    else
        say("The drive of the folder of the files that runs keep, ", use->dir, ", ");
    if (files)
        host_printf("can take too few new files: the copies make %llu, %llu more fit.\n", need,
                    free_now);
    else
        host_printf("has too little free space: the copies need %llu bytes, %llu are free.\n", need,
                    free_now);
    const char *hint;
    if (use->role == ROLE_KEEP)
        hint = files ? ": remove files from its drive, or run with --no-keep"
                     : ": make room on its drive, or run with --no-keep";
    else
        hint = files ? ": remove files from its drive, or choose a target on another drive"
                     : ": make room on its drive, or choose a target on another drive";
    report_reason(use->dir, hint, NULL);
    return refuse(state);
}

// Each volume the run writes on must have room for what the copies and
// the keeping take of it at their peak, as far as the host can tell: it
// may not know the room, or the files.
static unsigned char check_room(run_state *state) {
    volume_plan plan;
    plan.count = 0;
    count_room(state, &plan);
    for (size_t v = 0; v < plan.count; v++) {
        const volume_use *use = &plan.volumes[v];
        unsigned long long need = (unsigned long long)use->peak_bytes, free_bytes = 0;
        if (need > 0 && host_free_space(use->dir, &free_bytes) == 0 && free_bytes < need)
            return refuse_room(state, use, 0, need, free_bytes);
    }
    for (size_t v = 0; v < plan.count; v++) {
        const volume_use *use = &plan.volumes[v];
        unsigned long long need = (unsigned long long)use->peak_files, free_files = 0;
        if (need > 0 && host_free_files(use->dir, &free_files) == 0 && free_files < need)
            return refuse_room(state, use, 1, need, free_files);
    }
    return 0;
}

// Says, of a planned file the run may not write, that the file or its
// directory (dir, or NULL for the file) is another user's, which the user
// running kestra cannot make writable: 1 when it is, with the reason
// given; 0 when it is the user's own, or the host cannot tell.
static int report_others(const char *dest, const char *dir) {
    char owner[96];
    if (host_may_change(dir != NULL ? dir : dest, owner, sizeof owner))
        return 0;
    char why[HOST_PLAN_PATH_SIZE + sizeof owner + 160];
    snprintf(why, sizeof why,
             ": %s%s belongs to %s, and the user running kestra cannot change it; run kestra as "
             "that user, or choose another Wendle project directory",
             dir != NULL ? "its directory " : "it", dir != NULL ? dir : "", owner);
    report_reason(dest, why, NULL);
    return 1;
}

// What stops the copy from writing the planned file.  Where the copy
// writes in place (cmd.exe's), a file the run keeps first is taken out of
// its way, moved or copied and removed, so the copy writes a new file:
// that the old one is read-only, hidden or a system file stops nothing.
static unsigned int blocking(const run_state *state, const host_planned_file *file) {
    unsigned int why = file->refused;
    if (!state->no_keep && is_kept(file) && host_copy_in_place())
        why &= ~(unsigned int)(HOST_REFUSED_READ_ONLY | HOST_REFUSED_HIDDEN);
    return why;
}

// Says why the plan's file cannot be written, in the user's terms.
static unsigned char refuse_file(run_state *state, const host_planned_file *file) {
    unsigned int why = blocking(state, file);
    if (why & HOST_REFUSED_HIDDEN_SOURCE) {
        say("An installed file that is hidden or a system file would land on a file that "
            "stands: ",
            file->dest, "\n");
        report_reason(file->source,
                      ": the system's copy may take it or leave it out, so the file there could "
                      "be written over without being kept; take the hidden and system "
                      "attributes off the installed file (attrib -h -s), or move the file there "
                      "away",
                      NULL);
    } else if (why & HOST_REFUSED_UNREADABLE) {
        say("An installed file cannot be read: ", file->source, "\n");
        report_reason(file->source,
                      ": it cannot be opened for reading; let the user who runs "
                      "the migration read it",
                      NULL);
    } else if (why & HOST_REFUSED_NOT_FILE) {
        say("A directory stands where the run would write a file: ", file->dest, "\n");
        report_reason(file->dest, ": move it away, or choose another Wendle project directory",
                      NULL);
    } else if (why & HOST_REFUSED_SOURCE) {
        // The directories are not the same (that is refused before), so
        // the file there is another name of the file it is copied from.
        char why[3 * HOST_PLAN_PATH_SIZE + 128];
        snprintf(why, sizeof why,
                 ": it is a hard link of %s, the file the run copies there; remove %s alone "
                 "(%s stays as it is), and run again",
                 file->source, file->dest, file->source);
        say("The run would copy a file onto itself: ", file->dest, "\n");
        report_reason(file->dest, why, NULL);
    } else if (why & HOST_REFUSED_IMMUTABLE) {
        say("A file the run would replace may not be changed: ", file->dest, "\n");
        report_reason(file->dest,
                      ": it is marked immutable or append-only; take the mark "
                      "off, or move it away",
                      NULL);
    } else if (why & HOST_REFUSED_IN_USE) {
        say("A file the run would replace is in use by another program: ", file->dest, "\n");
        report_reason(file->dest,
                      ": another program holds it open, so it could be neither kept nor "
                      "replaced; close that program, then run again",
                      NULL);
    } else if (why & HOST_REFUSED_HIDDEN) {
        say("A file the run would replace is hidden or a system file: ", file->dest, "\n");
        report_reason(file->dest,
                      ": the command interpreter's copy does not write over such a file; take "
                      "the hidden and system attributes off (attrib -h -s), or move it away",
                      NULL);
    } else if (why & HOST_REFUSED_READ_ONLY) {
        say("A file the run would replace is read-only: ", file->dest, "\n");
        if (!report_others(file->dest, NULL))
            report_reason(file->dest, ": make it writable, or move it away", NULL);
    } else {
        say("The run cannot write into the directory of: ", file->dest, "\n");
        char dir[HOST_PLAN_PATH_SIZE];
        parent_of(file->dest, dir, sizeof dir);
        if (!report_others(file->dest, dir))
            report_reason(file->dest,
                          ": its directory is not writable or may not be changed; "
                          "choose another Wendle project directory",
                          NULL);
    }
    return refuse(state);
}

// Every file the copies write, its path resolved from the current
// directory, within what the interpreter's copy takes: a relative target
// typed from a deep directory would otherwise pass every other check and
// fail at the first copy.
static unsigned char check_full_paths(run_state *state) {
    size_t limit = host_max_copy_path();
    for (int i = 0; i < COPY_COUNT; i++) {
        const planned_copy *copy = &state->copies[i];
        const char *dir = copy->dest_dir;
        // The directory and its folder of kept files are resolved once,
        // at their first file; each file adds its own name to them.
        unsigned char resolved = 0;
        size_t base = 0;
        char kept_dir[KEEP_PATH_SIZE];
        keep_path(state, keep_run_longest, copy->db, NULL, kept_dir);
        size_t kept_base = 0;
        planned_walk walk = {};
        while (for_each_planned_file(state, i, &walk)) {
            const host_planned_file *file = &walk.file;
            if (!resolved) {
                base = host_full_path_length(dir);
                resolved = 1;
            }
            size_t len = base + strlen(file->dest) - strlen(dir);
            const char *what = "write";
            const char *path = file->dest;
            char kept[KEEP_PATH_SIZE];
            if (len <= limit && !state->no_keep && is_kept(file)) {
                // The file kept goes deeper: it is moved or copied there
                // under the same limit, by a run named as late as can be.
                if (kept_base == 0)
                    kept_base = host_full_path_length(kept_dir);
                const char *name = dest_name(file);
                len = kept_base + 1 + strlen(name);
                if (len <= limit)
                    continue;
                keep_path(state, keep_run_longest, copy->db, name, kept);
                what = "keep";
                path = kept;
            }
            if (len <= limit)
                continue;
            host_printf("A file the run would %s has a full path of %zu characters, over the "
                        "limit of %zu: ",
                        what, len, limit);
            host_print(path);
            host_print("\n");
            report_reason(long_hint, NULL, NULL);
            return refuse(state);
        }
    }
    return 0;
}

// Every file of the plan can be written where it lands, and every copy
// that runs is one the interpreter takes.
static unsigned char check_files(run_state *state) {
    for (int i = 0; i < COPY_COUNT; i++) {
        const host_planned_copy *copy = &state->files.copies[i];
        if (copy->runs && copy->failure != NULL) {
            host_print("The command interpreter would refuse a copy: ");
            host_write(state->copies[i].command, strlen(state->copies[i].command) - 1);
            host_print("\n");
            report_reason(copy->failure, NULL, NULL);
            return refuse(state);
        }
        if (copy->runs && copy->into_dir && state->copies[i].dest_suffix[0] != '\0') {
            say("A directory stands where the run would write a file: ", state->copies[i].dest_text,
                "\n");
            report_reason(state->copies[i].dest_text,
                          ": move it away, or choose another Wendle project directory", NULL);
            return refuse(state);
        }
        planned_walk walk = {};
        while (for_each_planned_file(state, i, &walk))
            if (blocking(state, &walk.file) != 0)
                return refuse_file(state, &walk.file);
    }
    return 0;
}

// A database directory that is, after links, a directory the run reads
// from: the run would write over the installation or the project.
static unsigned char check_not_aliased(run_state *state) {
    const char *dbs[2] = {state->type_db_dir, state->inst_db_dir};
    const char *others[3] = {state->program_dir, state->data_dir, state->source_dir};
    const char *names[3] = {"the directory KESTRA is installed in",
                            "the installation's DB directory", "the Ostrel project directory"};
    for (int d = 0; d < 2; d++)
        for (int o = 0; o < 3; o++) {
            int how = host_same_dir(dbs[d], others[o]);
            if (how == 0)
                continue;
            say("The Wendle DB directory ", dbs[d], " is ");
            host_print(names[o]);
            host_print(": ");
            host_print(others[o]);
            host_print("\n");
            if (how == HOST_SAME_BY_MOUNT)
                report_reason(dbs[d],
                              " is the same directory, reached through a mount; choose another "
                              "Wendle project directory, or undo the mount",
                              NULL);
            else if (how == HOST_SAME_NAME)
                report_reason(dbs[d],
                              " is that very directory; choose another Wendle project "
                              "directory",
                              NULL);
            else
                report_reason(dbs[d],
                              " reaches it through a link; choose another Wendle project "
                              "directory, or remove the link",
                              NULL);
            return refuse(state);
        }
    return 0;
}

// A run that keeps files makes its folder in TARGET\KESTRA.OLD, or makes
// that first: a file there, a place of another user's, or one it may not
// write would stop the run at the first file it keeps.
static unsigned char check_keep_folder(run_state *state) {
    static const char what[] = "folder of the files that runs keep";
    if (!keeps_any(state))
        return 0;
    char root[KEEP_PATH_SIZE];
    keep_root_path(state, root);
    if (host_is_dir(root))
        return check_own_place(state, root, HOST_OWN_DIR, what) ||
               check_takes_entries(state, root, what);
    return check_not_file(state, root, what) ||
           check_takes_entries(state, state->target_dir, target_name);
}

// The copies get the table as it stands: it must fit the host's limit too.
static unsigned char check_copies_environment(run_state *state) {
    size_t size = host_env_block_size(NULL, 0);
    size_t limit = host_max_env_block();
    if (size <= limit)
        return 0;
    host_printf("The environment the copies would get is %zu bytes, %zu over the limit of %zu.\n",
                size, size - limit, limit);
    report_reason("remove entries the copies do not need from the environment, or shorten PATH",
                  NULL, NULL);
    return refuse(state);
}

// The host could not form the plan of the copies' files.
static unsigned char check_planned(run_state *state) {
    if (state->files_planned)
        return 0;
    host_print("The files the copies would write could not be looked over.\n");
    report_reason(state->plan_reason, NULL, NULL);
    return refuse(state);
}

unsigned char check_run(run_state *state) {
    if (state->failed)
        return 1;
    // What is wrong with the values themselves comes first, so that a user
    // who mends what is said is not then told of a value's length.
    return check_not_empty(state, state->source_dir, source_name) ||
           check_not_empty(state, state->target_dir, target_name) || check_names(state) ||
           check_passable(state) || check_source(state) || check_commands(state) ||
           check_copies_environment(state) || check_environment(state) ||
           check_interpreter(state) || check_converter(state) || check_target(state) ||
           check_planned(state) || check_not_aliased(state) || check_full_paths(state) ||
           check_files(state) || check_keep_folder(state) || check_room(state);
}
