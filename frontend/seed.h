// Database seeding: the plan's ten guarded copies carried out through the
// command interpreter, each held against the files the plan says it
// writes.
#ifndef KESTRA_SEED_H
#define KESTRA_SEED_H

#include "run_state.h"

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

#endif
