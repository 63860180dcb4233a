// The reason text that host_reason() gives, kept by each platform host.
#ifndef KESTRA_REASON_H
#define KESTRA_REASON_H

// Makes the reason the texts given, joined; cut to fit HOST_REASON_SIZE.
void set_reason(const char *first, const char *second = "", const char *third = "");

#endif
