// What the converter runs inherit: the search path with the program's
// directory in front, and the fixed WD and IMP entries.
#ifndef KESTRA_ENVIRONMENT_H
#define KESTRA_ENVIRONMENT_H

#include "run_state.h"

// The first occurrence of needle in haystack, letters a to z compared
// without regard to case; NULL when there is none.
const char *find_text_nocase(const char *haystack, const char *needle);

// The whole PATH entry that puts program_dir in front of the search path,
// "PATH=" + program_dir + ";" + the old value, never cut; it lives in
// static storage until exit.  NULL when the search path already holds
// program_dir, or when the entry would not fit that storage
// (*too_long is then set, when not NULL).  The plan forms it, once.
const char *form_path_entry(const char *program_dir, unsigned char *too_long);

// The PATH entry as the table holds it, "PATH=" + its value, in the same
// static storage as form_path_entry()'s (a later call of either replaces
// it); NULL when the table has no PATH or it does not fit.  Only where
// the plan's entry is NULL, so that it replaces no entry in use.
const char *current_path_entry(void);

// The fixed entries every converter run gets.
extern const char wd_entry[];  // "WD=XXXXXXXXXXXXXXXXXXXXXXX"
extern const char imp_entry[]; // "IMP=XXXXXXXXXXXXXXXXXXXXXXX"

// Sets the plan's path_entry, when there is one, then WD and IMP, for the
// converter runs that follow.  An entry the table cannot take sets
// `failed` with a message, and no later entry is set.
void prepare_environment(run_state *state);

#endif
