// Keeping what a second run replaces, over the fake host: which files are
// kept, when, where, and what a failure to keep does.
#include "fake_host.h"
#include "host.h"
#include "keep.h"
#include "plan.h"
#include "run_state.h"
#include "seed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kTarget = "D:\\NET1";
const std::string kFolder = "D:\\NET1\\KESTRA.OLD\\20261225-063000";

class Keeping : public ::testing::Test {
  protected:
    run_state state{};

    // The tool in E:\TOOLS\CONV\ with A.DBD and WDN.DBD in its DB folder;
    // what a first run left in db_type: A.DBD, WDN.DBD, NUVDB.DBD, and a
    // NOTES.TXT that no copy writes.
    void SetUp() override {
        fake::reset();
        std::strcpy(state.program_dir, "E:\\TOOLS\\CONV\\");
        std::strcpy(state.data_dir, "E:\\TOOLS\\DB\\");
        std::strcpy(state.target_dir, kTarget.c_str());
        std::strcpy(state.type_db_dir, (kTarget + "\\db_type").c_str());
        std::strcpy(state.inst_db_dir, (kTarget + "\\db_inst").c_str());
        for (const char *f : {"A.DBD", "WDN.DBD"})
            fake::add_file(std::string("E:\\TOOLS\\DB\\") + f);
        fake::add_file("E:\\TOOLS\\CONV\\A.DBD");
        fake::add_dir(kTarget);
        fake::add_dir(kTarget + "\\db_type");
        for (const char *f : {"A.DBD", "WDN.DBD", "NUVDB.DBD", "NOTES.TXT"})
            fake::add_file(kTarget + "\\db_type\\" + f);
    }

    // Forms the plan, seeds, and gives the plan back, as the driver does.
    unsigned char seed() {
        plan_run(&state);
        for (const char *dir : {state.target_dir, state.inst_db_dir, state.type_db_dir})
            fake::add_dir(dir);
        unsigned char failed = seed_databases(&state);
        forget_plan(&state);
        return failed;
    }
};

// The services that keeping calls, and the copies, in their order.
std::vector<std::string> keep_calls() {
    std::vector<std::string> seen;
    for (const fake::Call &c : fake::calls())
        if (c.service == "keep_file" || c.service == "keep_sync" || c.service == "make_dir" ||
            c.service == "keep_mend")
            seen.push_back(c.service + " " + c.arg);
        else if (c.service == "run_command")
            seen.push_back("run " + c.arg.substr(0, c.arg.find(' ', 5)));
    return seen;
}

TEST_F(Keeping, EachReplacedFileIsKeptOnceBeforeTheCopyThatReplacesIt) {
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    const std::string db = kTarget + "\\db_type";
    // The first copy replaces A.DBD; the second replaces that copy (not
    // kept again) and WDN.DBD; the duplicate replaces NUVDB.DBD; db_inst
    // was empty.  NOTES.TXT is nobody's copy and stays where it is.
    EXPECT_EQ(keep_calls(), (std::vector<std::string>{
                                "make_dir " + kTarget + "\\KESTRA.OLD",
                                "make_dir " + kFolder,
                                "make_dir " + kFolder + "\\db_type",
                                "keep_file " + db + "\\A.DBD",
                                "keep_sync " + kFolder + "\\db_type",
                                "run copy E:\\TOOLS\\CONV\\*.DBD",
                                "keep_file " + db + "\\WDN.DBD",
                                "keep_sync " + kFolder + "\\db_type",
                                "run copy E:\\TOOLS\\DB\\*.DBD",
                                "keep_file " + db + "\\NUVDB.DBD",
                                "keep_sync " + kFolder + "\\db_type",
                                "run copy D:\\NET1\\db_type\\WDN.DBD",
                                "run copy E:\\TOOLS\\CONV\\*.DBD",
                                "run copy E:\\TOOLS\\DB\\*.DBD",
                                "run copy D:\\NET1\\db_inst\\WDN.DBD",
                            }));
    EXPECT_EQ(state.kept_count, 3u);
    EXPECT_TRUE(fake::is_file(kFolder + "\\db_type\\NUVDB.DBD"));
    EXPECT_FALSE(fake::is_file(kFolder + "\\db_type\\NOTES.TXT"));
    report_kept(&state);
    EXPECT_EQ(fake::errors(), "kestra: kept 3 files that this run replaced, in " + kFolder + "\n");
}

TEST_F(Keeping, AFirstRunIntoANewTargetMakesNoFolder) {
    std::strcpy(state.target_dir, "D:\\NEW");
    std::strcpy(state.type_db_dir, "D:\\NEW\\db_type");
    std::strcpy(state.inst_db_dir, "D:\\NEW\\db_inst");
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    EXPECT_TRUE(fake::calls_of("keep_file").empty());
    for (const std::string &dir : fake::dirs_made())
        EXPECT_EQ(dir.find("KESTRA.OLD"), std::string::npos) << dir;
    report_kept(&state);
    EXPECT_EQ(fake::errors(), "");
}

TEST_F(Keeping, NoKeepKeepsNothing) {
    state.no_keep = 1;
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    EXPECT_TRUE(fake::calls_of("keep_file").empty());
    EXPECT_TRUE(fake::dirs_made().empty());
    EXPECT_EQ(state.kept_count, 0u);
}

TEST_F(Keeping, AFolderThatAnotherRunTookGetsTheNextNumber) {
    fake::add_dir(kTarget + "\\KESTRA.OLD");
    fake::add_dir(kFolder);
    fake::add_dir(kFolder + "-01");
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    EXPECT_STREQ(state.keep_run, "20261225-063000-02");
    EXPECT_TRUE(fake::is_file(kFolder + "-02\\db_type\\A.DBD"));
    EXPECT_FALSE(fake::is_file(kFolder + "\\db_type\\A.DBD"));
}

// Each row makes one step of keeping fail: the copy that would replace
// the file does not run, the run stops, and what was kept is said.
TEST_F(Keeping, AFileThatCannotBeKeptIsNotReplaced) {
    struct Case {
        const char *name;
        void (*arrange)();
        std::string output;
    };
    const Case cases[] = {
        {"the folder cannot be made", [] { fake::fail_call("make_dir", 2); },
         "Unable to create the folder for the files this run replaces: " + kFolder + "\n"},
        {"the kept folder is another user's",
         [] { fake::set_not_own(kTarget + "\\KESTRA.OLD", "uid 4242 made it"); },
         "Unable to create the folder for the files this run replaces: " + kTarget +
             "\\KESTRA.OLD\n"},
        {"the file cannot be kept", [] { fake::fail_call("keep_file", 1); },
         "Unable to keep the file that a copy would replace: " + kTarget + "\\db_type\\A.DBD\n"},
        {"the kept files cannot be synced", [] { fake::fail_call("keep_sync", 1); },
         "Unable to keep the files that a copy would replace in " + kFolder + "\\db_type\n"},
        {"the clock cannot be read", [] { fake::fail_call("time_stamp", 1); },
         "Unable to create the folder for the files this run replaces: " + kTarget +
             "\\KESTRA.OLD\n"},
    };
    for (const Case &c : cases) {
        state = run_state{};
        SetUp();
        c.arrange();
        fake::push_command_results(0, 10);
        EXPECT_EQ(seed(), 1) << c.name;
        EXPECT_TRUE(fake::commands().empty()) << c.name;
        EXPECT_EQ(fake::output(), c.output) << c.name;
        EXPECT_NE(fake::errors().find("kestra: "), std::string::npos) << c.name;
        EXPECT_TRUE(fake::is_file(kTarget + "\\db_type\\A.DBD")) << c.name;
    }
}

TEST_F(Keeping, AFailedCopyMendsItsFilesFromTheFolderAndSaysWhereTheyAre) {
    fake::push_command_result(0);
    fake::push_command_result(1); // the copy of the DB folder's files fails
    EXPECT_EQ(seed(), 1);
    // A.DBD and WDN.DBD of that copy, each from the folder that holds what it kept.
    std::vector<std::string> mended;
    for (const fake::Call &c : fake::calls_of("keep_mend"))
        mended.push_back(c.arg);
    const std::string db = kTarget + "\\db_type", folder = kFolder + "\\db_type";
    EXPECT_EQ(mended, (std::vector<std::string>{db + "\\A.DBD from " + folder,
                                                db + "\\WDN.DBD from " + folder}));
    EXPECT_EQ(state.kept_count, 2u);
    report_kept(&state);
    EXPECT_EQ(fake::errors().substr(fake::errors().rfind("kestra: ")),
              "kestra: the run stopped after keeping 2 files it replaces, in " + kFolder + "\n");
}

// Where the interpreter keeps what its copy replaces (kestra-cmd, where
// links can be made), the run keeps the first file of each copy itself,
// which shows that links work there, and asks the copy to keep the rest;
// a copy that would replace a file this run made where nothing stood
// keeps nothing itself, since that file is none of the user's.
TEST_F(Keeping, TheCopyKeepsWhatItReplacesWhereTheInterpreterCan) {
    fake::set_keeps_in_copy(true);
    fake::add_file("E:\\TOOLS\\DB\\B.DBD");
    fake::add_file(kTarget + "\\db_type\\B.DBD");
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    const std::string db = kTarget + "\\db_type";
    const std::string folder = kFolder + "\\db_type";
    // Each run shows the folder its options name, "-" for none.
    std::vector<std::string> seen;
    const std::vector<fake::CopyOptions> options = fake::options_at_commands();
    size_t run = 0;
    for (const fake::Call &c : fake::calls())
        if (c.service == "keep_file" || c.service == "copy_can_keep" || c.service == "keep_sync")
            seen.push_back(c.service + " " + c.arg);
        else if (c.service == "run_command") {
            const std::string &keep_dir = options.at(run++).keep_dir;
            seen.push_back("run " + c.arg.substr(0, c.arg.find(' ', 5)) + " keeping in " +
                           (keep_dir.empty() ? "-" : keep_dir));
        }
    const std::string keeping = " keeping in " + folder;
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "keep_file " + db + "\\A.DBD",
                        "copy_can_keep " + db + " " + folder,
                        "run copy E:\\TOOLS\\CONV\\*.DBD" + keeping,
                        "keep_file " + db + "\\B.DBD",
                        "copy_can_keep " + db + " " + folder,
                        "run copy E:\\TOOLS\\DB\\*.DBD" + keeping,
                        "keep_file " + db + "\\NUVDB.DBD",
                        "copy_can_keep " + db + " " + folder,
                        "run copy D:\\NET1\\db_type\\WDN.DBD" + keeping,
                        "run copy E:\\TOOLS\\CONV\\*.DBD keeping in -",
                        "run copy E:\\TOOLS\\DB\\*.DBD keeping in -",
                        "run copy D:\\NET1\\db_inst\\WDN.DBD keeping in -",
                    }));
    // A.DBD as it stood before the run, B.DBD and WDN.DBD kept by the copy.
    EXPECT_EQ(state.kept_count, 4u);
    for (const char *name : {"A.DBD", "B.DBD", "WDN.DBD", "NUVDB.DBD"})
        EXPECT_TRUE(fake::is_file(folder + "\\" + name)) << name;
    EXPECT_FALSE(fake::is_file(folder + "\\NOTES.TXT"));
}

TEST_F(Keeping, ACopyOverAFileThisRunMadeKeepsItsFilesItself) {
    fake::set_keeps_in_copy(true);
    fake::add_file("E:\\TOOLS\\CONV\\C.DBD"); // new in db_type, then replaced by DB's
    fake::add_file("E:\\TOOLS\\DB\\C.DBD");
    fake::push_command_results(0, 10);
    EXPECT_EQ(seed(), 0);
    const std::string db = kTarget + "\\db_type";
    std::vector<std::string> kept_here;
    for (const fake::Call &c : fake::calls())
        if (c.service == "keep_file")
            kept_here.push_back(c.arg);
    // The DB folder's copy replaces this run's C.DBD: WDN.DBD is kept here.
    EXPECT_EQ(kept_here,
              (std::vector<std::string>{db + "\\A.DBD", db + "\\WDN.DBD", db + "\\NUVDB.DBD"}));
    EXPECT_FALSE(fake::is_file(kFolder + "\\db_type\\C.DBD"));
    EXPECT_EQ(state.kept_count, 3u);
}

// A copy that keeps what it replaces and fails has kept the first file,
// which this run kept before it: it is counted where it lies, in the
// folder of the copy's own database directory.
TEST_F(Keeping, ACopyThatKeptAndFailedCountsWhatItKept) {
    const struct {
        const char *name;
        std::vector<std::string> files;
        std::vector<int> results;
        unsigned long kept;
        std::string folder; // where the copy that failed kept them itself
    } cases[] = {
        // A.DBD by the first copy, B.DBD before the second.
        {"the DB folder's copy into db_type fails",
         {"E:\\TOOLS\\DB\\B.DBD", kTarget + "\\db_type\\B.DBD"},
         {0, 1},
         2,
         kFolder + "\\db_type"},
        // A.DBD, WDN.DBD and NUVDB.DBD of db_type; then X.DBD, which only
        // db_inst holds, before the copy that fails.
        {"the tool's copy into db_inst fails",
         {"E:\\TOOLS\\CONV\\X.DBD", kTarget + "\\db_inst\\X.DBD"},
         {0, 0, 0, 1},
         4,
         kFolder + "\\db_inst"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state = run_state{};
        SetUp();
        fake::set_keeps_in_copy(true);
        for (const std::string &f : c.files) {
            fake::add_dir(f.substr(0, f.rfind('\\')));
            fake::add_file(f);
        }
        for (int result : c.results)
            fake::push_command_result(result); // the failed copy keeps nothing itself
        EXPECT_EQ(seed(), 1);
        EXPECT_EQ(state.kept_count, c.kept);
        EXPECT_EQ(fake::options_at_commands().back().keep_dir, c.folder);
        report_kept(&state);
        EXPECT_EQ(fake::errors().substr(fake::errors().rfind("kestra: ")),
                  "kestra: the run stopped after keeping " + std::to_string(c.kept) +
                      " files it replaces, in " + kFolder + "\n");
    }
}

} // namespace
