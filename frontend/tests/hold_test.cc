// One run per target over the fake host: the hold is taken before
// anything looks at the target, a target that another run holds is
// refused with nothing changed, and a run that a signal stops says what it
// kept.
#include "fake_host.h"
#include "host.h"
#include "run_args.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::string kBanner = "KESTRA version 2.53 build 001\n"
                            "Copyright (C) 1994-2026 Kestra Software. All rights reserved.\n";

// The services that change something: none of them runs for a refused run.
const char *const kChanging[] = {"make_dir",  "run_command", "setenv",      "keep_file",
                                 "keep_sync", "keep_mend",   "sync_volume", "time_stamp"};

class Holding : public ::testing::Test {
  protected:
    run_state state;

    // The tool in D:\APP\BIN with its DB folder, and a target that a first
    // run left: its files are kept when a second run replaces them.
    void SetUp() override {
        fake::reset();
        fake::set_program_path("D:\\APP\\BIN\\KESTRA.EXE");
        fake::add_dir("D:\\APP\\BIN");
        fake::add_file("D:\\APP\\BIN\\TARVO");
        fake::add_dir("D:\\APP\\DB");
        fake::add_file("D:\\APP\\DB\\A.DBD");
        fake::add_file("D:\\APP\\DB\\WDN.DBD");
        fake::add_dir("C:\\S");
        for (const char *dir : {"C:\\T", "C:\\T\\db_type", "C:\\T\\db_inst"})
            fake::add_dir(dir);
        for (const char *file : {"A.DBD", "WDN.DBD", "NUVDB.DBD"})
            fake::add_file(std::string("C:\\T\\db_type\\") + file);
        fake::push_command_results(0, 12);
    }

    int run(const std::vector<std::string> &args) {
        return run_with_args(&state, "D:\\APP\\BIN\\KESTRA.EXE", args);
    }

    static void expect_nothing_changed(const std::string &what) {
        for (const char *service : kChanging)
            EXPECT_TRUE(fake::calls_of(service).empty())
                << what << ": " << service << " was called";
    }
};

// Nothing but the intake and the own directory comes before the hold: the
// plan and the check look at the target only once it is this run's.
TEST_F(Holding, TheTargetIsHeldBeforeThePlanAndTheCheckLookAtIt) {
    const std::set<std::string> before = {"write",        "flush",       "read_char",
                                          "program_path", "check_value", "on_stop"};
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"C:\\S", "1", "C:\\T"}, {"-n", "C:\\S", "1", "C:\\NEW"}}) {
        fake::reset();
        SetUp();
        EXPECT_EQ(run(args), EXIT_DONE) << args.back() << fake::errors();
        std::vector<fake::Call> calls = fake::calls();
        size_t held = 0;
        while (held < calls.size() && calls[held].service != "hold_target") {
            EXPECT_EQ(before.count(calls[held].service), 1u)
                << args.back() << ": " << calls[held].service << " before the hold";
            held++;
        }
        ASSERT_LT(held, calls.size()) << args.back() << ": no hold";
        EXPECT_EQ(calls[held].arg, args.back());
        EXPECT_EQ(fake::calls_of("hold_target").size(), 1u);
    }
}

struct HeldCase {
    const char *name;
    std::vector<std::string> args;
    unsigned long holder;
    std::string reason;
};

// A target another run holds, standing or new, with -n too: refused at
// once, before the plan is formed, and nothing changes.
TEST_F(Holding, ATargetAnotherRunHoldsIsRefusedAndNothingChanges) {
    const std::string later = "; let it end, then run again\n";
    const HeldCase cases[] = {
        {"a target that stands",
         {"C:\\S", "1", "C:\\T"},
         4242,
         "kestra: C:\\T: another run (process 4242) is working there" + later},
        {"a dry run",
         {"-n", "C:\\S", "1", "C:\\T"},
         77,
         "kestra: C:\\T: another run (process 77) is working there" + later},
        {"a new target",
         {"C:\\S", "1", "C:\\NEW"},
         4242,
         "kestra: C:\\NEW: another run (process 4242) is working there" + later},
        {"a holder the host cannot tell",
         {"--quiet", "C:\\S", "1", "C:\\T"},
         0,
         "kestra: C:\\T: another run is working there" + later},
    };
    for (const HeldCase &c : cases) {
        fake::reset();
        SetUp();
        fake::set_target_held(c.args.back(), c.holder);
        EXPECT_EQ(run(c.args), EXIT_FAILED) << c.name;
        EXPECT_EQ(fake::output(), kBanner +
                                      "Another run is working in the Wendle project directory: " +
                                      c.args.back() + "\n")
            << c.name;
        EXPECT_EQ(fake::errors(), c.reason) << c.name;
        EXPECT_TRUE(fake::calls_of("plan_copies").empty()) << c.name;
        expect_nothing_changed(c.name);
    }
}

TEST_F(Holding, AHoldThatCannotBeTakenStopsTheRunBeforeAnythingChanges) {
    fake::fail_call("hold_target", 1);
    EXPECT_EQ(run({"C:\\S", "1", "C:\\T"}), EXIT_FAILED);
    EXPECT_EQ(fake::output(),
              kBanner + "The Wendle project directory cannot be held for this run alone: C:\\T\n");
    EXPECT_EQ(fake::errors(), "kestra: fake hold_target failed: C:\\T\n");
    EXPECT_TRUE(fake::calls_of("plan_copies").empty());
    expect_nothing_changed("a failed hold");
}

// An empty target is held by nobody: the check says what is wrong with it.
TEST_F(Holding, AnEmptyTargetIsLeftToTheCheck) {
    EXPECT_EQ(run({"C:\\S", "1", ""}), EXIT_FAILED);
    EXPECT_TRUE(fake::calls_of("hold_target").empty());
    EXPECT_NE(fake::output().find("The Wendle project directory is empty"), std::string::npos);
}

struct StopCase {
    const char *name;
    std::vector<std::string> args;
    int command; // the command the signal stops
    std::string errors;
};

// A run that a signal stops while a command runs says, before it ends by
// that signal, what it kept and where, as a run that failed does; with
// --quiet too.  A run that kept nothing says nothing.
TEST_F(Holding, ARunStoppedByASignalSaysWhatItKept) {
    const std::string kept = "kestra: the run stopped after keeping 2 files it replaces, in "
                             "C:\\T\\KESTRA.OLD\\20261225-063000\n";
    // By the converter the copy of WDN.DBD has replaced NUVDB.DBD too.
    const std::string all = "kestra: the run stopped after keeping 3 files it replaces, in "
                            "C:\\T\\KESTRA.OLD\\20261225-063000\n";
    const StopCase cases[] = {
        {"at the copy that replaces them", {"C:\\S", "1", "C:\\T"}, 1, kept},
        {"quiet", {"--quiet", "C:\\S", "1", "C:\\T"}, 1, kept},
        {"at the converter", {"--quiet", "C:\\S", "1", "C:\\T"}, 5, all},
        {"a first run", {"C:\\S", "1", "C:\\NEW"}, 1, ""},
    };
    for (const StopCase &c : cases) {
        fake::reset();
        SetUp();
        fake::stop_at_command(c.command, 15);
        int status = -1;
        try {
            run(c.args);
        } catch (const fake::Exited &e) {
            status = e.status;
        }
        EXPECT_EQ(status, 128 + 15) << c.name;
        EXPECT_EQ(fake::errors(), c.errors) << c.name;
        ASSERT_EQ(fake::commands().size(), static_cast<size_t>(c.command)) << c.name;
        EXPECT_EQ(fake::commands().back().find("TARVO") != std::string::npos, c.command == 5)
            << c.name << ": " << fake::commands().back();
    }
}

} // namespace
