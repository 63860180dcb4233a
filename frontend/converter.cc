// Converter runs: TARVO for the type database, then the instance database.
#include "command.h"
#include "host.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

const char converter_type_format[] = "%sTARVO -p %s %s %s\n";
const char converter_instance_format[] = "%sTARVO -l %s %s %s\n";

// Reports a run that could not be started, and why.
static void report_not_started(const char *command, unsigned char formed) {
    host_print("'");
    host_print(command);
    host_print("' failed.\n");
    if (formed != COMMAND_OK)
        report_reason("TARVO's command cannot be handed to the command interpreter", NULL, NULL);
    else
        report_reason("TARVO could not be started: ", host_reason(), NULL);
}

// Reports a run on the database db_dir that started and ended with a
// non-zero status.
static void report_status(const char *command, int status, const char *db_dir) {
    host_print("'");
    host_print(command);
    host_printf("' ended with exit status %d.\n", status);
    char why[DIR_SIZE + 160];
    char name[96];
    int sig = host_command_signal(name, sizeof name);
    if (sig > 0) {
        snprintf(why, sizeof why, "TARVO was ended by signal %d (%s) on the database %s", sig, name,
                 db_dir);
        report_reason(why, ", not by an exit status of its own: it did not finish its work", NULL);
        return;
    }
    snprintf(why, sizeof why, "TARVO ended with exit status %d on the database %s", status, db_dir);
    report_reason(why, "; its own messages say why", NULL);
}

unsigned char form_converter_command(const run_state *state, const char *format, const char *db_dir,
                                     char *text, char *bad) {
    const char *values[4] = {state->program_dir, state->source_dir, state->revision, db_dir};
    *bad = '\0';
    return command_format(text, COMMAND_SIZE, format, values, 4, bad);
}

// The plan's slot for the run with this format.
static int run_index(const char *format) {
    return format == converter_instance_format ? 1 : 0;
}

void run_converter(run_state *state, const char *format, const char *db_dir) {
    if (state->failed)
        return;
    int run = run_index(format);
    unsigned char formed = state->converter_formed[run];
    memcpy(state->command_text, state->converter_text[run], COMMAND_SIZE);
    // The plan formed the text from the same directory, which a failure names.
    if (state->verbose)
        host_print(state->command_text);
    int result = formed == COMMAND_OK ? host_run_command(state->command_text) : -1;
    if (result < 0) {
        state->failed = 1;
        report_not_started(state->command_text, formed);
    } else if (result != 0) {
        state->exit_status = EXIT_FAILED;
        report_status(state->command_text, result, db_dir);
    }
}
