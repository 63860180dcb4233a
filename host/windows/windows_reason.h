// The reason a Windows call gave, in the system's own words.
#ifndef KESTRA_WINDOWS_REASON_H
#define KESTRA_WINDOWS_REASON_H

// Makes the reason before followed by the system's text for the error
// code (FormatMessage, without its closing full stop), or "system error N"
// where the system has none.
void windows_reason(unsigned long code, const char *before);

#endif
