// The dry run over the fake host: the plan it prints, what each copy
// finds in the directories as the copies before it would have left them,
// and that it changes nothing.
#include "fake_host.h"
#include "host.h"
#include "run_args.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kBanner = "KESTRA version 2.53 build 001\n"
                            "Copyright (C) 1994-2026 Kestra Software. All rights reserved.\n";
const std::string kDryRun = "Dry run: nothing is created, copied or run.\n";

// The services a dry run must never call: each of them changes something.
const char *const kChanging[] = {"make_dir", "run_command", "setenv"};

// A tool in C:\K\BIN, whose directory the search path holds already, with
// its DB folder, and the source E:\S; a dry run into F:\T.
class DryRun : public ::testing::Test {
  protected:
    run_state state;

    void SetUp() override {
        fake::reset();
        fake::set_program_path("C:\\K\\BIN\\KESTRA.EXE");
        fake::set_env({"PATH=C:\\K\\BIN\\", "COMSPEC=C:\\K\\BIN\\CMD.EXE"});
        fake::add_dir("C:\\K\\BIN");
        fake::add_file("C:\\K\\BIN\\TARVO");
        fake::add_dir("C:\\K\\DB");
        fake::add_dir("E:\\S");
    }

    // The plan's lines after the banner and the dry-run line, up to the
    // environment, for a dry run into F:\T with these options.
    std::string copies(const std::vector<std::string> &options = {"-n"}) {
        std::vector<std::string> args = options;
        for (const char *a : {"E:\\S", "300", "F:\\T"})
            args.push_back(a);
        EXPECT_EQ(run(args), EXIT_DONE) << fake::output() << fake::errors();
        expect_nothing_changed("plan");
        std::string out = fake::output();
        size_t start = out.find(kDryRun);
        size_t end = out.find("Would set: ");
        if (start == std::string::npos || end == std::string::npos)
            return "no plan: " + out;
        start += kDryRun.size();
        return out.substr(start, end - start);
    }

    int run(const std::vector<std::string> &args) {
        return run_with_args(&state, "C:\\K\\BIN\\KESTRA.EXE", args);
    }

    static void expect_nothing_changed(const std::string &what) {
        for (const char *service : kChanging)
            EXPECT_TRUE(fake::calls_of(service).empty()) << what << ": " << service << " called";
    }

    static void seeded_target() {
        fake::add_dir("F:\\T");
        fake::add_dir("F:\\T\\db_type");
        fake::add_dir("F:\\T\\db_inst");
    }
};

TEST_F(DryRun, ThatTheCheckRefusesSaysWhyAndChangesNothing) {
    EXPECT_EQ(run({"-n", "E:\\NONE", "300", "F:\\T"}), EXIT_FAILED);
    EXPECT_EQ(fake::output(), kBanner + "The Ostrel project directory does not exist: E:\\NONE\n");
    expect_nothing_changed("refused");
    EXPECT_TRUE(fake::calls_of("find_first_file").empty()) << "a plan was looked for";
}

TEST_F(DryRun, LeftAtAPromptEndsWithStatusTwo) {
    fake::set_input("\n");
    EXPECT_EQ(run({"-n"}), EXIT_LEFT);
    EXPECT_EQ(fake::output().find(kDryRun), std::string::npos);
    expect_nothing_changed("left");
}

TEST_F(DryRun, FreshTargetGetsItsDirectoriesAndEveryFileIsNew) {
    fake::add_file("C:\\K\\DB\\WDN.DBD");
    fake::add_file("C:\\K\\DB\\A.IMP");
    EXPECT_EQ(copies(), "Would create Wendle project directory: F:\\T\n"
                        "Would create Wendle DB directory: F:\\T\\db_inst\n"
                        "Would create Wendle DB directory: F:\\T\\db_type\n"
                        "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_type > nul\n"
                        "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_type\\WDN.DBD (new)\n"
                        "Would run: copy F:\\T\\db_type\\WDN.DBD F:\\T\\db_type\\NUVDB.DBD > nul\n"
                        "  F:\\T\\db_type\\WDN.DBD -> F:\\T\\db_type\\NUVDB.DBD (new)\n"
                        "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_inst > nul\n"
                        "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_inst\\WDN.DBD (new)\n"
                        "Would run: copy F:\\T\\db_inst\\WDN.DBD F:\\T\\db_inst\\NUVDB.DBD > nul\n"
                        "  F:\\T\\db_inst\\WDN.DBD -> F:\\T\\db_inst\\NUVDB.DBD (new)\n"
                        "Would run: copy C:\\K\\DB\\*.IMP F:\\T\\db_type > nul\n"
                        "  C:\\K\\DB\\A.IMP -> F:\\T\\db_type\\A.IMP (new)\n"
                        "Would run: copy C:\\K\\DB\\*.IMP F:\\T\\db_inst > nul\n"
                        "  C:\\K\\DB\\A.IMP -> F:\\T\\db_inst\\A.IMP (new)\n");
    // The search path holds the tool's directory: PATH is left as it is.
    EXPECT_EQ(fake::output().find("Would set: PATH="), std::string::npos);
}

TEST_F(DryRun, EachFileSaysWhatItReplaces) {
    struct Case {
        const char *name;
        std::vector<std::string> install, target; // files, with (h) for a hidden one
        std::string plan;
    } const cases[] = {
        {"no WDN.DBD anywhere: no NUVDB.DBD copy",
         {"C:\\K\\DB\\A.DBD"},
         {},
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_type > nul\n"
         "  C:\\K\\DB\\A.DBD -> F:\\T\\db_type\\A.DBD (new)\n"
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_inst > nul\n"
         "  C:\\K\\DB\\A.DBD -> F:\\T\\db_inst\\A.DBD (new)\n"},
        {"the user's files and the run's own copies",
         {"C:\\K\\BIN\\WDN.DBD", "C:\\K\\DB\\WDN.DBD"},
         {"F:\\T\\db_type\\WDN.DBD", "F:\\T\\db_inst\\NUVDB.DBD"},
         "Would run: copy C:\\K\\BIN\\*.DBD F:\\T\\db_type > nul\n"
         "  C:\\K\\BIN\\WDN.DBD -> F:\\T\\db_type\\WDN.DBD (replaces the file there)\n"
         "    (kept first as F:\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS\\db_type\\WDN.DBD)\n"
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_type > nul\n"
         "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_type\\WDN.DBD (replaces the copy of "
         "C:\\K\\BIN\\WDN.DBD)\n"
         "Would run: copy F:\\T\\db_type\\WDN.DBD F:\\T\\db_type\\NUVDB.DBD > nul\n"
         "  F:\\T\\db_type\\WDN.DBD -> F:\\T\\db_type\\NUVDB.DBD (new)\n"
         "Would run: copy C:\\K\\BIN\\*.DBD F:\\T\\db_inst > nul\n"
         "  C:\\K\\BIN\\WDN.DBD -> F:\\T\\db_inst\\WDN.DBD (new)\n"
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_inst > nul\n"
         "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_inst\\WDN.DBD (replaces the copy of "
         "C:\\K\\BIN\\WDN.DBD)\n"
         "Would run: copy F:\\T\\db_inst\\WDN.DBD F:\\T\\db_inst\\NUVDB.DBD > nul\n"
         "  F:\\T\\db_inst\\WDN.DBD -> F:\\T\\db_inst\\NUVDB.DBD (replaces the file there)\n"
         "    (kept first as F:\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS\\db_inst\\NUVDB.DBD)\n"},
        {"a NUVDB.DBD in the DB folder is replaced by the copy of WDN.DBD",
         {"C:\\K\\DB\\NUVDB.DBD", "C:\\K\\DB\\WDN.DBD"},
         {"F:\\T\\db_inst\\X.TXT"},
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_type > nul\n"
         "  C:\\K\\DB\\NUVDB.DBD -> F:\\T\\db_type\\NUVDB.DBD (new)\n"
         "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_type\\WDN.DBD (new)\n"
         "Would run: copy F:\\T\\db_type\\WDN.DBD F:\\T\\db_type\\NUVDB.DBD > nul\n"
         "  F:\\T\\db_type\\WDN.DBD -> F:\\T\\db_type\\NUVDB.DBD (replaces the copy of "
         "C:\\K\\DB\\NUVDB.DBD)\n"
         "Would run: copy C:\\K\\DB\\*.DBD F:\\T\\db_inst > nul\n"
         "  C:\\K\\DB\\NUVDB.DBD -> F:\\T\\db_inst\\NUVDB.DBD (new)\n"
         "  C:\\K\\DB\\WDN.DBD -> F:\\T\\db_inst\\WDN.DBD (new)\n"
         "Would run: copy F:\\T\\db_inst\\WDN.DBD F:\\T\\db_inst\\NUVDB.DBD > nul\n"
         "  F:\\T\\db_inst\\WDN.DBD -> F:\\T\\db_inst\\NUVDB.DBD (replaces the copy of "
         "C:\\K\\DB\\NUVDB.DBD)\n"},
        {"WDN.DBD only in the database directory, one of them hidden",
         {"C:\\K\\DB\\A.IMP", "C:\\K\\DB\\B.IMP(h)"},
         {"F:\\T\\db_type\\WDN.DBD", "F:\\T\\db_inst\\WDN.DBD(h)", "F:\\T\\db_inst\\A.IMP(h)"},
         "Would run: copy F:\\T\\db_type\\WDN.DBD F:\\T\\db_type\\NUVDB.DBD > nul\n"
         "  F:\\T\\db_type\\WDN.DBD -> F:\\T\\db_type\\NUVDB.DBD (new)\n"
         "Would run: copy C:\\K\\DB\\*.IMP F:\\T\\db_type > nul\n"
         "  C:\\K\\DB\\A.IMP -> F:\\T\\db_type\\A.IMP (new)\n"
         "Would run: copy C:\\K\\DB\\*.IMP F:\\T\\db_inst > nul\n"
         "  C:\\K\\DB\\A.IMP -> F:\\T\\db_inst\\A.IMP (replaces the file there)\n"
         "    (kept first as F:\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS\\db_inst\\A.IMP)\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        seeded_target();
        for (const auto *files : {&c.install, &c.target})
            for (std::string f : *files) {
                bool hidden = f.size() > 3 && f.compare(f.size() - 3, 3, "(h)") == 0;
                fake::add_file(hidden ? f.substr(0, f.size() - 3) : f, !hidden);
            }
        EXPECT_EQ(copies(), c.plan) << c.name;
    }
}

TEST_F(DryRun, VerboseOptionGivesTheCommandsAsAVerboseRunEchoesThem) {
    fake::add_file("C:\\K\\DB\\A.DBD");
    std::string plain = copies();
    for (const auto &order : {std::vector<std::string>{"-n", "-d"}, {"-d", "-n"}}) {
        SetUp();
        fake::add_file("C:\\K\\DB\\A.DBD");
        std::string verbose = copies({order[0], order[1]});
        std::string expected = plain;
        for (size_t at; (at = expected.find(" > nul\n")) != std::string::npos;)
            expected.replace(at, 7, " \n");
        EXPECT_EQ(verbose, expected) << order[0] << " " << order[1];
    }
}

TEST_F(DryRun, EveryFileOfABigInstallationIsShown) {
    // The dry run prints the host's plan, which grows with the
    // installation: no table of its own that could stop showing files.
    for (int i = 0; i < 40000; i++)
        fake::add_file("C:\\K\\DB\\F" + std::to_string(i) + ".DBD");
    fake::add_file("C:\\K\\DB\\A.IMP");
    std::string plan = copies();
    size_t lines = 0;
    for (size_t at = 0; (at = plan.find(" -> ", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 2u * 40000 + 2);
    EXPECT_NE(plan.find("  C:\\K\\DB\\F39999.DBD -> F:\\T\\db_inst\\F39999.DBD (new)\n"),
              std::string::npos);
    EXPECT_NE(plan.find("Would run: copy C:\\K\\DB\\*.IMP F:\\T\\db_inst > nul\n"),
              std::string::npos);
}

} // namespace
