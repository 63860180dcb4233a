// Console intake: reading one line, and the directory prompt with its rules.
#include "prompt.h"

#include "host.h"
#include "path_text.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

#define CTRL_Z 0x1A // the DOS end-of-file character

static const char drive_message[] = "Directory must include the drive.\n";
static const char wildcard_message[] = "Directory name cannot include wildcards.\n";
static const char too_long_message[] = "Directory name is too long.\n";
static const char inexact_message[] = "Answer holds a character the code page cannot hold.\n";
static const char control_message[] = "Directory name cannot include control characters.\n";

unsigned char read_line(char *buffer, size_t size) {
    size_t used = 0;
    unsigned char too_long = 0;
    unsigned char inexact = 0;
    unsigned char ended = 0;
    buffer[0] = '\0';
    for (;;) {
        int c = host_read_char();
        ended = c == HOST_EOF;
        if (c == HOST_EOF || c == '\n')
            break;
        if (c == HOST_INEXACT) {
            inexact = 1;
            continue;
        }
        if (c == CTRL_Z) {
            host_end_input();
            ended = 1;
            break;
        }
        if (c == '\r')
            continue;
        if (used + 1 < size)
            buffer[used++] = (char)c;
        else
            too_long = 1;
    }
    buffer[too_long || inexact ? 0 : used] = '\0';
    if (inexact)
        return READ_INEXACT;
    if (ended && used == 0 && !too_long)
        return READ_ENDED;
    return too_long;
}

void refuse_inexact_answer(void) {
    host_print(inexact_message);
    host_print_error("kestra: ");
    host_print_error(host_reason());
    host_print_error("\n");
}

// The answer past its leading spaces (0x20 only; a tab is a character).
static const char *skip_spaces(const char *answer) {
    while (*answer == ' ')
        answer++;
    return answer;
}

// Whether the answer names a drive: its second character, counted after
// the leading spaces, is a colon.
static int names_drive(const char *answer) {
    const char *start = skip_spaces(answer);
    return start[0] != '\0' && start[1] == ':';
}

// The last component: after the last separator, else after the drive,
// else the whole answer.
static const char *last_component(const char *answer) {
    const char *last = answer;
    for (const char *p = answer; *p != '\0'; p += host_char_bytes(p)) {
        if (is_path_separator(*p))
            last = p + 1;
    }
    if (last == answer && names_drive(answer))
        last = skip_spaces(answer) + 2;
    return last;
}

static int has_wildcard(const char *component) {
    return strpbrk(component, "*?") != NULL;
}

const char *find_control_char(const char *value) {
    for (const char *p = value; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return p;
    }
    return NULL;
}

void report_control_char(const char *what, const char *value, const char *at) {
    char why[200];
    snprintf(why, sizeof why,
             "%s holds the control character 0x%02X at character %u, as a terminal's keys give "
             "where no line editing takes them: give the value without it",
             what, (unsigned)(unsigned char)*at, (unsigned)(at - value + 1));
    report_reason(why, NULL, NULL);
}

// Tests an answer against the rules, printing a message for each one it
// breaks: the drive, the wildcards, the control characters, and what the
// host takes for another place than the DOS path meant.  Returns 1 when it
// is refused.
static unsigned char refuse_answer(const char *answer) {
    unsigned char refused = 0;
    if (!names_drive(answer)) {
        host_print(drive_message);
        refused = 1;
    }
    if (has_wildcard(last_component(answer))) {
        host_print(wildcard_message);
        refused = 1;
    }
    const char *control = find_control_char(answer);
    if (control != NULL) {
        host_print(control_message);
        report_control_char("the answer", answer, control);
        refused = 1;
    } else if (!host_check_value(answer, HOST_VALUE_TYPED)) {
        report_reason(host_reason(), NULL, NULL);
        refused = 1;
    }
    return refused;
}

unsigned char prompt_directory(const char *label, char *dir, size_t max_length) {
    for (;;) {
        host_print(label);
        host_print(" (<CR> to exit): ");
        unsigned char overlong = read_line(dir, DIR_SIZE);
        if (overlong == READ_INEXACT) {
            refuse_inexact_answer();
            continue;
        }
        if (overlong == READ_ENDED)
            return PROMPT_ENDED;
        if (!overlong && dir[0] == '\0')
            return PROMPT_EMPTY;
        if (overlong || strlen(dir) > max_length) {
            host_print(too_long_message);
            continue;
        }
        if (!refuse_answer(dir))
            return 0;
    }
}
