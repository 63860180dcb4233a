// The command line's own words: the option words before the values, the
// requests (--help, -h, /?, --version), the rules a command line keeps,
// and the version that --version and the banner show.
#ifndef KESTRA_OPTIONS_H
#define KESTRA_OPTIONS_H

#include "run_state.h"

// The banner's values, in static data behind a fixed marker.
struct version_record {
    char marker[8]; // seven bytes and a zero; nothing reads it
    unsigned char major;
    unsigned char minor;
    unsigned char sub_minor;
    unsigned char build;
    const char *notice;
};

extern const version_record kestra_version;

// The banner: the version line and the notice.
void print_banner(void);

// "--help", "-h", "/?" or "--version" as the first argument: prints the
// usage text or the version, and nothing else.  Returns 1 when it was one.
int take_request(int argc, char **argv);

// Takes the option words before the values, in any order, into state's
// flags.  Returns the index of the first value.
int take_options(run_state *state, int argc, char **argv);

// The command line against the option rule and the rules for values as a
// shell or a list delivers them: a first value that begins with "--" is an
// option of the tool; no word of the tool stands anywhere after the first
// value, where it would be taken for a value or ignored; a revision that
// holds ":" or a backslash is a directory, the revision left out; no value
// holds a control character; and the host takes each directory for the
// DOS path meant.  Takes the option words (take_options).  Returns 1
// after a usage error, which it has said on standard error with the
// short usage.
int check_usage(run_state *state, int argc, char **argv);

#endif
