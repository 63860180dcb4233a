// The plan of the run, formed once by the driver before anything changes:
// the ten guarded copies with their commands, both converter commands,
// the PATH entry, and from the host every file each copy would write.
// Every later stage reads it; none forms a text of it again.
#ifndef KESTRA_PLAN_H
#define KESTRA_PLAN_H

#include "host.h"
#include "run_state.h"

#include <stddef.h>

// Forms the plan in state: the ten copies with their guards and commands,
// both converter commands, the PATH entry with whether it is too long,
// and the host's plan of every file the copies write, which also says
// which copies run.  Needs the intake's values and the own directory.
// Called once, by the driver; a plan formed before is given back first.
void plan_run(run_state *state);

// Gives back the host's plan of the files.
void forget_plan(run_state *state);

// The database directory with index db (DB_TYPE or DB_INST).
const char *database_dir(const run_state *state, int db);

// The files copy i would write: planned files *first up to *first +
// *count - 1; none when the host could not form the plan.
void planned_range(const run_state *state, int i, size_t *first, size_t *count);

// Fills *file with file k of the host's plan.
void planned_file(const run_state *state, size_t k, host_planned_file *file);

// A walk over the files one copy writes, in the plan's order.  It starts
// zeroed, and each step stands it on the next file:
//     planned_walk walk = {};
//     while (for_each_planned_file(state, i, &walk))
//         ... walk.file, planned file walk.k of the plan ...
// A walk left part-way goes on from the file after the one it stopped at.
struct planned_walk {
    unsigned char started;  // 1 once it has taken its first step
    size_t k;               // the file it stands on, in the whole plan
    size_t end;             // one past the copy's last file
    host_planned_file file; // file k
};

// Steps walk to the next file copy i writes.  Returns 1 with walk->file
// filled, or 0 when the copy has no file left.
int for_each_planned_file(const run_state *state, int i, planned_walk *walk);

// Whether a planned file replaces a file that stands there before the
// run, which the run then keeps; a file this run wrote itself is not one.
int is_kept(const host_planned_file *file);

// The name a planned file has in its directory: the name of the file it
// writes, and of the one it replaces there.
const char *dest_name(const host_planned_file *file);

// What the seeding would write into one database directory, counted from
// the plan: the one count behind the dry run's summary and the run's
// closing line.
struct plan_count {
    unsigned long got;                // the files the directory gets
    unsigned long replaced;           // how many of them replace a file there now
    unsigned long kept;               // how many of those a run keeps (is_kept), --no-keep aside
    unsigned char converted_replaced; // 1 when the converted database is among the replaced
};

// Counts the plan of db_type into counts[DB_TYPE] and of db_inst into
// counts[DB_INST].  Prints nothing.
void count_files(const run_state *state, plan_count counts[2]);

// The converted database's name, NUVDB.DBD: the file the seeding's last
// DBD copy into each database directory writes.
const char *converted_name(const run_state *state);

// Counts, from the plan the dry run prints, the files the seeding would
// write into each database directory and how many of them replace a file
// there now, into files_got and files_replaced (by count_files), for the
// run's closing line.  Prints nothing.
void count_plan(run_state *state);

#endif
