// A child for the Windows host's tests: records what it was given.
//
//   probe [ARGS...]
//
// Into the file that the environment entry KESTRA_PROBE_RECORD names, it
// writes one line "arg:VALUE" for each argument, then one line "env:ENTRY"
// for each entry of its environment block in order, and exits with the
// number of arguments.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    const char *record = getenv("KESTRA_PROBE_RECORD");
    FILE *out = record == nullptr ? nullptr : fopen(record, "wb");
    if (out == nullptr)
        return 100;
    for (int i = 1; i < argc; ++i)
        fprintf(out, "arg:%s\n", argv[i]);
    char *block = GetEnvironmentStringsA();
    for (const char *entry = block; entry != nullptr && *entry != '\0'; entry += strlen(entry) + 1)
        fprintf(out, "env:%s\n", entry);
    FreeEnvironmentStringsA(block);
    fclose(out);
    return argc - 1;
}
