// A host in memory for the fuzz targets: standard input from the fuzzer's
// bytes, standard output into a string, and an environment table of
// pointers, as the real host keeps it.  Nothing touches the file system.
#ifndef KESTRA_FUZZ_HOST_H
#define KESTRA_FUZZ_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz_host {

// Forgets everything: standard input becomes these bytes, then its end;
// output and the table are emptied.
void reset(const uint8_t *input, size_t size);

// Whether every byte of standard input has been taken or input has ended.
bool input_ended();

// How many bytes of standard input have been taken.
size_t input_taken();

// Everything written to standard output since the last reset.
const std::string &output();

// The table, in order; each entry is the pointer that was set.
std::vector<const char *> &table();

} // namespace fuzz_host

#endif
