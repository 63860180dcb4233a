// Database seeding: placeholder until the guarded copies are written.
#include "run_state.h"

unsigned char copy_matching(const char *, const char *, const char *, const char *, unsigned char) {
    return 0;
}

unsigned char seed_databases(run_state *state) {
    return state->failed;
}
