// The program's entry: prepares the host, runs one migration, and ends the
// process with the run's exit status.
#include "host.h"
#include "run_state.h"

// The record of the run, alive from start to exit.
static run_state state;

int main(int argc, char **argv) {
    host_init(argc, argv);
    host_exit(kestra_run(&state, argc, argv));
}
