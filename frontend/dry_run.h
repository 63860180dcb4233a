// The dry run: the plan of a run that the check passed, printed.
#ifndef KESTRA_DRY_RUN_H
#define KESTRA_DRY_RUN_H

#include "run_state.h"

// Prints the plan of a run that check_run() passed: the directories it
// would create, each copy it would run with every file that copy would
// write (new, or replacing which file), the environment entries it would
// set, and both converter commands; then a summary of each database
// directory: its files new and replacing a file (the converted database
// named when it is one), and where the replaced files would be kept, by
// the counts of count_files(), which the run's closing line gives too.
// Creates, copies and runs nothing; of the disk it looks only at whether
// the directories it would create stand.
void print_plan(const run_state *state);

#endif
