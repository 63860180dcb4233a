// Converter runs: TARVO for the type database, then the instance database.
#include "command.h"
#include "host.h"
#include "run_state.h"

const char converter_type_format[] = "%sTARVO -p %s %s %s\n";
const char converter_instance_format[] = "%sTARVO -l %s %s %s\n";

// Reports a run that could not be started.
static void report_not_started(const char *command) {
    host_print("'");
    host_print(command);
    host_print("' failed.\n");
}

// Reports a run that started and ended with a non-zero status.
static void report_status(const char *command, int status) {
    host_print("'");
    host_print(command);
    host_printf("' ended with exit status %d.\n", status);
}

void run_converter(run_state *state, const char *format, const char *db_dir) {
    if (state->failed)
        return;
    const char *values[4] = {state->program_dir, state->source_dir, state->revision, db_dir};
    unsigned char formed =
        command_format(state->command_text, sizeof state->command_text, format, values, 4);
    if (state->verbose)
        host_print(state->command_text);
    int result = formed == COMMAND_OK ? host_run_command(state->command_text) : -1;
    if (result < 0) {
        state->failed = 1;
        state->exit_status = EXIT_FAILED;
        report_not_started(state->command_text);
    } else if (result != 0) {
        state->exit_status = EXIT_FAILED;
        report_status(state->command_text, result);
    }
}
