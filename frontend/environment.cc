// Search path and environment: placeholder until the stage is written.
#include "run_state.h"

const char *find_text_nocase(const char *, const char *) {
    return nullptr;
}

void prepare_environment(run_state *) {}
