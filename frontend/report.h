// How every stage says why it failed.
#ifndef KESTRA_REPORT_H
#define KESTRA_REPORT_H

// Prints "kestra: " and the pieces given, then a line end, on standard
// error; NULL pieces are left out.  The one way every failure says why.
void report_reason(const char *first, const char *second, const char *third);

#endif
