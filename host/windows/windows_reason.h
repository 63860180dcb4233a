// The reason a Windows call gave, in the system's own words.
#ifndef KESTRA_WINDOWS_REASON_H
#define KESTRA_WINDOWS_REASON_H

// Makes the reason before followed by the system's text for the error
// code (FormatMessage, without its closing full stop), or "system error N"
// where the system has none.
void windows_reason(unsigned long code, const char *before);

// The system's own text for the error code alone as the reason.
void system_reason(unsigned long code);

// The reason for the last failed system call (GetLastError).
void last_error_reason();

// Whether the path is empty, which names nothing here; the reason then
// says so.
bool empty_path(const char *path);

#endif
