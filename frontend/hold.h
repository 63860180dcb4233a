// One run into a target: the run's hold on it, and what a run that a
// signal stops says.
#ifndef KESTRA_HOLD_H
#define KESTRA_HOLD_H

#include "run_state.h"

// Takes the target for this run alone, from before the plan and the check
// to the run's end (the dry run's too).  A target that another run holds
// is refused at once, with a line saying that another run is working
// there, and nothing is changed.  Sets `failed` on a refusal and returns
// what it holds.
unsigned char hold_target(run_state *state);

// From here to the run's end, a signal that ends the run says first what
// it kept, as a failed run does (report_kept()), also with --quiet: the
// driver calls it before the run changes anything.
void watch_stop(run_state *state);

#endif
