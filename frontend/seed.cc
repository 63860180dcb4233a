// Database seeding: guarded copies of the installed DBD and IMP files.
#include "command.h"
#include "host.h"
#include "run_state.h"

#include <string.h>

// The redirection that silences the interpreter when verbose is clear.
static const char quiet_redirect[] = "> nul";

// Reports a source with nothing to copy; verbose runs only.
static void report_missing(const char *check_text) {
    host_print("'");
    host_print(check_text);
    host_print("' does not exist, not copied\n");
}

// Reports a copy that could not be run or that failed.
static void report_failed(const char *command) {
    host_print("'");
    host_print(command);
    host_print("'failed.\n");
}

// Forms the copy command for source + pattern into dest + suffix: with
// plain words it is exactly "copy %s%s %s%s %s\n" of those values and the
// redirection.  Returns nonzero when the command cannot be run.
static unsigned char form_copy(char *command, size_t size, const char *source_dir,
                               const char *pattern, const char *dest_dir, const char *dest_suffix,
                               unsigned char verbose) {
    unsigned char result = COMMAND_OK;
    command[0] = '\0';
    result |= command_add_text(command, size, "copy ");
    result |= command_add_word(command, size, source_dir, pattern);
    result |= command_add_text(command, size, " ");
    result |= command_add_word(command, size, dest_dir, dest_suffix);
    result |= command_add_text(command, size, " ");
    result |= command_add_text(command, size, verbose ? "" : quiet_redirect);
    result |= command_add_text(command, size, "\n");
    return result;
}

unsigned char copy_matching(const char *source_dir, const char *pattern, const char *dest_dir,
                            const char *dest_suffix, unsigned char verbose) {
    char copy_command[COMMAND_SIZE];
    copy_command[0] = '\0';
    command_add_text(copy_command, sizeof copy_command, source_dir);
    command_add_text(copy_command, sizeof copy_command, pattern);
    if (!host_find_first(copy_command)) {
        if (verbose)
            report_missing(copy_command);
        return 0;
    }
    unsigned char formed = form_copy(copy_command, sizeof copy_command, source_dir, pattern,
                                     dest_dir, dest_suffix, verbose);
    if (verbose)
        host_print(copy_command);
    if (formed != COMMAND_OK || host_run_command(copy_command) != 0) {
        report_failed(copy_command);
        return 1;
    }
    return 0;
}

unsigned char seed_databases(run_state *state) {
    const char *copies[10][4] = {
        {state->program_dir, "*.DBD", state->type_db_dir, ""},
        {state->data_dir, "*.DBD", state->type_db_dir, ""},
        {state->type_db_dir, "\\WDN.DBD", state->type_db_dir, "\\NUVDB.DBD"},
        {state->program_dir, "*.DBD", state->inst_db_dir, ""},
        {state->data_dir, "*.DBD", state->inst_db_dir, ""},
        {state->inst_db_dir, "\\WDN.DBD", state->inst_db_dir, "\\NUVDB.DBD"},
        {state->program_dir, "*.IMP", state->type_db_dir, ""},
        {state->data_dir, "*.IMP", state->type_db_dir, ""},
        {state->program_dir, "*.IMP", state->inst_db_dir, ""},
        {state->data_dir, "*.IMP", state->inst_db_dir, ""},
    };
    for (int i = 0; i < 10 && !state->failed; i++) {
        const char *const *c = copies[i];
        state->failed = copy_matching(c[0], c[1], c[2], c[3], state->verbose);
        if (state->failed)
            state->exit_status = EXIT_FAILED;
    }
    return state->failed;
}
