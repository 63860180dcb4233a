// Converter runs: TARVO for the type database, then the instance database.
#include "converter.h"

#include "command.h"
#include "host.h"
#include "plan.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>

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

void run_converter(run_state *state, int db) {
    if (state->failed)
        return;
    const char *text = state->converter_text[db];
    unsigned char formed = state->converter_formed[db];
    if (state->verbose)
        host_print(text);
    int result = formed == COMMAND_OK ? host_run_command(text) : -1;
    if (result < 0) {
        state->failed = 1;
        report_not_started(text, formed);
    } else if (result != 0) {
        state->exit_status = EXIT_FAILED;
        report_status(text, result, database_dir(state, db));
    }
}
