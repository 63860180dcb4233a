// Converter runs: placeholder until the stage is written.
#include "run_state.h"

const char converter_type_format[] = "%sTARVO -p %s %s %s\n";
const char converter_instance_format[] = "%sTARVO -l %s %s %s\n";

void run_converter(run_state *, const char *, const char *) {}
