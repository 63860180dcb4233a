// Console output through the C library's standard output stream, which
// both platform hosts use; each host sets up the stream's buffering and
// reads standard input itself.
#include "host.h"

#include <stdarg.h>
#include <stdio.h>

void host_write(const char *text, size_t len) {
    fwrite(text, 1, len, stdout);
}

void host_print(const char *text) {
    fputs(text, stdout);
}

void host_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void host_flush(void) {
    fflush(stdout);
}

void host_print_error(const char *text) {
    fflush(stdout);
    fputs(text, stderr);
    fflush(stderr);
}
