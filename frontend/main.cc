// The program's entry: prepares the host, takes the arguments as the host
// reads them, runs one migration, and ends the process with the run's exit
// status.
#include "driver.h"
#include "host.h"
#include "report.h"
#include "run_state.h"

// The record of the run, alive from start to exit.
static run_state state;

int main(int argc, char **argv) {
    host_init(argc, argv);
    char **args = argv;
    int count = host_arguments(argc, argv, &args);
    if (count < 0) {
        // A look-alike of a value would be another directory: nothing runs.
        host_print("Command line holds a character the code page cannot hold.\n");
        report_reason(host_reason(), NULL, NULL);
        host_exit(EXIT_FAILED);
    }
    host_exit(kestra_run(&state, count, args));
}
