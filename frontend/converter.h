// The converter runs: TARVO on the type database, then on the instance
// database, each with the command text the plan formed.
#ifndef KESTRA_CONVERTER_H
#define KESTRA_CONVERTER_H

#include "run_state.h"

// The converter run on database directory db (DB_TYPE, then DB_INST),
// with the plan's text.  Sets `failed` when the run cannot be started; a
// run that ended with a non-zero status is reported and makes the exit
// status EXIT_FAILED without setting `failed`.
void run_converter(run_state *state, int db);

#endif
