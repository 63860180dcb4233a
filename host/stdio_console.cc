// Console output through the C library's standard output stream, which
// both platform hosts use; each host sets up the stream's buffering and
// reads standard input itself.  A write that fails is remembered, not
// reported at once: the run goes on to its end, and the front end then
// says that output was lost.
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

void host_write(const char *text, size_t len) {
    if (len > 0 && fwrite(text, 1, len, stdout) != len)
        note_failure();
}

void host_print(const char *text) {
    if (text[0] != '\0' && fputs(text, stdout) == EOF)
        note_failure();
}

void host_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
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
