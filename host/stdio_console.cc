// Console output through the C library's standard output stream, which
// both platform hosts use; each host sets up the stream's buffering and
// reads standard input itself.  A write that fails is remembered, not
// reported at once: the run goes on to its end, and the front end then
// says that output was lost.
#include "console.h"
#include "host.h"
#include "reason.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Whether a write to standard output has failed, and the system's error.
static int output_failed;
static int output_errno;

// Notes a failed write with the error it left.
static void note_failure(void) {
    if (!output_failed)
        output_errno = errno;
    output_failed = 1;
}

void console_output_lost(int err) {
    if (!output_failed)
        output_errno = err;
    output_failed = 1;
}

// The text since the last line feed, as far as it fits.
static char line_tail[256];
static size_t tail_len;

static void note_tail(const char *text, size_t len) {
    const char *end = text + len;
    for (const char *p = text; p < end; p++) {
        if (*p == '\n')
            tail_len = 0;
        else if (tail_len + 1 < sizeof line_tail)
            line_tail[tail_len++] = *p;
    }
}

const char *console_line_tail(void) {
    line_tail[tail_len] = '\0';
    return line_tail;
}

void console_new_line(void) {
    tail_len = 0;
}

void host_write(const char *text, size_t len) {
    note_tail(text, len);
    if (len > 0 && fwrite(text, 1, len, stdout) != len)
        note_failure();
}

void host_print(const char *text) {
    note_tail(text, strlen(text));
    if (text[0] != '\0' && fputs(text, stdout) == EOF)
        note_failure();
}

void host_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char shown[sizeof line_tail];
    int len = vsnprintf(shown, sizeof shown, format, copy);
    va_end(copy);
    // A longer text's tail is past what was formatted here: it is unknown.
    if (len >= 0 && size_t(len) < sizeof shown)
        note_tail(shown, size_t(len));
    else
        tail_len = 0;
    if (vprintf(format, args) < 0)
        note_failure();
    va_end(args);
}

void host_flush(void) {
    if (fflush(stdout) != 0)
        note_failure();
}

void host_print_error(const char *text) {
    host_flush();
    fputs(text, stderr);
    fflush(stderr);
}

int host_output_lost(void) {
    host_flush();
    if (!output_failed && ferror(stdout)) {
        output_failed = 1;
        output_errno = EIO;
    }
    if (output_failed)
        set_reason(output_errno != 0 ? strerror(output_errno) : "a write failed");
    return output_failed;
}
