// The reason of the last call that failed or answered no.
#include "reason.h"

#include "host.h"

#include <string.h>

static char reason_text[HOST_REASON_SIZE];

// Appends piece to reason_text as far as it fits.
static void add_piece(const char *piece) {
    size_t used = strlen(reason_text);
    size_t room = sizeof reason_text - 1 - used;
    size_t n = strlen(piece);
    if (n > room)
        n = room;
    memcpy(reason_text + used, piece, n);
    reason_text[used + n] = '\0';
}

void set_reason(const char *first, const char *second, const char *third) {
    reason_text[0] = '\0';
    add_piece(first);
    add_piece(second);
    add_piece(third);
}

const char *host_reason(void) {
    return reason_text;
}
