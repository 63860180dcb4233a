// Console intake: reading one line, and the directory prompt with its rules.
#include "host.h"
#include "run_state.h"

#include <string.h>

#define CTRL_Z 0x1A // the DOS end-of-file character

static const char drive_message[] = "Directory must include the drive.\n";
static const char wildcard_message[] = "Directory name cannot include wildcards.\n";
static const char too_long_message[] = "Directory name is too long.\n";
static const char inexact_message[] = "Answer holds a character the code page cannot hold.\n";

unsigned char read_line(char *buffer, size_t size) {
    size_t used = 0;
    unsigned char too_long = 0;
    unsigned char inexact = 0;
    buffer[0] = '\0';
    for (;;) {
        int c = host_read_char();
        if (c == HOST_EOF || c == '\n')
            break;
        if (c == HOST_INEXACT) {
            inexact = 1;
            continue;
        }
        if (c == CTRL_Z) {
            host_end_input();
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
    return inexact ? READ_INEXACT : too_long;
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
        if (*p == '\\' || *p == '/')
            last = p + 1;
    }
    if (last == answer && names_drive(answer))
        last = skip_spaces(answer) + 2;
    return last;
}

static int has_wildcard(const char *component) {
    return strpbrk(component, "*?") != NULL;
}

// Tests an answer against the two rules, printing a message for each one
// it breaks.  Returns 1 when it is refused.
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
        if (!overlong && dir[0] == '\0')
            return 1;
        if (overlong || strlen(dir) > max_length) {
            host_print(too_long_message);
            continue;
        }
        if (!refuse_answer(dir))
            return 0;
    }
}
