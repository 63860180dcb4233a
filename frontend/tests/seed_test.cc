// Database seeding over the fake host: the ten guarded copies and their failures.
#include "fake_host.h"
#include "host.h"
#include "plan.h"
#include "run_state.h"
#include "seed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Seeding : public ::testing::Test {
  protected:
    run_state state{};

    void SetUp() override {
        fake::reset();
        set_dirs("E:\\TOOLS\\CONV\\", "E:\\TOOLS\\DB\\", "D:\\NET1");
    }

    void set_dirs(const std::string &program, const std::string &data, const std::string &target) {
        std::strcpy(state.program_dir, program.c_str());
        std::strcpy(state.data_dir, data.c_str());
        std::strcpy(state.target_dir, target.c_str());
        std::strcpy(state.type_db_dir, (target + "\\db_type").c_str());
        std::strcpy(state.inst_db_dir, (target + "\\db_inst").c_str());
        for (const std::string &dir : {target, target + "\\db_type", target + "\\db_inst"})
            fake::add_dir(dir);
    }

    // Every source of the ten copies holds a match.
    void install_everything() {
        for (const char *f : {"A.DBD", "B.IMP"}) {
            fake::add_file(std::string(state.program_dir) + f);
            fake::add_file(std::string(state.data_dir) + f);
        }
        // The two duplicating copies read WDN.DBD from the database directories themselves.
        // Neither source directory gets one above, so it has to be placed here for those copies to
        // run.
        fake::add_file(std::string(state.type_db_dir) + "\\WDN.DBD");
        fake::add_file(std::string(state.inst_db_dir) + "\\WDN.DBD");
    }
};

// The ten commands for the fixture's directories, with the given ending.
std::vector<std::string> ten_commands(const std::string &end) {
    // Copy n is element n - 1. In each database directory the duplicate of WDN.DBD follows both
    // *.DBD copies, since either may be what brings that file. The paths are the fixture's
    // defaults, so tests with other directories spell out their own commands. The ending is " >
    // nul\n" for a quiet run and " \n" for a verbose one.
    const std::string p = "E:\\TOOLS\\CONV\\", d = "E:\\TOOLS\\DB\\";
    const std::string t = "D:\\NET1\\db_type", i = "D:\\NET1\\db_inst";
    return {
        "copy " + p + "*.DBD " + t + end,
        "copy " + d + "*.DBD " + t + end,
        "copy " + t + "\\WDN.DBD " + t + "\\NUVDB.DBD" + end,
        "copy " + p + "*.DBD " + i + end,
        "copy " + d + "*.DBD " + i + end,
        "copy " + i + "\\WDN.DBD " + i + "\\NUVDB.DBD" + end,
        "copy " + p + "*.IMP " + t + end,
        "copy " + d + "*.IMP " + t + end,
        "copy " + p + "*.IMP " + i + end,
        "copy " + d + "*.IMP " + i + end,
    };
}

// The driver's steps for the seeding: the plan, formed once, then the copies.
unsigned char plan_and_seed(run_state *state) {
    // With `failed` already set nothing is planned, but seed_databases is still called, so that
    // its own refusal is what a test sees.
    if (!state->failed) {
        plan_run(state);
        // Directories are added after planning and before the copies, also for a round in which
        // the test has reset the fake since SetUp.
        for (const char *dir : {state->target_dir, state->inst_db_dir, state->type_db_dir})
            fake::add_dir(dir);
    }
    unsigned char failed = seed_databases(state);
    // The copies work from the plan, so it is dropped only once they are over.
    forget_plan(state);
    return failed;
}

// No separator is needed, as each command carries its own line feed.
std::string joined(const std::vector<std::string> &texts) {
    std::string all;
    for (const std::string &t : texts)
        all += t;
    return all;
}

TEST_F(Seeding, TenCopiesInOrderQuietly) {
    install_everything();
    fake::push_command_results(0, 10);
    EXPECT_EQ(plan_and_seed(&state), 0);
    EXPECT_EQ(fake::commands(), ten_commands(" > nul\n"));
    // "copy " is 5, the source 19, a blank 1, the target 15, " > nul" 6 and the line feed 1: 47
    // together.
    EXPECT_EQ(fake::commands()[0].size(), 47u); // the worked example's length
    EXPECT_EQ(fake::output(), "");
    EXPECT_EQ(state.failed, 0);
    EXPECT_EQ(state.exit_status, EXIT_DONE);
}

// The copies and the syncs around them, in order: each copy as "copy"
// with what its options ask of the interpreter ("syncs deferred",
// "progress", "keeping in FOLDER"), or "command" for a run without copy
// options; each sync of a volume as "sync_volume PATH".
std::vector<std::string> runs_and_syncs() {
    std::vector<std::string> seen;
    const std::vector<fake::CopyOptions> options = fake::options_at_commands();
    size_t run = 0;
    for (const fake::Call &c : fake::calls()) {
        if (c.service == "sync_volume")
            seen.push_back(c.service + " " + c.arg);
        if (c.service != "run_command")
            continue;
        const fake::CopyOptions &o = options.at(run++);
        std::string line = o.copy ? "copy" : "command";
        if (o.defer_syncs)
            line += ", syncs deferred";
        if (o.show_progress)
            line += ", progress";
        if (!o.keep_dir.empty())
            line += ", keeping in " + o.keep_dir;
        seen.push_back(line);
    }
    return seen;
}

// Each copy runs with its directory's sync left to the one sync of the
// target's volume after the last; the progress line is asked for the
// copies alone, and not at all by a quiet run, whose only line is one that
// says where files were kept.
TEST_F(Seeding, CopiesLeaveTheirSyncsToOneSyncOfTheTargetAndShowProgressUnlessQuiet) {
    struct Case {
        const char *name;
        unsigned char quiet;
        int results; // copies that go through; the next one fails
        std::vector<std::string> want;
    };
    std::vector<std::string> all(10, "copy, syncs deferred, progress");
    all.push_back("sync_volume D:\\NET1");
    std::vector<std::string> quiet(10, "copy, syncs deferred");
    quiet.push_back("sync_volume D:\\NET1");
    const Case cases[] = {
        {"all ten", 0, 10, all},
        {"all ten, quiet", 1, 10, quiet},
        // What a failed copy placed before it failed is synced too.
        {"the third fails",
         0,
         2,
         {"copy, syncs deferred, progress", "copy, syncs deferred, progress",
          "copy, syncs deferred, progress", "sync_volume D:\\NET1"}},
    };
    for (const Case &c : cases) {
        SetUp();
        install_everything();
        state.quiet = c.quiet;
        fake::push_command_results(0, c.results);
        if (c.results < 10)
            fake::push_command_result(1);
        EXPECT_EQ(plan_and_seed(&state), c.results == 10 ? 0 : 1) << c.name;
        EXPECT_EQ(runs_and_syncs(), c.want) << c.name;
    }
}

// All ten copies end with 0, yet the seeding fails: copies not known to be on the disk do not
// count as done. The sentence for the user goes to the output, the host's reason to the error
// text.
TEST_F(Seeding, FailedSyncOfTheTargetFailsTheSeeding) {
    install_everything();
    fake::push_command_results(0, 10);
    fake::fail_call("sync_volume", 1);
    EXPECT_EQ(seed_databases(&state), 1);
    EXPECT_EQ(fake::output(), "Cannot make the copies in D:\\NET1 durable.\n");
    EXPECT_EQ(fake::errors(), "kestra: the copies could not be synced to the disk: fake "
                              "sync_volume failed: D:\\NET1\n");
    EXPECT_EQ(state.failed, 1);
}

// Each file a copy brings is made the run's own, writable, where it
// lands; a file that cannot be made so stops the seeding at that copy.
TEST_F(Seeding, EachBroughtFileIsMadeWritableOrTheSeedingStops) {
    install_everything();
    fake::push_command_results(0, 10);
    EXPECT_EQ(plan_and_seed(&state), 0);
    EXPECT_EQ(fake::calls_of("own_copy").size(), fake::calls_of("file_in").size());
    EXPECT_FALSE(fake::calls_of("own_copy").empty());

    fake::reset();
    forget_plan(&state);
    install_everything();
    state.failed = 0;
    fake::push_command_results(0, 10);
    fake::fail_call("own_copy", 1);
    EXPECT_EQ(plan_and_seed(&state), 1);
    std::string first = fake::calls_of("own_copy")[0].arg;
    EXPECT_EQ(fake::output(), "Cannot make a copy writable: " + first + "\n");
    EXPECT_EQ(fake::errors(),
              "kestra: fake own_copy failed: " + first + "; a second run could not replace it\n");
    EXPECT_EQ(fake::commands().size(), 1u);
}

// A copy that brought a file its plan leaves out stops the seeding there,
// before any later copy and the converter.
TEST_F(Seeding, AFileBroughtBeyondThePlanStopsTheSeeding) {
    install_everything();
    fake::push_command_results(0, 10);
    fake::fail_call("plan_extra", 2);
    EXPECT_EQ(plan_and_seed(&state), 1);
    EXPECT_EQ(fake::commands().size(), 2u);
    EXPECT_EQ(fake::output(), "The copy brought a file the plan leaves out: X:\\EXTRA.DBD\n");
    EXPECT_EQ(fake::errors(), "kestra: X:\\EXTRA.DBD: an installed file that is hidden or a "
                              "system file, which this system's copy takes; the run stops "
                              "before the converter\n");
}

TEST_F(Seeding, VerboseEchoesEachCommandBeforeItRuns) {
    install_everything();
    state.verbose = 1;
    fake::push_command_results(0, 10);
    EXPECT_EQ(plan_and_seed(&state), 0);
    std::vector<std::string> expected = ten_commands(" \n");
    EXPECT_EQ(fake::commands(), expected);
    EXPECT_EQ(fake::output(), joined(expected));
    // The echo is written before the command runs.
    const std::vector<fake::Call> &calls = fake::calls();
    size_t echo = 0, run = 0;
    for (size_t n = 0; n < calls.size(); n++) {
        if (calls[n].service == "write" && calls[n].arg == expected[0] && echo == 0)
            echo = n + 1;
        if (calls[n].service == "run_command" && run == 0)
            run = n + 1;
    }
    EXPECT_GT(echo, 0u);
    EXPECT_LT(echo, run);
}

TEST_F(Seeding, WhichCopiesRunIsThePlansAnswer) {
    // The plan, formed once, says which copies run: the seeding asks no
    // guard of its own, and holds each copy against the files planned.
    install_everything();
    fake::push_command_results(0, 10);
    EXPECT_EQ(plan_and_seed(&state), 0);
    EXPECT_EQ(fake::calls_of("plan_copies").size(), 1u);
    EXPECT_TRUE(fake::calls_of("find_first").empty());
    // These lookups are the check, after a copy, that the planned files have arrived.
    EXPECT_FALSE(fake::calls_of("file_in").empty());
}

TEST_F(Seeding, SourceWithNothingToMatchRunsNothing) {
    for (unsigned char verbose : {0, 1}) {
        fake::reset();
        // The data directory holds DBD files, and an IMP file only hidden.
        fake::add_file("E:\\TOOLS\\CONV\\A.DBD");
        fake::add_file("E:\\TOOLS\\CONV\\B.IMP");
        fake::add_file("E:\\TOOLS\\DB\\A.DBD");
        fake::add_file("E:\\TOOLS\\DB\\HIDDEN.IMP", false);
        fake::add_file("D:\\NET1\\db_type\\WDN.DBD");
        fake::add_file("D:\\NET1\\db_inst\\WDN.DBD");
        state.verbose = verbose;
        state.failed = 0;
        fake::push_command_results(0, 8);
        EXPECT_EQ(plan_and_seed(&state), 0);
        std::vector<std::string> all = ten_commands(verbose ? " \n" : " > nul\n");
        std::vector<std::string> expected(all.begin(), all.begin() + 7);
        expected.push_back(all[8]);
        EXPECT_EQ(fake::commands(), expected);
        std::string missing = "'E:\\TOOLS\\DB\\*.IMP' does not exist, not copied\n";
        std::vector<std::string> first_seven(all.begin(), all.begin() + 7);
        EXPECT_EQ(fake::output(), verbose ? joined(first_seven) + missing + all[8] + missing : "");
    }
}

TEST_F(Seeding, MissingDataDirectoryIsNoFailure) {
    state.verbose = 1;
    fake::add_file("E:\\TOOLS\\CONV\\WDN.DBD");
    fake::add_file("D:\\NET1\\db_type\\WDN.DBD");
    fake::add_file("D:\\NET1\\db_inst\\WDN.DBD");
    fake::push_command_results(0, 4);
    EXPECT_EQ(plan_and_seed(&state), 0);
    std::vector<std::string> all = ten_commands(" \n");
    std::string miss = "' does not exist, not copied\n";
    EXPECT_EQ(fake::output(),
              all[0] + "'E:\\TOOLS\\DB\\*.DBD" + miss + all[2] + all[3] + "'E:\\TOOLS\\DB\\*.DBD" +
                  miss + all[5] + "'E:\\TOOLS\\CONV\\*.IMP" + miss + "'E:\\TOOLS\\DB\\*.IMP" +
                  miss + "'E:\\TOOLS\\CONV\\*.IMP" + miss + "'E:\\TOOLS\\DB\\*.IMP" + miss);
    EXPECT_EQ(state.failed, 0);
}

TEST_F(Seeding, WdnInNeitherPlaceSkipsBothDuplicates) {
    state.verbose = 1;
    fake::add_file("E:\\TOOLS\\CONV\\OTHER.DBD");
    fake::push_command_results(0, 2);
    EXPECT_EQ(plan_and_seed(&state), 0);
    std::vector<std::string> all = ten_commands(" \n");
    EXPECT_EQ(fake::commands(), (std::vector<std::string>{all[0], all[3]}));
    std::string out = fake::output();
    EXPECT_NE(out.find("'D:\\NET1\\db_type\\WDN.DBD' does not exist, not copied\n"),
              std::string::npos);
    EXPECT_NE(out.find("'D:\\NET1\\db_inst\\WDN.DBD' does not exist, not copied\n"),
              std::string::npos);
}

TEST_F(Seeding, InterpreterThatCannotRunStopsAtFirstMatchingSource) {
    // Nothing in the tool's own directory: the first command is copy 2.
    fake::add_file("E:\\TOOLS\\DB\\WDN.DBD");
    fake::add_file("E:\\TOOLS\\DB\\X.IMP");
    // Here -1 stands for an interpreter that could not be run, unlike a positive status from a
    // copy that ran and failed.
    fake::push_command_result(-1);
    EXPECT_EQ(plan_and_seed(&state), 1);
    std::string text = "copy E:\\TOOLS\\DB\\*.DBD D:\\NET1\\db_type > nul\n";
    EXPECT_EQ(fake::commands(), std::vector<std::string>{text});
    // The command is shown with its own line feed, so the closing quote and "failed." begin the
    // next line. This is printed in a quiet run too, whereas the skipped first copy left no trace.
    EXPECT_EQ(fake::output(), "'" + text + "'failed.\n");
    EXPECT_TRUE(fake::calls_of("file_in").empty()); // nothing looked at after it
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

// No result is queued, because with no matching source the interpreter is never called and its
// absence cannot matter.
TEST_F(Seeding, NoMatchAnywhereLeavesFailedClearEvenWithoutInterpreter) {
    EXPECT_EQ(plan_and_seed(&state), 0);
    EXPECT_TRUE(fake::commands().empty());
    EXPECT_EQ(state.exit_status, EXIT_DONE);
}

TEST_F(Seeding, CopyThatRanAndFailedStopsTheSeeding) {
    install_everything();
    state.verbose = 1;
    fake::push_command_results(0, 2);
    fake::push_command_result(1); // the duplicate fails, say on a full disk
    EXPECT_EQ(plan_and_seed(&state), 1);
    std::vector<std::string> all = ten_commands(" \n");
    EXPECT_EQ(fake::commands(), (std::vector<std::string>{all[0], all[1], all[2]}));
    EXPECT_EQ(fake::output(), all[0] + all[1] + all[2] + "'" + all[2] + "'failed.\n");
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

TEST_F(Seeding, CopyThatRanAndBroughtNothingStopsTheSeeding) {
    // An interpreter that says 0 and copies nothing: the first file the
    // plan says the copy writes is missing, and no later copy runs.
    install_everything();
    fake::set_copies_bring_files(false);
    // Ten successes are queued though one is used, so that a seeding that trusted the status alone
    // would run on and show more commands.
    fake::push_command_results(0, 10);
    EXPECT_EQ(plan_and_seed(&state), 1);
    std::vector<std::string> all = ten_commands(" > nul\n");
    EXPECT_EQ(fake::commands(), std::vector<std::string>{all[0]});
    EXPECT_EQ(fake::output(), "'" + all[0] + "'failed.\n");
    EXPECT_EQ(fake::errors(), "kestra: the copy ended with exit status 0 but did not bring "
                              "D:\\NET1\\db_type\\A.DBD\n");
    EXPECT_EQ(state.failed, 1);
}

// A second run: the files of the first stand in both database directories.
void seeded_before(const run_state &state) {
    for (const char *dir : {state.type_db_dir, state.inst_db_dir})
        for (const char *f : {"\\A.DBD", "\\NUVDB.DBD", "\\B.IMP"})
            fake::add_file(std::string(dir) + f);
}

TEST_F(Seeding, CopyThatLeftAPlannedFileAsItWasStopsTheSeeding) {
    // An interpreter that says 0 and leaves a name it should write as it
    // was: the file the plan saw there, kept or not, or the one an earlier
    // copy of this run left.  The copy fails there and no later copy runs.
    struct Case {
        const char *name;
        bool second_run;
        bool brings; // whether the copies write at all
        const char *left;
        int left_after; // copies of that name that write it before one leaves it
        int keep_way;
        unsigned char no_keep;
        size_t copies_run;   // the last of them fails, unless all ten run
        const char *message; // on standard error
    };
    const Case cases[] = {
        {"a second run, nothing written, kept by links", true, false, nullptr, 0, HOST_KEEP_LINK, 0,
         1, "D:\\NET1\\db_type\\A.DBD"},
        {"a second run, nothing written, --no-keep", true, false, nullptr, 0, HOST_KEEP_LINK, 1, 1,
         "D:\\NET1\\db_type\\A.DBD"},
        {"a second run, nothing written, kept by copies", true, false, nullptr, 0, HOST_KEEP_COPY,
         0, 1, "D:\\NET1\\db_type\\A.DBD"},
        {"a second run, one file of the first copy into db_inst left", true, true,
         "D:\\NET1\\db_inst\\A.DBD", 0, HOST_KEEP_LINK, 0, 4, "D:\\NET1\\db_inst\\A.DBD"},
        // Copy 2 writes over what copy 1 wrote, and copy 3 over NUVDB.DBD,
        // which copy 1 brought from the tool's own directory.
        {"the data directory's file over the first copy's", false, true, "D:\\NET1\\db_type\\A.DBD",
         1, HOST_KEEP_LINK, 0, 2, "D:\\NET1\\db_type\\A.DBD"},
        {"the duplicate over the file the first copy brought", true, true,
         "D:\\NET1\\db_type\\NUVDB.DBD", 1, HOST_KEEP_LINK, 0, 3, "D:\\NET1\\db_type\\NUVDB.DBD"},
        {"the duplicate over it, --no-keep", true, true, "D:\\NET1\\db_type\\NUVDB.DBD", 1,
         HOST_KEEP_LINK, 1, 3, "D:\\NET1\\db_type\\NUVDB.DBD"},
        // Every name written anew: no copy fails, on either run.
        {"a first run, all written", false, true, nullptr, 0, HOST_KEEP_LINK, 0, 10, nullptr},
        {"a second run, all written", true, true, nullptr, 0, HOST_KEEP_LINK, 0, 10, nullptr},
        {"a second run, all written, --no-keep", true, true, nullptr, 0, HOST_KEEP_LINK, 1, 10,
         nullptr},
    };
    std::vector<std::string> all = ten_commands(" > nul\n");
    for (const Case &c : cases) {
        SetUp();
        state = run_state{};
        set_dirs("E:\\TOOLS\\CONV\\", "E:\\TOOLS\\DB\\", "D:\\NET1");
        install_everything();
        fake::add_file(std::string(state.program_dir) + "NUVDB.DBD");
        if (c.second_run)
            seeded_before(state);
        fake::set_copies_bring_files(c.brings);
        if (c.left != nullptr)
            fake::set_copy_leaves(c.left, c.left_after);
        fake::set_keep_way(c.keep_way);
        state.no_keep = c.no_keep;
        fake::push_command_results(0, 10);
        EXPECT_EQ(plan_and_seed(&state), c.message != nullptr ? 1 : 0) << c.name;
        EXPECT_EQ(fake::commands(),
                  std::vector<std::string>(all.begin(), all.begin() + long(c.copies_run)))
            << c.name;
        if (c.message == nullptr) {
            EXPECT_EQ(fake::errors(), "") << c.name;
            continue;
        }
        EXPECT_EQ(fake::output(), "'" + all[c.copies_run - 1] + "'failed.\n") << c.name;
        std::string why = "kestra: the copy ended with exit status 0 but did not bring " +
                          std::string(c.message) +
                          ": the file there is still the one that stood there before it\n";
        // The line about the kept files comes from the driver, after it.
        EXPECT_EQ(fake::errors(), why) << c.name;
    }
}

TEST_F(Seeding, FailedOnArrivalDoesNothing) {
    install_everything();
    state.failed = 1;
    EXPECT_EQ(plan_and_seed(&state), 1);
    // Not even a plan is asked of the host when the flag is set on arrival.
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(Seeding, PercentSignIsPrintedAsItself) {
    set_dirs("E:\\100%s\\", "E:\\DB\\", "D:\\N%d");
    state.verbose = 1;
    fake::add_file("E:\\100%s\\A.DBD");
    fake::push_command_results(0, 2); // copies 1 and 4
    plan_and_seed(&state);
    std::string text = "copy E:\\100%s\\*.DBD D:\\N%d\\db_type \n";
    EXPECT_EQ(fake::commands()[0], text);
    EXPECT_EQ(fake::output().substr(0, text.size()), text);
    EXPECT_NE(fake::output().find("'E:\\100%s\\*.IMP' does not exist"), std::string::npos);
}

// Only the data directory has a file, so copies 2 and 5 run. The quotes enclose the whole path
// with its wildcard. "D:\R&D" has no blank but is quoted as well, because the interpreter would
// take a bare "&" as the start of another command.
TEST_F(Seeding, DirectoryWithBlankIsOneQuotedWord) {
    set_dirs("C:\\Program Files\\KESTRA\\BIN\\", "C:\\Program Files\\KESTRA\\DB\\", "D:\\R&D");
    fake::add_file("C:\\Program Files\\KESTRA\\DB\\A.DBD");
    fake::push_command_results(0, 2);
    plan_and_seed(&state);
    EXPECT_EQ(fake::commands(),
              (std::vector<std::string>{
                  "copy \"C:\\Program Files\\KESTRA\\DB\\*.DBD\" \"D:\\R&D\\db_type\" > nul\n",
                  "copy \"C:\\Program Files\\KESTRA\\DB\\*.DBD\" \"D:\\R&D\\db_inst\" > nul\n"}));
}

// A name holding a double quote cannot be put between quotes, so the copy is refused before
// anything reaches the interpreter. The message shows the command with the name as it is.
TEST_F(Seeding, DoubleQuoteInNameCountsAsCannotRun) {
    set_dirs("E:\\T\"X\\", "E:\\DB\\", "D:\\NET1");
    fake::add_file("E:\\T\"X\\A.DBD");
    EXPECT_EQ(plan_and_seed(&state), 1);
    EXPECT_TRUE(fake::commands().empty());
    EXPECT_EQ(fake::output(), "'copy E:\\T\"X\\*.DBD D:\\NET1\\db_type > nul\n'failed.\n");
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

TEST_F(Seeding, OverlongCommandIsRefusedAndShownWhole) {
    std::string target = "D:\\" + std::string(40, 'T'); // duplicates exceed the host's limit
    set_dirs("E:\\TOOLS\\CONV\\", "E:\\TOOLS\\DB\\", target);
    // The only source present, so copies 1 and 2 are skipped and the duplicate, which names the
    // long target twice, is the first one tried.
    fake::add_file(target + "\\db_type\\WDN.DBD");
    EXPECT_EQ(plan_and_seed(&state), 1);
    std::string text =
        "copy " + target + "\\db_type\\WDN.DBD " + target + "\\db_type\\NUVDB.DBD > nul\n";
    // Guards the premise: the text has 133 characters, and if the host's limit were raised to that
    // or more, the target would have to be longer for this test to mean anything.
    ASSERT_GT(text.size(), host_max_command());
    EXPECT_EQ(fake::output(), "'" + text + "'failed.\n");
}

} // namespace
