// The driver over the fake host: banner, intake, directories, own
// directory, the guards between steps, and the exit status.
#include "fake_host.h"
#include "host.h"
#include "run_args.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests compare whole outputs with this text, so a change of version, build or year in the
// banner has to be made here as well.
const std::string kBanner = "KESTRA version 2.53 build 001\n"
                            "Copyright (C) 1994-2026 Kestra Software. All rights reserved.\n";
// The questions end without a newline and the fake output holds no echo of the answers, so the
// dialogue a test expects is just the questions and refusals joined in order.
const std::string kSourceQ = "Ostrel project directory (<CR> to exit): ";
const std::string kRevisionQ = "Ostrel revision [300]: ";
const std::string kTargetQ = "Wendle project directory (<CR> to exit): ";
const std::string kDirTooLong = "Directory name is too long.\n";
const std::string kRevTooLong = "Revision is too long.\n";
const std::string kUnable = "Unable to create directory.\n";
const std::string kProject = "Creating Wendle project directory: ";
const std::string kDb = "Creating Wendle DB directory: ";

// The services that change something after the directories: the check
// before them only looks (find_first, getenv).
const char *const kLaterServices[] = {"setenv", "run_command"};

// Each test sets up the fake host, calls run() once for a whole pass of the driver, then reads
// three things: the status returned, what the fake host recorded, and the fields left in state.
// SetUp describes a run that succeeds, so a test adds only what makes its own case differ.
class Driver : public ::testing::Test {
  protected:
    // Left without an initial value on purpose of no test: run() has to clear it, which
    // RunStateStartsClearOnEveryRun checks. Its fields mean something only after run().
    run_state state;

    // The tests that walk a table call this again for each case, so it has to begin with the
    // reset: directories, input and unused command results of one case would otherwise reach the
    // next.
    void SetUp() override {
        fake::reset();
        fake::set_program_path("D:\\APP\\BIN\\KESTRA.EXE");
        fake::add_dir("D:\\APP\\BIN");
        fake::add_file("D:\\APP\\BIN\\TARVO"); // the converter beside the tool
        fake::add_dir("C:\\S"); // the source every run names, unless it says otherwise
        // The two converter runs of a run that goes through.
        fake::push_command_results(0, 2);
    }

    // Runs kestra with these arguments after the program's own path.
    int run(const std::vector<std::string> &args) {
        // The first value stays the same even where a test gives the fake host another program
        // path. The directories expected there follow the host's path, so they cannot have come
        // from this argument.
        return run_with_args(&state, "D:\\APP\\BIN\\KESTRA.EXE", args);
    }

    // The three directories of target already there.
    static void add_target(const std::string &target) {
        // With all three present the run makes no directory and prints no "Creating" line, so a
        // quiet run that succeeds gives the banner alone.
        fake::add_dir(target);
        fake::add_dir(target + "\\db_inst");
        fake::add_dir(target + "\\db_type");
    }

    // For runs that must stop before the environment is set or a command is run. Directories may
    // already have been made by then, so make_dir is not looked at here.
    static void expect_no_later_steps() {
        for (const char *service : kLaterServices)
            EXPECT_TRUE(fake::calls_of(service).empty()) << service << " was called";
    }

    // Stricter than expect_no_later_steps: for a run that ends during the intake. The program's
    // own directory is looked up only after the intake, so even program_path must not have been
    // called.
    static void expect_nothing_touched() {
        EXPECT_TRUE(fake::calls_of("program_path").empty());
        EXPECT_TRUE(fake::calls_of("is_dir").empty());
        EXPECT_TRUE(fake::calls_of("make_dir").empty());
        expect_no_later_steps();
    }
};

// The banner stands first, before anything of the run, and alone when the
// run says nothing else; the bytes of the version in the program file are
// checked by the end-to-end test of --version.
TEST_F(Driver, BannerComesFirst) {
    add_target("C:\\T");
    EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_DONE);
    EXPECT_EQ(fake::output(), kBanner);
    fake::reset();
    // The first run used up the two queued command results, and the second needs a pair of its own
    // to end with EXIT_DONE.
    SetUp();
    EXPECT_EQ(run({"C:\\S", "1", "C:\\NEW"}), EXIT_DONE);
    // Only the start is compared, because the path and the lines for the two databases follow it.
    EXPECT_EQ(fake::output().substr(0, kBanner.size() + kProject.size()), kBanner + kProject);
}

// One command line with the answers typed after it, and the state both must lead to. The input
// holds answers only for the values that args leaves out.
struct IntakeCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    unsigned char verbose;
    std::string source, revision, target;
    std::string dialogue; // what follows the banner, up to the intake's end
};

TEST_F(Driver, IntakeTakesTheCommandLineFirstAndAsksForTheRestInOrder) {
    const std::string S = "C:\\S", T = "C:\\T";
    // The default of 300 replaces an empty typed answer only: an empty revision argument stays
    // empty, and blanks stay blanks. In the same way a typed target needs a drive, while "bar?" as
    // an argument is taken. Only an exact "-d" in front is the switch, so "-D", "-dx" and "-d "
    // become the source. In "long revision asked again" the ten characters are one over the limit
    // of nine, so the message and the question come again and "7" stands.
    const IntakeCase cases[] = {
        {"no arguments",
         {},
         "C:\\S\n301\nC:\\T\n",
         0,
         S,
         "301",
         T,
         kSourceQ + kRevisionQ + kTargetQ},
        {"-d alone",
         {"-d"},
         "C:\\S\n301\nC:\\T\n",
         1,
         S,
         "301",
         T,
         kSourceQ + kRevisionQ + kTargetQ},
        {"one argument", {S}, "301\nC:\\T\n", 0, S, "301", T, kRevisionQ + kTargetQ},
        {"two arguments", {S, "301"}, "C:\\T\n", 0, S, "301", T, kTargetQ},
        {"three arguments", {S, "301", T}, "", 0, S, "301", T, ""},
        {"-d and three", {"-d", S, "301", T}, "", 1, S, "301", T, ""},
        {"four or more", {S, "301", T, "C:\\X", "C:\\Y"}, "", 0, S, "301", T, ""},
        {"-d and four", {"-d", S, "301", T, "C:\\X"}, "", 1, S, "301", T, ""},
        {"-D is a source", {"-D", "301", T}, "", 0, "-D", "301", T, ""},
        {"-d with more is a source", {"-dx", "301", T}, "", 0, "-dx", "301", T, ""},
        {"-d with a blank is a source", {"-d ", "301", T}, "", 0, "-d ", "301", T, ""},
        {"-d twice", {"-d", "-d", S, "301", T}, "", 1, S, "301", T, ""},
        {"values unchanged", {"foo*", "  ", "bar?"}, "", 0, "foo*", "  ", "bar?", ""},
        {"empty source argument", {"", "301", T}, "", 0, "", "301", T, ""},
        {"empty revision argument", {S, "", T}, "", 0, S, "", T, ""},
        {"revision defaults", {S}, "\nC:\\T\n", 0, S, "300", T, kRevisionQ + kTargetQ},
        {"revision of CR only", {S}, "\r\nC:\\T\n", 0, S, "300", T, kRevisionQ + kTargetQ},
        {"revision blanks kept", {S}, "  \nC:\\T\n", 0, S, "  ", T, kRevisionQ + kTargetQ},
        {"revision of 9", {S}, "123456789\nC:\\T\n", 0, S, "123456789", T, kRevisionQ + kTargetQ},
        {"long revision asked again",
         {S},
         "1234567890\n7\nC:\\T\n",
         0,
         S,
         "7",
         T,
         kRevisionQ + kRevTooLong + kRevisionQ + kTargetQ},
        {"revision with a control character asked again",
         {S},
         "30\x1b[A\n7\nC:\\T\n",
         0,
         S,
         "7",
         T,
         kRevisionQ + "Revision cannot include control characters.\n" + kRevisionQ + kTargetQ},
        {"revision with a drive typed is a revision",
         {S},
         "F:\\P\nC:\\T\n",
         0,
         S,
         "F:\\P",
         T,
         kRevisionQ + kTargetQ},
        {"target refused, asked again",
         {S, "301"},
         "T\nC:\\T\n",
         0,
         S,
         "301",
         T,
         kTargetQ + "Directory must include the drive.\n" + kTargetQ},
        {"target over 71, asked again",
         {S, "301"},
         "C:\\" + std::string(69, 'x') + "\nC:\\T\n",
         0,
         S,
         "301",
         T,
         kTargetQ + kDirTooLong + kTargetQ},
    };
    for (const IntakeCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::set_input(c.input);
        // The target is already there, so no "Creating" line is mixed into the output compared
        // below.
        add_target(c.target);
        if (!c.source.empty())
            fake::add_dir(c.source);
        // An empty source is taken as it is, and the check then refuses it.
        bool goes = !c.source.empty();
        // Even the refused run has passed the intake, so the fields below are checked for it too.
        EXPECT_EQ(run(c.args), goes ? EXIT_DONE : EXIT_FAILED);
        EXPECT_EQ(state.verbose, c.verbose);
        EXPECT_EQ(std::string(state.source_dir), c.source);
        EXPECT_EQ(std::string(state.revision), c.revision);
        EXPECT_EQ(std::string(state.target_dir), c.target);
        EXPECT_EQ(std::string(state.type_db_dir), c.target + "\\db_type");
        EXPECT_EQ(std::string(state.inst_db_dir), c.target + "\\db_inst");
        std::string expected = kBanner + c.dialogue;
        // Compared as a beginning only, since a verbose run goes on to echo its commands and a
        // refused one to give its reason.
        EXPECT_EQ(fake::output().substr(0, expected.size()), expected);
        if (!c.verbose && goes) { // a quiet run that goes through prints nothing more
            EXPECT_EQ(fake::output(), expected);
        }
    }
}

// The target keeps its closing backslash and the join adds another, giving C:\T\\db_type. The fake
// directories are therefore registered with the doubled backslash, and the status of the run is
// not checked.
TEST_F(Driver, DatabasePathsAreAPlainJoin) {
    fake::add_dir("C:\\T");
    fake::add_dir("C:\\T\\\\db_inst");
    fake::add_dir("C:\\T\\\\db_type");
    run({"C:\\S", "1", "C:\\T\\"});
    EXPECT_STREQ(state.type_db_dir, "C:\\T\\\\db_type");
    EXPECT_STREQ(state.inst_db_dir, "C:\\T\\\\db_inst");
}

// A run left at a question: what was asked up to then goes to standard output, and the reason to
// standard error.
struct LeftCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string dialogue;
    std::string why; // the line on standard error
};

TEST_F(Driver, LeavingAPromptEndsTheRunWithStatusTwoAndSaysWhy) {
    // An empty answer and an ended input give the same status but different reasons. Only the
    // second advises using the command line, as there is nobody left to answer.
    const std::string empty = ": an empty answer leaves the run, and nothing was changed\n";
    const std::string ended = ": the input ended at its question, and nothing was changed; give "
                              "the values on the command line (kestra SOURCE REVISION TARGET)\n";
    const std::string source = "kestra: no Ostrel project directory",
                      target = "kestra: no Wendle project directory";
    // The end of input at the revision does not leave the run by itself: the target is still asked
    // for, and the reason names the target. That is why those cases expect both questions. Ctrl-Z
    // counts as the end of input, so the lines after it answer nothing.
    const LeftCase cases[] = {
        {"source: empty line", {}, "\nC:\\T\n", kSourceQ, source + empty},
        {"source: end of input", {}, "", kSourceQ, source + ended},
        {"source: Ctrl-Z",
         {},
         "\x1a"
         "1\nC:\\T\n",
         kSourceQ,
         source + ended},
        {"-d, source left", {"-d"}, "\n", kSourceQ, source + empty},
        {"target: empty line", {"C:\\S"}, "301\n\nC:\\T\n", kRevisionQ + kTargetQ, target + empty},
        {"target: end of input at revision", {"C:\\S"}, "", kRevisionQ + kTargetQ, target + ended},
        {"target: Ctrl-Z in revision",
         {"C:\\S"},
         "30\x1a"
         "1\nC:\\T\n",
         kRevisionQ + kTargetQ,
         target + ended},
        {"target: given two", {"C:\\S", "301"}, "\n", kTargetQ, target + empty},
        {"target: given two, end of input", {"C:\\S", "301"}, "", kTargetQ, target + ended},
    };
    for (const LeftCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::set_input(c.input);
        EXPECT_EQ(run(c.args), EXIT_LEFT);
        // Equality, not a beginning: the reason must not appear on standard output as well.
        EXPECT_EQ(fake::output(), kBanner + c.dialogue);
        EXPECT_EQ(fake::errors(), c.why);
        expect_nothing_touched();
    }
}

TEST_F(Driver, RevisionTypedBeforeCtrlZStands) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\x1a1"
    // would be read as one escape, not as Ctrl-Z and a "1".
    fake::set_input("30\x1a"
                    "1\nC:\\T\n");
    run({"C:\\S"});
    // What was typed before Ctrl-Z is the answer: neither the default 300 nor the "301" that
    // reading past it would give.
    EXPECT_STREQ(state.revision, "30");
}

// A command line with one value that does not fit, and the one line the run may print after the
// banner.
struct TooLongCase {
    const char *name;
    std::vector<std::string> args;
    std::string message;
};

TEST_F(Driver, CommandLineValuesThatDoNotFitStopTheRun) {
    // 3 + 77 = 80 characters, one more than a directory may have.
    const std::string dir80 = "C:\\" + std::string(77, 'x');
    // 3 + 69 = 72 characters would do for a source but not for a target: "\db_type" and "\db_inst"
    // add 8, and 72 + 8 = 80 is again one too many.
    const std::string dir72 = "C:\\" + std::string(69, 'x');
    // The second case gives nothing but its source, so it also shows that the run stops there
    // instead of going on to ask for the revision.
    const TooLongCase cases[] = {
        {"source of 80", {dir80, "1", "C:\\T"}, kDirTooLong},
        {"source far too long", {"C:\\" + std::string(400, 'x')}, kDirTooLong},
        {"revision of 10", {"C:\\S", "1234567890", "C:\\T"}, kRevTooLong},
        {"target of 80", {"C:\\S", "1", dir80}, kDirTooLong},
        {"target of 72", {"C:\\S", "1", dir72}, kDirTooLong},
        {"-d, target of 72", {"-d", "C:\\S", "1", dir72}, kDirTooLong},
    };
    for (const TooLongCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Good answers lie ready, so a driver that wrongly asked again would carry on with them
        // and be caught by the checks on the output and on read_char.
        fake::set_input("C:\\PROMPTED\n1\nC:\\PROMPTED\n");
        EXPECT_EQ(run(c.args), EXIT_FAILED);
        EXPECT_EQ(fake::output(), kBanner + c.message);
        EXPECT_TRUE(fake::calls_of("read_char").empty()) << "a question was asked";
        expect_nothing_touched();
    }
}

TEST_F(Driver, LongestValuesThatFitAreTakenWhole) {
    // The other side of the limits above: 3 + 76 = 79 for the source, and 3 + 68 = 71 for the
    // target, whose database paths then come to 71 + 8 = 79.
    const std::string source79 = "C:\\" + std::string(76, 's');
    const std::string target71 = "C:\\" + std::string(68, 't');
    add_target(target71);
    run({source79, "123456789", target71}); // the converter runs are then too long to run
    EXPECT_EQ(std::string(state.source_dir), source79);
    EXPECT_STREQ(state.revision, "123456789");
    EXPECT_EQ(std::string(state.type_db_dir), target71 + "\\db_type");
    EXPECT_EQ(std::strlen(state.inst_db_dir), 79u);
}

// The host before the run, and what the run must print, make and return. The line naming a
// directory is printed before the attempt, so a refused directory appears in printed but not in
// made.
struct DirsCase {
    const char *name;
    std::vector<std::string> dirs;  // present before the run
    std::vector<std::string> files; // plain files present before the run
    int failing_make_dir;           // the make_dir call that fails, 0 for none
    std::string printed;
    std::vector<std::string> made;
    int status;
};

TEST_F(Driver, DirectoriesAreMadeWhereMissingInTheirOrder) {
    const std::string T = "C:\\W\\T", I = T + "\\db_inst", Y = T + "\\db_type";
    // The order is target, db_inst, db_type, and the first refusal ends it. In "db_inst refused"
    // call 1 makes T and call 2 fails: two "Creating" lines and the failure are printed, made
    // holds T alone, and db_type is never tried.
    const DirsCase cases[] = {
        {"all missing",
         {"C:\\W"},
         {},
         0,
         kProject + T + "\n" + kDb + I + "\n" + kDb + Y + "\n",
         {T, I, Y},
         EXIT_DONE},
        {"all there", {"C:\\W", T, I, Y}, {}, 0, "", {}, EXIT_DONE},
        {"db_inst missing", {"C:\\W", T, Y}, {}, 0, kDb + I + "\n", {I}, EXIT_DONE},
        {"both databases missing",
         {"C:\\W", T},
         {},
         0,
         kDb + I + "\n" + kDb + Y + "\n",
         {I, Y},
         EXIT_DONE},
        // The check refuses these before any directory is made.
        {"parent missing",
         {},
         {},
         0,
         "The directory that is to hold the Wendle project directory does not exist: C:\\W\n",
         {},
         EXIT_FAILED},
        // A plain file in a directory's place is no directory: the run stops
        // before any copy could replace it.
        {"plain file as the target",
         {"C:\\W"},
         {T},
         0,
         "The Wendle project directory is a file, not a directory: " + T + "\n",
         {},
         EXIT_FAILED},
        {"plain file as db_inst",
         {"C:\\W", T, Y},
         {I},
         0,
         "The Wendle DB directory is a file, not a directory: " + I + "\n",
         {},
         EXIT_FAILED},
        {"plain file as db_type",
         {"C:\\W", T, I},
         {Y},
         0,
         "The Wendle DB directory is a file, not a directory: " + Y + "\n",
         {},
         EXIT_FAILED},
        {"target refused", {"C:\\W"}, {}, 1, kProject + T + "\n" + kUnable, {}, EXIT_FAILED},
        {"db_inst refused",
         {"C:\\W"},
         {},
         2,
         kProject + T + "\n" + kDb + I + "\n" + kUnable,
         {T},
         EXIT_FAILED},
        {"db_type refused",
         {"C:\\W"},
         {},
         3,
         kProject + T + "\n" + kDb + I + "\n" + kDb + Y + "\n" + kUnable,
         {T, I},
         EXIT_FAILED},
    };
    for (const DirsCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const std::string &d : c.dirs)
            fake::add_dir(d);
        for (const std::string &f : c.files)
            fake::add_file(f);
        // Calls are counted from 1, which leaves 0 free to mean that none fails.
        if (c.failing_make_dir)
            fake::fail_call("make_dir", c.failing_make_dir);
        EXPECT_EQ(run({"C:\\S", "1", T}), c.status);
        EXPECT_EQ(fake::output(), kBanner + c.printed);
        EXPECT_EQ(fake::dirs_made(), c.made);
        for (const std::string &f : c.files)
            EXPECT_TRUE(fake::is_file(f)) << f << " is no longer the user's file";
        if (c.status != EXIT_DONE)
            expect_no_later_steps();
    }
}

// The percent signs would be taken as conversions if the path were ever used as a format. The
// target is missing, so that all three "Creating" lines have to print it.
TEST_F(Driver, DirectoryPathIsPrintedAsItIs) {
    fake::add_dir("C:\\W");
    run({"C:\\S", "1", "C:\\W\\100%s%d"});
    EXPECT_EQ(fake::output(), kBanner + kProject + "C:\\W\\100%s%d\n" + kDb +
                                  "C:\\W\\100%s%d\\db_inst\n" + kDb + "C:\\W\\100%s%d\\db_type\n");
}

// One program path and the pieces it is split into: program_dir is drive and subdir joined, and
// data_dir is the DB directory beside the program's own.
struct OwnCase {
    std::string path;
    std::string drive, subdir, program_dir, data_dir;
};

TEST_F(Driver, OwnAndDataDirectoryComeFromTheProgramPath) {
    // 1 + 63 + 1 = 65 characters with both backslashes, the longest directory piece that is taken;
    // the next test has 66 refused.
    const std::string sub65 = "\\" + std::string(63, 'a') + "\\";
    // For D:\APP\BIN\TOOL.EXE the last directory, BIN, gives way to DB, so the data directory is
    // D:\APP\DB\. A program in the root has no directory to drop and gets C:\DB\. Forward slashes
    // are kept as they came, but the added part has backslashes, hence D:/APP\DB\.
    const OwnCase cases[] = {
        {"D:\\APP\\BIN\\TOOL.EXE", "D:", "\\APP\\BIN\\", "D:\\APP\\BIN\\", "D:\\APP\\DB\\"},
        {"D:\\APP\\TOOL.EXE", "D:", "\\APP\\", "D:\\APP\\", "D:\\DB\\"},
        {"C:\\TOOL.EXE", "C:", "\\", "C:\\", "C:\\DB\\"},
        {"c:\\a b\\c.d\\x", "c:", "\\a b\\c.d\\", "c:\\a b\\c.d\\", "c:\\a b\\DB\\"},
        {"D:/APP/BIN/TOOL.EXE", "D:", "/APP/BIN/", "D:/APP/BIN/", "D:/APP\\DB\\"},
        {"D:" + sub65 + "T.EXE", "D:", sub65, "D:" + sub65, "D:\\DB\\"},
    };
    for (const OwnCase &c : cases) {
        SCOPED_TRACE(c.path);
        SetUp();
        fake::set_program_path(c.path);
        // The converter is expected beside the tool, and SetUp placed one only in D:\APP\BIN.
        fake::add_file(c.program_dir + "TARVO");
        add_target("C:\\T");
        EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_DONE);
        EXPECT_EQ(std::string(state.program_drive), c.drive);
        EXPECT_EQ(std::string(state.program_subdir), c.subdir);
        EXPECT_EQ(std::string(state.program_dir), c.program_dir);
        EXPECT_EQ(std::string(state.data_dir), c.data_dir);
        EXPECT_EQ(fake::output(), kBanner);
    }
}

struct OwnFailCase {
    const char *name;
    std::string path;
    bool lookup_fails;
    std::string message;
};

TEST_F(Driver, OwnDirectoryThatCannotBeFoundOrDoesNotFitStopsTheRun) {
    // In the first case the piece is 1 + 64 + 1 = 66 characters, one over what fits. The longer
    // paths must end in the same message, and a failed lookup in one of its own.
    const OwnFailCase cases[] = {
        {"directory piece of 66", "D:\\" + std::string(64, 'a') + "\\T.EXE", false,
         "Program directory is too long.\n"},
        {"a very long path", "D:\\" + std::string(300, 'a') + "\\T.EXE", false,
         "Program directory is too long.\n"},
        {"a path longer than 512", "D:\\" + std::string(1000, 'a') + "\\T.EXE", false,
         "Program directory is too long.\n"},
        {"host cannot say", "D:\\APP\\BIN\\KESTRA.EXE", true,
         "Unable to find the program's own directory.\n"},
    };
    for (const OwnFailCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::set_program_path(c.path);
        if (c.lookup_fails)
            fake::fail_call("program_path", 1);
        add_target("C:\\T");
        EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_FAILED);
        EXPECT_EQ(fake::output(), kBanner + c.message);
        // Wider than kLaterServices: this stop comes before the check, so not even its looks,
        // find_first and getenv, may have happened.
        for (const char *service : {"make_dir", "find_first", "getenv", "setenv", "run_command"})
            EXPECT_TRUE(fake::calls_of(service).empty()) << service << " was called";
    }
}

TEST_F(Driver, OwnDirectoryIsWorkedOutBeforeAnyDirectoryIsMade) {
    fake::add_dir("C:\\W");
    run({"C:\\S", "1", "C:\\W\\T"});
    std::vector<std::string> order;
    for (const fake::Call &call : fake::calls())
        if (call.service == "make_dir" || call.service == "program_path")
            order.push_back(call.service);
    // The exact list also shows that the path is looked up once, not again for each directory.
    EXPECT_EQ(order,
              (std::vector<std::string>{"program_path", "make_dir", "make_dir", "make_dir"}));
}

TEST_F(Driver, FailedSeedingSkipsTheEnvironmentAndTheConverter) {
    add_target("C:\\T");
    // With this file beside the tool the first command belongs to the seeding, so the failure set
    // below hits that and not the converter.
    fake::add_file("D:\\APP\\BIN\\WDN.DBD");
    fake::fail_call("run_command", 1);
    EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_FAILED);
    // The failed command is the only one: neither converter run was tried after it.
    EXPECT_EQ(fake::commands().size(), 1u);
    EXPECT_TRUE(fake::calls_of("setenv").empty());
    EXPECT_NE(fake::output(), kBanner) << "the failure has no message";
}

TEST_F(Driver, ConverterThatCannotStartSkipsTheSecondRun) {
    add_target("C:\\T");
    // Nothing is there to seed in this test, so the first command is the converter's first run.
    fake::fail_call("run_command", 1);
    EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_FAILED);
    EXPECT_EQ(fake::commands().size(), 1u);
    EXPECT_NE(fake::output(), kBanner) << "the failure has no message";
}

TEST_F(Driver, ConverterEndingBadlyMakesTheStatusOne) {
    // SetUp has already queued two successes, and results are used in order, so a 3 added now
    // would come too late. The reset drops them, and with them the program path, converter and
    // source, which are set again here.
    fake::reset();
    fake::set_program_path("D:\\APP\\BIN\\KESTRA.EXE");
    fake::add_file("D:\\APP\\BIN\\TARVO");
    fake::push_command_result(3);
    fake::push_command_result(0);
    fake::add_dir("C:\\S");
    add_target("C:\\T");
    EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_FAILED);
    // A run that started and ended badly does not hold back the second, unlike one that could not
    // start.
    EXPECT_EQ(fake::commands().size(), 2u);
}

TEST_F(Driver, RunStateStartsClearOnEveryRun) {
    // Filled with a visible letter, so that a field the driver failed to clear cannot pass for an
    // empty one.
    std::memset(&state, 'x', sizeof state);
    fake::set_input("");
    // With no arguments and no input the run is left at its first question. Nothing has been
    // stored in the later fields by then, so their empty values can only come from the clearing at
    // the start.
    EXPECT_EQ(run({}), EXIT_LEFT);
    EXPECT_EQ(state.verbose, 0);
    EXPECT_STREQ(state.revision, "");
    EXPECT_STREQ(state.target_dir, "");
    EXPECT_STREQ(state.program_dir, "");
}

} // namespace
