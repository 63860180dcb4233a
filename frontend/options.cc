// The command line's own words: the option words before the values, the
// requests (--help, -h, /?, --version), the rules a command line keeps,
// and the version that --version and the banner show.
#include "options.h"

#include "host.h"
#include "prompt.h"
#include "report.h"
#include "run_state.h"

#include <stdio.h>
#include <string.h>

// The project's version (CMake's, the one source): 2.53.1 is "2.53 build
// 001", the minor's two digits side by side.
const version_record kestra_version = {
    "KESTRAV",
    KESTRA_VERSION_MAJOR,
    KESTRA_VERSION_MINOR / 10,
    KESTRA_VERSION_MINOR % 10,
    KESTRA_VERSION_BUILD,
    "Copyright (C) 1994-2026 Kestra Software. All rights reserved.",
};

// The first lines of the usage text, which a usage error shows.
#define SHORT_USAGE                                                                                \
    "Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]\n"                 \
    "       kestra --help | -h | /?\n"                                                             \
    "       kestra --version\n"

static const char usage_text[] =
    SHORT_USAGE "\n"
                "Prepares the Wendle project TARGET from the Ostrel project SOURCE at\n"
                "REVISION: creates TARGET and its database directories db_type and db_inst,\n"
                "seeds both with the installed DBD and IMP files, and runs the converter\n"
                "TARVO on each.  A value the command line leaves out is asked for.\n"
                "\n"
                "  SOURCE          the Ostrel project directory, at most 79 characters\n"
                "  REVISION        the Ostrel revision, at most 9 characters (300 when asked)\n"
                "  TARGET          the Wendle project directory, at most 71 characters\n"
                "  -n, --dry-run   check the run and print its plan; change nothing\n"
                "  -d, --verbose   print each command before it runs\n"
                "  --quiet         leave out the closing line of a run that went through\n"
                "  --no-keep       keep no copy of a file that a copy replaces\n"
                "  --help, -h, /?  print this text\n"
                "  --version       print the version\n"
                "\n"
                "Options come before the values, in any order; -nd and -dn are -n -d.\n"
                "A run that went through ends with a line on standard error that counts\n"
                "the files each database directory got.\n"
                "Exit status: 0 done; 1 a step failed, or output could not be written;\n"
                "2 a directory question was left, or the command line was wrong.\n";

// The first line of the banner, which --version prints too.
static void print_version_line(void) {
    host_printf("KESTRA version %u.%u%u build %03u\n", (unsigned)kestra_version.major,
                (unsigned)kestra_version.minor, (unsigned)kestra_version.sub_minor,
                (unsigned)kestra_version.build);
}

void print_banner(void) {
    print_version_line();
    host_print(kestra_version.notice);
    host_print("\n");
}

// An option word before the values and the flags it sets.
struct option_word {
    const char *word;
    unsigned char dry_run, verbose, quiet, no_keep;
};

static const option_word option_words[] = {
    {"-n", 1, 0, 0, 0},        {"--dry-run", 1, 0, 0, 0}, {"-d", 0, 1, 0, 0},
    {"--verbose", 0, 1, 0, 0}, {"-nd", 1, 1, 0, 0},       {"-dn", 1, 1, 0, 0},
    {"--quiet", 0, 0, 1, 0},   {"--no-keep", 0, 0, 0, 1},
};

#define OPTION_WORDS (sizeof option_words / sizeof option_words[0])

// The option word spelt exactly as word, or NULL.
static const option_word *find_option(const char *word) {
    for (size_t i = 0; i < OPTION_WORDS; i++)
        if (strcmp(option_words[i].word, word) == 0)
            return &option_words[i];
    return NULL;
}

static int is_request(const char *word) {
    return strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0 || strcmp(word, "/?") == 0 ||
           strcmp(word, "--version") == 0;
}

int take_options(run_state *state, int argc, char **argv) {
    int next = 1;
    for (; next < argc; next++) {
        const option_word *option = find_option(argv[next]);
        if (option == NULL)
            break;
        state->dry_run |= option->dry_run;
        state->verbose |= option->verbose;
        state->quiet |= option->quiet;
        state->no_keep |= option->no_keep;
    }
    return next;
}

// A usage error: what was wrong on standard error, then the short usage.
static int usage_error(const char *first, const char *second, const char *third) {
    report_reason(first, second, third);
    host_print_error(SHORT_USAGE);
    return 1;
}

// Whether an argument is a word of the tool's own: an option, a request,
// or anything that begins with "--", which no value does.
static int is_tool_word(const char *arg) {
    return find_option(arg) != NULL || is_request(arg) || strncmp(arg, "--", 2) == 0;
}

// What the values are called, in their order on the command line.
static const char *const value_names[3] = {"Ostrel project directory", "Ostrel revision",
                                           "Wendle project directory"};

// A tool word in place `place` of the values (0 the source): where it stands.
static const char *const misplaced_word[] = {
    "",
    " stands where the revision goes: options come before the values",
    " stands where the Wendle project directory goes: options come before the values",
    " after the three values: options come before the values",
};

int check_usage(run_state *state, int argc, char **argv) {
    int first = take_options(state, argc, argv);
    if (first < argc && strncmp(argv[first], "--", 2) == 0) {
        if (is_request(argv[first]))
            return usage_error(argv[first], " comes alone, as the first argument", NULL);
        return usage_error("unknown option ", argv[first], NULL);
    }
    for (int i = first + 1; i < argc; i++)
        if (is_tool_word(argv[i]))
            return usage_error(argv[i], misplaced_word[i - first < 3 ? i - first : 3], NULL);
    if (first + 1 < argc && strpbrk(argv[first + 1], ":\\") != NULL)
        return usage_error("the second value, ", argv[first + 1],
                           ", looks like a directory: the revision comes between the two "
                           "directories (kestra SOURCE REVISION TARGET)");
    for (int v = 0; v < 3 && first + v < argc; v++) {
        const char *value = argv[first + v];
        const char *control = find_control_char(value);
        char what[40];
        snprintf(what, sizeof what, "the %s", value_names[v]);
        if (control != NULL) {
            report_control_char(what, value, control);
            host_print_error(SHORT_USAGE);
            return 1;
        }
        if (v != 1 && !host_check_value(value, HOST_VALUE_ARGUMENT))
            return usage_error(what, ": ", host_reason());
    }
    return 0;
}

int take_request(int argc, char **argv) {
    if (argc < 2)
        return 0;
    const char *first = argv[1];
    if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0 || strcmp(first, "/?") == 0) {
        host_print(usage_text);
        host_print(host_help_note());
        return 1;
    }
    if (strcmp(first, "--version") == 0) {
        print_version_line();
        host_print("kestra " KESTRA_PACKAGE_VERSION "\n");
        return 1;
    }
    return 0;
}
