// The reason line of a failure, on standard error.
#include "report.h"

#include "host.h"

#include <stddef.h>

void report_reason(const char *first, const char *second, const char *third) {
    host_print_error("kestra: ");
    host_print_error(first);
    if (second != NULL)
        host_print_error(second);
    if (third != NULL)
        host_print_error(third);
    host_print_error("\n");
}
