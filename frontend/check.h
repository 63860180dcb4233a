// The check stage: the plan looked over before anything is changed.
#ifndef KESTRA_CHECK_H
#define KESTRA_CHECK_H

#include "run_state.h"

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

#endif
