// The command line's options over the fake host: --help, -h, /?,
// --version, -n and -d; and the fake host's listings.
#include "fake_host.h"
#include "host.h"
#include "run_args.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two lines every dry run or real run is expected to begin with. A --version request prints
// only the first of them, and the usage has neither, so the tests compare the banner as a prefix
// or as the start of an exact text.
const std::string kBanner = "KESTRA version 2.53 build 001\n"
                            "Copyright (C) 1994-2026 Kestra Software. All rights reserved.\n";
// This line separates a dry run from a real one in the tests: its presence or absence is checked,
// and the plan text is cut out of the output from its end onwards.
const std::string kDryRun = "Dry run: nothing is created, copied or run.\n";
// First line of the usage, on standard output when help is asked for and on standard error, after
// the line with the reason, when the arguments are wrong.
const std::string kUsageLine =
    "Usage: kestra [-n] [-d] [--quiet] [--no-keep] [SOURCE [REVISION [TARGET]]]\n";

// What a command line is taken for.
enum Kind { USAGE, VERSION, DRY_RUN, RUN, USAGE_ERROR };

// The services a dry run, or a request for the usage or version, must
// never call: each of them changes something.
const char *const kChanging[] = {"make_dir", "run_command", "setenv"};

// Fixture for the option tests and base of the plan tests. GoogleTest calls SetUp once before a
// test body, but tests that do several runs call it again themselves, so it has to rebuild the
// whole fake host and not rely on a fresh one.
class Options : public ::testing::Test {
  protected:
    // SetUp does not touch this member. In a test that loops, a run starts with what the run
    // before it left here, so the checks on verbose, dry_run and the three values also require
    // run_with_args to set them anew.
    run_state state;

    // A tool in C:\KESTRA\BIN with its DB folder, and the source E:\S.
    void SetUp() override {
        // Must come first: the checks read the recorded calls, output and errors as a whole, and
        // anything left from an earlier run would be counted with the next one.
        fake::reset();
        fake::set_program_path("C:\\KESTRA\\BIN\\KESTRA.EXE");
        fake::set_env({"PATH=C:\\DOS", "COMSPEC=C:\\KESTRA\\BIN\\CMD.EXE"});
        fake::add_dir("C:\\KESTRA\\BIN");
        fake::add_file("C:\\KESTRA\\BIN\\TARVO"); // the converter beside the tool
        fake::add_dir("C:\\KESTRA\\DB");
        fake::add_dir("E:\\S");
        // WDN.DBD stands in both folders on purpose, so that the second copy into a database
        // directory replaces the first one's file. That is the case in which a name must be
        // counted once.
        fake::add_file("C:\\KESTRA\\BIN\\WDN.DBD");
        fake::add_file("C:\\KESTRA\\DB\\WDN.DBD");
        fake::add_file("C:\\KESTRA\\DB\\UNITS.DBD");
        fake::add_file("C:\\KESTRA\\DB\\PIPES.IMP");
        // More results than a run uses. With these files a database directory takes four copies
        // (*.DBD from BIN, *.DBD from DB, WDN.DBD to NUVDB.DBD, *.IMP), so both take eight, and
        // the two converter runs make ten.
        fake::push_command_results(0, 20);
    }

    // Runs the whole program on the arguments that follow the program's name and returns its exit
    // status. The fake host keeps recording, so call SetUp between two runs whose output is
    // compared exactly.
    int run(const std::vector<std::string> &args) {
        return run_with_args(&state, "C:\\KESTRA\\BIN\\KESTRA.EXE", args);
    }

    // Looks at the record of calls and not at the fake disk, so call it after the run and before
    // the next SetUp. It finds only services that are named in kChanging; the text passed in names
    // the case in a failure message.
    static void expect_nothing_changed(const std::string &what) {
        for (const char *service : kChanging)
            EXPECT_TRUE(fake::calls_of(service).empty()) << what << ": " << service << " called";
    }
};

// One command line and what it must lead to. input holds the answers typed at the prompts, a line
// for each value that was not given. The verbose setting and the three values are compared only
// for DRY_RUN and RUN, so the other kinds leave them at 0 and empty.
struct OptionCase {
    std::vector<std::string> args;
    std::string input;
    Kind kind;
    unsigned char verbose;
    std::string source, revision, target;
};

TEST_F(Options, FirstArgumentsAreTakenAsOptionsOnlyWhenSpeltExactly) {
    const std::string S = "E:\\S", T = "F:\\T";
    const OptionCase cases[] = {
        {{"--help"}, "", USAGE, 0, "", "", ""},
        {{"-h"}, "", USAGE, 0, "", "", ""},
        {{"/?"}, "", USAGE, 0, "", "", ""},
        {{"--help", S, "300", T}, "", USAGE, 0, "", "", ""},
        {{"--version"}, "", VERSION, 0, "", "", ""},
        {{"--version", S, "300", T}, "", VERSION, 0, "", "", ""},
        {{"-n", S, "300", T}, "", DRY_RUN, 0, S, "300", T},
        {{"-n", "-d", S, "300", T}, "", DRY_RUN, 1, S, "300", T},
        {{"-d", "-n", S, "300", T}, "", DRY_RUN, 1, S, "300", T},
        {{"-n"}, "E:\\S\n\nF:\\T\n", DRY_RUN, 0, S, "300", T},
        {{"-d", "-n"}, "E:\\S\n7\nF:\\T\n", DRY_RUN, 1, S, "7", T},
        {{"-d", S, "300", T}, "", RUN, 1, S, "300", T},
        {{S, "300", T}, "", RUN, 0, S, "300", T},
        // Before the values, in any order and as often as given, spelt exactly.
        {{"-n", "-n", S, "300", T}, "", DRY_RUN, 0, S, "300", T},
        {{"-nd", S, "300", T}, "", DRY_RUN, 1, S, "300", T},
        {{"-dn", S, "300", T}, "", DRY_RUN, 1, S, "300", T},
        {{"--dry-run", S, "300", T}, "", DRY_RUN, 0, S, "300", T},
        {{"--verbose", "--dry-run", S, "300", T}, "", DRY_RUN, 1, S, "300", T},
        {{"--quiet", "--no-keep", "-d", S, "300", T}, "", RUN, 1, S, "300", T},
        {{"-n", "/?", "300", T}, "", DRY_RUN, 0, "/?", "300", T},
        // A single-dash word in first place is the source, and further
        // arguments that are no option are ignored.
        {{"-N", "300", T}, "", RUN, 0, "-N", "300", T},
        {{"-D", "300", T}, "", RUN, 0, "-D", "300", T},
        {{"-n ", "300", T}, "", RUN, 0, "-n ", "300", T},
        {{"-?", "300", T}, "", RUN, 0, "-?", "300", T},
        {{"-nn", "300", T}, "", RUN, 0, "-nn", "300", T},
        {{S, "300", T, "more", "-D"}, "", RUN, 0, S, "300", T},
        // Usage errors: a first value that begins with "--" and is no
        // option; an option, or a word that begins with "--", after the values.
        {{"--bogus", S, "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{"-d", "--help", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{"--HELP", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{"--d", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{"--version=1", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{"-n", "--", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", T, "-n"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", T, "--dry-run"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", T, "-nd"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", T, "more", "--quiet"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", T, "--bogus"}, "", USAGE_ERROR, 0, "", "", ""},
        {{"-n", S, "300", T, "-h"}, "", USAGE_ERROR, 0, "", "", ""},
        // A word of the tool in the revision's or the target's place, where
        // it would be taken for a value.
        {{S, "-n", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "-n"}, "", USAGE_ERROR, 0, "", "", ""},
        {{"-n", S, "300", "-n"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "-d"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "-nd"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "-dn", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "--dry-run", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "--verbose"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "--quiet", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "--no-keep"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "--help", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "--version"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "-h", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "/?"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "--", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "--target=F:\\T"}, "", USAGE_ERROR, 0, "", "", ""},
        // The revision left out: a directory stands in its place.
        {{S, "F:\\P50"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "F:\\P50", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "F:"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "\\P50", T}, "", USAGE_ERROR, 0, "", "", ""},
        // A control character in any value, as an arrow key at a terminal
        // without line editing leaves it.
        {{"E:\\S\x1b[D", "300", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "30\x1b[A", T}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "F:\\T\x7f"}, "", USAGE_ERROR, 0, "", "", ""},
        {{S, "300", "F:\\T\n"}, "", USAGE_ERROR, 0, "", "", ""},
        // A single-dash word that is no option stays a value; a tab is a
        // character of a value.
        {{S, "-3", T}, "", RUN, 0, S, "-3", T},
        {{S, "3\t0", T}, "", RUN, 0, S, "3\t0", T},
    };
    for (const OptionCase &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += "[" + a + "]";
        SetUp();
        fake::add_dir(c.source); // so that a run with this source gets past the check
        fake::set_input(c.input);
        int status = run(c.args);
        std::string out = fake::output();
        switch (c.kind) {
        case USAGE:
            EXPECT_EQ(status, EXIT_DONE) << what;
            EXPECT_EQ(out.rfind(kUsageLine, 0), 0u) << what << ": " << out;
            break;
        case USAGE_ERROR:
            // A line that says what was wrong, then the short usage.
            EXPECT_EQ(status, EXIT_USAGE) << what;
            EXPECT_EQ(out, "") << what;
            EXPECT_EQ(fake::errors().rfind("kestra: ", 0), 0u) << what << ": " << fake::errors();
            EXPECT_NE(fake::errors().find("\n" + kUsageLine), std::string::npos) << what;
            // Nothing looked at but the values themselves.
            for (const fake::Call &call : fake::calls())
                EXPECT_TRUE(call.service == "write_error" || call.service == "flush" ||
                            call.service == "check_value")
                    << what << ": " << call.service;
            continue;
        case VERSION:
            EXPECT_EQ(status, EXIT_DONE) << what;
            EXPECT_EQ(out, "KESTRA version 2.53 build 001\nkestra " KESTRA_PACKAGE_VERSION "\n")
                << what;
            break;
        case DRY_RUN:
            EXPECT_EQ(status, EXIT_DONE) << what << ": " << out << fake::errors();
            EXPECT_NE(out.find(kDryRun), std::string::npos) << what << ": " << out;
            break;
        case RUN:
            EXPECT_EQ(out.find(kDryRun), std::string::npos) << what;
            EXPECT_FALSE(fake::calls_of("run_command").empty()) << what << ": nothing ran";
            break;
        }
        if (c.kind == USAGE || c.kind == VERSION) {
            // Nothing but the text: no question, no look at the disk.
            for (const fake::Call &call : fake::calls())
                EXPECT_TRUE(call.service == "write" || call.service == "flush") << what;
            continue;
        }
        EXPECT_EQ(out.rfind(kBanner, 0), 0u) << what;
        EXPECT_EQ(state.verbose, c.verbose) << what;
        EXPECT_EQ(state.dry_run, c.kind == DRY_RUN ? 1 : 0) << what;
        EXPECT_EQ(state.quiet, c.args[0] == "--quiet" ? 1 : 0) << what;
        EXPECT_EQ(state.no_keep, c.args.size() > 1 && c.args[1] == "--no-keep" ? 1 : 0) << what;
        EXPECT_EQ(state.source_dir, c.source) << what;
        EXPECT_EQ(state.revision, c.revision) << what;
        EXPECT_EQ(state.target_dir, c.target) << what;
        if (c.kind == DRY_RUN)
            expect_nothing_changed(what);
    }
}

TEST_F(Options, UsageErrorsSayWhatWasWrongThenTheShortUsage) {
    const std::string kShort = kUsageLine + "       kestra --help | -h | /?\n"
                                            "       kestra --version\n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--bogus", "E:\\S", "300", "F:\\T"}, "kestra: unknown option --bogus\n"},
        {{"-n", "--version"}, "kestra: --version comes alone, as the first argument\n"},
        {{"E:\\S", "300", "F:\\T", "-n"},
         "kestra: -n after the three values: options come before the values\n"},
        {{"E:\\S", "300", "F:\\T", "x", "--dry-run"},
         "kestra: --dry-run after the three values: options come before the values\n"},
        {{"E:\\S", "-n", "F:\\T"},
         "kestra: -n stands where the revision goes: options come before the values\n"},
        {{"E:\\S", "300", "--quiet"},
         "kestra: --quiet stands where the Wendle project "
         "directory goes: options come before the values\n"},
        {{"E:\\S", "F:\\P50"},
         "kestra: the second value, F:\\P50, looks like a directory: the revision comes "
         "between the two directories (kestra SOURCE REVISION TARGET)\n"},
        {{"E:\\S", "300", "F:\\T\x1b[C"},
         "kestra: the Wendle project directory holds the control character 0x1B at character "
         "5, as a terminal's keys give where no line editing takes them: give the value without "
         "it\n"},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_EQ(run(c.args), EXIT_USAGE) << c.line;
        EXPECT_EQ(fake::errors(), c.line + kShort);
        EXPECT_EQ(fake::output(), "");
    }
}

// A revision that does not fit is refused as too long; one that holds a
// drive or a backslash is a usage error (above), even where it would fit.
TEST_F(Options, ARevisionThatDoesNotFitIsRefusedAsTooLong) {
    EXPECT_EQ(run({"E:\\S", "1234567890", "F:\\T"}), EXIT_FAILED);
    EXPECT_EQ(fake::output(), kBanner + "Revision is too long.\n");
    EXPECT_EQ(fake::errors(), "kestra: the Ostrel revision has 10 characters; at most 9 fit\n");
    expect_nothing_changed("revision too long");
}

// The host judges each directory value as the command line gave it; its
// refusal is a usage error with its reason, before the banner.
TEST_F(Options, ADirectoryTheHostRefusesIsAUsageError) {
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        SetUp();
        fake::fail_call("check_value", nth);
        EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_USAGE);
        const std::string value = nth == 1 ? "E:\\S" : "F:\\T";
        const std::string name = nth == 1 ? "Ostrel" : "Wendle";
        EXPECT_EQ(fake::errors().substr(0, fake::errors().find('\n') + 1),
                  "kestra: the " + name + " project directory: fake check_value failed: argument " +
                      value + "\n");
        EXPECT_EQ(fake::output(), "");
        expect_nothing_changed("refused by the host");
    }
    // The revision is no directory: the host is asked about the two directories only.
    SetUp();
    run({"E:\\S", "300", "F:\\T"});
    std::vector<std::string> asked;
    for (const fake::Call &call : fake::calls_of("check_value"))
        asked.push_back(call.arg);
    EXPECT_EQ(asked, (std::vector<std::string>{"argument E:\\S", "argument F:\\T"}));
}

// Standard output that cannot be written: the request or the run goes to
// its end, and the status is 1 with the reason on standard error.
TEST_F(Options, OutputThatCannotBeWrittenEndsWithStatusOne) {
    const std::string kLost = "kestra: standard output could not be written: fake write failed: "
                              "standard output; some of the output is lost\n";
    // The real run must stay last: the checks after the loop read the commands of the last run,
    // and no SetUp comes between.
    const std::vector<std::string> cases[] = {
        {"--help"}, {"--version"}, {"-n", "E:\\S", "300", "F:\\T"}, {"E:\\S", "300", "F:\\T"}};
    for (const std::vector<std::string> &args : cases) {
        SetUp();
        fake::fail_call("write", 1);
        EXPECT_EQ(run(args), EXIT_FAILED) << args[0];
        // Compares only the end of standard error, so other messages may come before the reason.
        // The min keeps the start at 0 when the text is shorter than kLost; the unsigned
        // subtraction would otherwise wrap and substr would throw.
        EXPECT_EQ(fake::errors().substr(fake::errors().size() -
                                        std::min(fake::errors().size(), kLost.size())),
                  kLost)
            << args[0];
    }
    // The real run was not cut short: both converter runs took place.
    std::vector<std::string> commands = fake::commands();
    // An ASSERT, because the next line indexes the second command from the end, which needs at
    // least two. The order matters too: the -p run comes before the -l run, and nothing runs after
    // them.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_NE(commands[commands.size() - 2].find("TARVO -p"), std::string::npos);
    EXPECT_NE(commands.back().find("TARVO -l"), std::string::npos);
    // A flush that fails counts as well.
    SetUp();
    fake::fail_call("flush", 1);
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_FAILED);
}

// The closing lines count in words: "1 file", every other count "files",
// none among them.
TEST_F(Options, TheClosingLinesCountOneFileAndOtherCountsOfFiles) {
    fake::reset();
    fake::set_program_path("C:\\KESTRA\\BIN\\KESTRA.EXE");
    fake::set_env({"PATH=C:\\DOS", "COMSPEC=C:\\KESTRA\\BIN\\CMD.EXE"});
    fake::add_dir("C:\\KESTRA\\BIN");
    fake::add_file("C:\\KESTRA\\BIN\\TARVO");
    fake::add_dir("E:\\S");
    fake::push_command_results(0, 20);
    // Nothing installed to copy: each database gets no file.
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::errors(), "kestra: done: F:\\T\\db_type got 0 files (0 replaced a file), "
                              "F:\\T\\db_inst got 0 files (0 replaced a file); both TARVO runs "
                              "ended with status 0\n");
    // One IMP file: each database gets one.
    fake::reset();
    fake::set_program_path("C:\\KESTRA\\BIN\\KESTRA.EXE");
    fake::set_env({"PATH=C:\\DOS", "COMSPEC=C:\\KESTRA\\BIN\\CMD.EXE"});
    fake::add_dir("C:\\KESTRA\\BIN");
    fake::add_file("C:\\KESTRA\\BIN\\TARVO");
    fake::add_dir("C:\\KESTRA\\DB");
    fake::add_dir("E:\\S");
    fake::add_file("C:\\KESTRA\\DB\\PIPES.IMP");
    fake::push_command_results(0, 20);
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::errors(), "kestra: done: F:\\T\\db_type got 1 file (0 replaced a file), "
                              "F:\\T\\db_inst got 1 file (0 replaced a file); both TARVO runs "
                              "ended with status 0\n");
}

// A run that fails after it kept files says where they are, with --quiet
// too: "--quiet" leaves out only the closing line of a run that went
// through.  UNITS.DBD of a first run is kept before db_type's copy.
TEST_F(Options, ARunThatFailsAfterKeepingSaysWhatItKeptEvenWhenQuiet) {
    struct Case {
        const char *name;
        std::vector<int> results; // of the commands, in order
        std::string last;         // the last line on standard error
    } cases[] = {
        {"the converter's -p run fails",
         {0, 0, 3, 0},
         "kestra: kept 1 file that this run replaced, in F:\\T\\KESTRA.OLD\\20261225-063000\n"},
        {"the copy into db_type fails",
         {1},
         "kestra: the run stopped after keeping 1 file it replaces, in "
         "F:\\T\\KESTRA.OLD\\20261225-063000\n"},
    };
    for (const Case &c : cases)
        for (const char *quiet : {"", "--quiet"}) {
            SCOPED_TRACE(std::string(c.name) + " " + quiet);
            fake::reset();
            fake::set_program_path("C:\\KESTRA\\BIN\\KESTRA.EXE");
            fake::set_env({"PATH=C:\\DOS", "COMSPEC=C:\\KESTRA\\BIN\\CMD.EXE"});
            fake::add_dir("C:\\KESTRA\\BIN");
            fake::add_file("C:\\KESTRA\\BIN\\TARVO");
            fake::add_dir("C:\\KESTRA\\DB");
            fake::add_dir("E:\\S");
            fake::add_file("C:\\KESTRA\\DB\\UNITS.DBD");
            fake::add_dir("F:\\T");
            fake::add_dir("F:\\T\\db_type");
            fake::add_file("F:\\T\\db_type\\UNITS.DBD");
            for (int result : c.results)
                fake::push_command_result(result);
            std::vector<std::string> args = {"E:\\S", "300", "F:\\T"};
            if (*quiet != '\0')
                args.insert(args.begin(), quiet);
            EXPECT_EQ(run(args), EXIT_FAILED);
            const std::string errors = fake::errors();
            EXPECT_EQ(errors.substr(errors.rfind("kestra: ")), c.last);
        }
}

TEST_F(Options, AnEntryTheTableCannotTakeStopsTheRunBeforeTheConverter) {
    // The second call fails, so one entry has already been accepted when the run has to stop. The
    // loop below lets copies through and refuses only a command that names the converter.
    fake::fail_call("setenv", 2);
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_FAILED);
    for (const std::string &command : fake::commands())
        EXPECT_EQ(command.find("TARVO"), std::string::npos) << command;
    EXPECT_NE(fake::output().find("Unable to set the converter's environment.\n"),
              std::string::npos);
}

// The closing line counts each database directory's files from the plan:
// WDN.DBD (from both folders, counted once), UNITS.DBD, NUVDB.DBD and
// PIPES.IMP; a file there already, in any case, is one replaced.
TEST_F(Options, ARunThatWentThroughEndsWithTheClosingLine) {
    fake::add_dir("F:\\T");
    fake::add_dir("F:\\T\\db_type");
    // This one file accounts for the 1 replaced in db_type and for the 1 kept. The DB folder's
    // copy then overwrites the run's own WDN.DBD, which adds to neither number. NOTES.TXT has no
    // counterpart in the installation and is not counted, and db_inst does not exist yet, hence
    // its 0.
    fake::add_file("F:\\T\\db_type\\wdn.dbd");
    fake::add_file("F:\\T\\db_type\\NOTES.TXT");
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::errors(), "kestra: done: F:\\T\\db_type got 4 files (1 replaced a file), "
                              "F:\\T\\db_inst got 4 files (0 replaced a file); both TARVO runs "
                              "ended with status 0\n"
                              "kestra: kept 1 file that this run replaced, in "
                              "F:\\T\\KESTRA.OLD\\20261225-063000\n");
    // Left out with --quiet, after a dry run, and when a converter run
    // ended badly.
    SetUp();
    // SetUp has taken F:\T away again, so nothing is replaced and no line about kept files is due
    // either: standard error must be entirely empty.
    EXPECT_EQ(run({"--quiet", "E:\\S", "300", "F:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::errors(), "");
    SetUp();
    EXPECT_EQ(run({"-n", "E:\\S", "300", "F:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::errors(), "");
    // SetUp is not used here because it queues twenty zero results, which would be handed out
    // ahead of the 3 pushed below.
    fake::reset();
    fake::set_program_path("C:\\KESTRA\\BIN\\KESTRA.EXE");
    fake::set_env({"PATH=C:\\DOS", "COMSPEC=C:\\KESTRA\\BIN\\CMD.EXE"});
    fake::add_dir("C:\\KESTRA\\BIN");
    fake::add_file("C:\\KESTRA\\BIN\\TARVO");
    fake::add_dir("E:\\S");
    fake::add_file("C:\\KESTRA\\BIN\\WDN.DBD");
    fake::push_command_results(0, 2); // *.DBD for each database
    fake::push_command_result(0);     // the -p run
    fake::push_command_result(3);     // the -l run ends badly
    EXPECT_EQ(run({"E:\\S", "300", "F:\\T"}), EXIT_FAILED);
    EXPECT_EQ(fake::errors().find("kestra: done"), std::string::npos) << fake::errors();
    EXPECT_EQ(fake::commands().size(), 4u);
}

TEST_F(Options, UsageNamesEveryOptionAndTheThreeValues) {
    run({"--help"});
    std::string out = fake::output();
    for (const char *word : {"-n", "-d", "--dry-run", "--verbose", "--quiet", "--no-keep", "-nd",
                             "--help", "-h", "/?", "--version", "SOURCE", "REVISION", "TARGET"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    // Where the manual is, the host says: the usage ends with its note.
    std::string note = host_help_note();
    // Must hold before the subtraction below, which would wrap round if the output were shorter
    // than the note.
    ASSERT_GE(out.size(), note.size());
    EXPECT_EQ(out.substr(out.size() - note.size()), note);
    EXPECT_EQ(out.find("KESTRA version"), std::string::npos) << "the usage is the whole output";
}

} // namespace
