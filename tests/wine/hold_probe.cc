// A run's hold on a target, taken by the Windows host and kept until its
// standard input ends: the other side of the Wine test of one run per
// target.
//
//   hold_probe TARGET
//
// Prints "taken", "busy" or "failed: REASON" on a line of its own, then,
// when it took the hold, reads standard input to its end and exits 0.
#include "host.h"

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    unsigned long holder = 0;
    int held = host_hold_target(argv[1], &holder);
    if (held == HOST_HOLD_BUSY)
        printf("busy\n");
    else if (held != HOST_HOLD_TAKEN)
        printf("failed: %s\n", host_reason());
    else
        printf("taken\n");
    fflush(stdout);
    if (held != HOST_HOLD_TAKEN)
        return 1;
    while (getchar() != EOF) {
    }
    return 0;
}
