// The driver: one straight sequence of steps over one run_state record.
#ifndef KESTRA_DRIVER_H
#define KESTRA_DRIVER_H

#include "run_state.h"

// Runs one migration with the given argument list (argv[0] is the program)
// and returns the exit status.  The program's entry passes it to host_exit.
// A run whose standard output could not be written ends with EXIT_FAILED
// where it would have ended with EXIT_DONE.
int kestra_run(run_state *state, int argc, char **argv);

#endif
