// The run's hold on its target, and what a run that a signal stops says.
#include "hold.h"

#include "host.h"
#include "keep.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>

// A signal ends the run while a command runs: what it kept is said as a
// run that failed says it, also with --quiet, before the process ends.
static void report_stopped(void *context) {
    run_state *state = (run_state *)context;
    // A copy that keeps what it replaces itself has kept some of its files.
    if (state->keep_in_copy)
        settle_kept(state, state->keep_copy, 0);
    state->failed = 1;
    report_kept(state);
}

void watch_stop(run_state *state) {
    host_on_stop(report_stopped, state);
}

unsigned char hold_target(run_state *state) {
    if (state->failed)
        return 1;
    if (state->target_dir[0] == '\0')
        return 0; // an empty target names nothing: the check says so
    unsigned long holder = 0;
    int held = host_hold_target(state->target_dir, &holder);
    if (held == HOST_HOLD_TAKEN)
        return 0;
    if (held == HOST_HOLD_BUSY) {
        host_print("Another run is working in the Wendle project directory: ");
        host_print(state->target_dir);
        host_print("\n");
        char who[64];
        if (holder != 0)
            snprintf(who, sizeof who, ": another run (process %lu) is working there", holder);
        else
            snprintf(who, sizeof who, ": another run is working there");
        report_reason(state->target_dir, who, "; let it end, then run again");
    } else {
        host_print("The Wendle project directory cannot be held for this run alone: ");
        host_print(state->target_dir);
        host_print("\n");
        report_reason(host_reason(), NULL, NULL);
    }
    state->failed = 1;
    return 1;
}
