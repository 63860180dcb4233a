// The plan over the fake host: what it owns and every later stage reads:
// the PATH entry with whether it is too long, the database each copy
// writes, and the walk over each copy's files.
#include "check.h"
#include "environment.h"
#include "fake_host.h"
#include "host.h"
#include "plan.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The name a file is kept under is its last component, read character by
// character: in code page 932 the second byte of 表 (0x95 0x5C) is no
// separator.
TEST(DestName, IsTheLastComponentByCharacters) {
    fake::reset();
    host_planned_file file{};
    std::strcpy(file.dest, "T:\\R1\\db_type\\\x95\x5C.DBD");
    EXPECT_STREQ(dest_name(&file), ".DBD"); // one byte a character
    fake::set_lead_bytes(0x81, 0x9F, 0xE0, 0xFC);
    EXPECT_STREQ(dest_name(&file), "\x95\x5C.DBD");
    std::strcpy(file.dest, "T:\\\x95\x5C\\UNITS.DBD");
    EXPECT_STREQ(dest_name(&file), "UNITS.DBD");
    fake::reset();
}

class RunPlan : public ::testing::Test {
  protected:
    run_state state{};

    // The tool in E:\TOOLS\CONV\ with A.DBD; its DB folder with A.DBD,
    // B.DBD, WDN.DBD and C.IMP; a new target D:\NET1.
    void SetUp() override {
        fake::reset();
        std::strcpy(state.program_dir, "E:\\TOOLS\\CONV\\");
        std::strcpy(state.data_dir, "E:\\TOOLS\\DB\\");
        std::strcpy(state.source_dir, "E:\\S");
        std::strcpy(state.revision, "300");
        std::strcpy(state.target_dir, "D:\\NET1");
        std::strcpy(state.type_db_dir, "D:\\NET1\\db_type");
        std::strcpy(state.inst_db_dir, "D:\\NET1\\db_inst");
        fake::add_file("E:\\TOOLS\\CONV\\A.DBD");
        for (const char *f : {"A.DBD", "B.DBD", "WDN.DBD", "C.IMP"})
            fake::add_file(std::string("E:\\TOOLS\\DB\\") + f);
    }

    void TearDown() override { forget_plan(&state); }

    size_t steps = 0; // the steps of the walk under way

    // One step of a walk over copy i, as the stages take it; a walk that
    // would step more often than the plan has files fails the test
    // instead of going on for ever.
    bool step(int i, planned_walk *walk) {
        steps = walk->started ? steps + 1 : 1;
        if (steps > state.files.file_count + 1) {
            ADD_FAILURE() << "the walk over copy " << i << " does not end";
            return false;
        }
        return for_each_planned_file(&state, i, walk) == 1;
    }

    // The destinations of copy i's files, each with its number in the
    // plan, as the walk gives them.
    std::vector<std::string> walked(int i) {
        std::vector<std::string> seen;
        planned_walk walk = {};
        while (step(i, &walk))
            seen.push_back(std::to_string(walk.k) + " " + walk.file.dest);
        return seen;
    }
};

// The walk gives each copy's files in the plan's order, every planned
// file once, as the file of its number; a copy with none gives nothing.
TEST_F(RunPlan, TheWalkGivesEachCopysFilesInThePlansOrder) {
    plan_run(&state);
    ASSERT_EQ(state.files_planned, 1) << state.plan_reason;
    const std::vector<std::vector<std::string>> expected = {
        {"0 D:\\NET1\\db_type\\A.DBD"},
        {"1 D:\\NET1\\db_type\\A.DBD", "2 D:\\NET1\\db_type\\B.DBD",
         "3 D:\\NET1\\db_type\\WDN.DBD"},
        {"4 D:\\NET1\\db_type\\NUVDB.DBD"},
        {"5 D:\\NET1\\db_inst\\A.DBD"},
        {"6 D:\\NET1\\db_inst\\A.DBD", "7 D:\\NET1\\db_inst\\B.DBD",
         "8 D:\\NET1\\db_inst\\WDN.DBD"},
        {"9 D:\\NET1\\db_inst\\NUVDB.DBD"},
        {},
        {"10 D:\\NET1\\db_type\\C.IMP"},
        {},
        {"11 D:\\NET1\\db_inst\\C.IMP"},
    };
    for (int i = 0; i < COPY_COUNT; i++) {
        EXPECT_EQ(walked(i), expected[i]) << "copy " << i;
        size_t first = 0, count = 0;
        planned_range(&state, i, &first, &count);
        EXPECT_EQ(count, expected[i].size()) << "copy " << i;
        planned_walk walk = {};
        while (step(i, &walk)) {
            host_planned_file file;
            planned_file(&state, walk.k, &file);
            EXPECT_STREQ(walk.file.dest, file.dest) << "copy " << i << ", file " << walk.k;
            EXPECT_STREQ(walk.file.source, file.source) << "copy " << i << ", file " << walk.k;
        }
    }
    EXPECT_EQ(state.files.file_count, 12u);
}

// A walk left part-way goes on from the file after the one it stopped
// at, and one that has ended stays ended.
TEST_F(RunPlan, AWalkLeftPartWayGoesOnWhereItStopped) {
    plan_run(&state);
    planned_walk walk = {};
    ASSERT_EQ(for_each_planned_file(&state, 1, &walk), 1);
    EXPECT_STREQ(dest_name(&walk.file), "A.DBD");
    std::vector<std::string> rest;
    while (step(1, &walk))
        rest.push_back(dest_name(&walk.file));
    EXPECT_EQ(rest, (std::vector<std::string>{"B.DBD", "WDN.DBD"}));
    EXPECT_EQ(for_each_planned_file(&state, 1, &walk), 0);
    EXPECT_EQ(walk.k, 4u) << "a walk that has ended stands past its copy's last file";
}

// Without the host's plan no copy has a file to walk.
TEST_F(RunPlan, APlanTheHostCouldNotFormHasNoFiles) {
    fake::fail_call("plan_copies", 1);
    plan_run(&state);
    ASSERT_EQ(state.files_planned, 0);
    EXPECT_EQ(std::string(state.plan_reason).rfind("fake plan_copies failed", 0), 0u)
        << state.plan_reason;
    for (int i = 0; i < COPY_COUNT; i++) {
        EXPECT_TRUE(walked(i).empty()) << "copy " << i;
        EXPECT_EQ(state.copies[i].runs, 0) << "copy " << i;
    }
}

// Each copy carries the index of the database directory it writes, the
// one its files land in; the converter run of each index works on that
// database.
TEST_F(RunPlan, EachCopyAndConverterRunNamesItsDatabaseByIndex) {
    plan_run(&state);
    const int expected[COPY_COUNT] = {DB_TYPE, DB_TYPE, DB_TYPE, DB_INST, DB_INST,
                                      DB_INST, DB_TYPE, DB_TYPE, DB_INST, DB_INST};
    for (int i = 0; i < COPY_COUNT; i++) {
        const planned_copy &copy = state.copies[i];
        EXPECT_EQ(copy.db, expected[i]) << "copy " << i;
        EXPECT_EQ(copy.dest_dir, database_dir(&state, copy.db)) << "copy " << i;
        const std::string dir = database_dir(&state, copy.db) + std::string("\\");
        planned_walk walk = {};
        while (step(i, &walk))
            EXPECT_EQ(std::string(walk.file.dest).rfind(dir, 0), 0u)
                << "copy " << i << " writes " << walk.file.dest;
    }
    EXPECT_STREQ(database_dir(&state, DB_TYPE), "D:\\NET1\\db_type");
    EXPECT_STREQ(database_dir(&state, DB_INST), "D:\\NET1\\db_inst");
    EXPECT_STREQ(state.converter_text[DB_TYPE],
                 "E:\\TOOLS\\CONV\\TARVO -p E:\\S 300 D:\\NET1\\db_type\n");
    EXPECT_STREQ(state.converter_text[DB_INST],
                 "E:\\TOOLS\\CONV\\TARVO -l E:\\S 300 D:\\NET1\\db_inst\n");
}

// The PATH entry's room: "PATH=", the own directory (14 characters
// here), ";" and the old value, whole, in 131072 + 80 + 8 bytes.
const size_t kLongestOldPath = 131072 + 80 + 8 - 1 - 5 - 14 - 1;

// The plan forms the PATH entry once, and says when it is too long to
// hold; the entry is never cut.
TEST_F(RunPlan, FormsThePathEntryOnceAndSaysWhenItIsTooLong) {
    const struct {
        const char *name;
        std::vector<std::string> table;
        std::string entry; // "" for none
        unsigned char too_long;
    } cases[] = {
        {"the own directory put in front", {"PATH=C:\\DOS"}, "PATH=E:\\TOOLS\\CONV\\;C:\\DOS", 0},
        {"no search path", {}, "PATH=E:\\TOOLS\\CONV\\;", 0},
        {"the search path holds it already", {"PATH=c:\\dos;e:\\tools\\conv\\"}, "", 0},
        {"the longest old value that fits",
         {"PATH=" + std::string(kLongestOldPath, 'p')},
         "PATH=E:\\TOOLS\\CONV\\;" + std::string(kLongestOldPath, 'p'),
         0},
        {"one character more", {"PATH=" + std::string(kLongestOldPath + 1, 'p')}, "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::set_env(c.table);
        state.path_too_long = 1; // the plan clears what it found before
        plan_run(&state);
        EXPECT_EQ(state.path_entry != nullptr ? state.path_entry : "", c.entry);
        EXPECT_EQ(state.path_too_long, c.too_long);
        forget_plan(&state);
    }
}

// The check and the environment stage read the plan's entry: the text
// the check measured is the one the converter gets, whatever the table
// says by then.
TEST_F(RunPlan, TheCheckAndTheEnvironmentReadThePlansEntry) {
    fake::set_env({"PATH=C:\\DOS"});
    plan_run(&state);
    ASSERT_STREQ(state.path_entry, "PATH=E:\\TOOLS\\CONV\\;C:\\DOS");
    fake::set_env({"PATH=C:\\OTHER"});
    prepare_environment(&state);
    EXPECT_EQ(fake::env(), (std::vector<std::string>{"PATH=E:\\TOOLS\\CONV\\;C:\\DOS",
                                                     "WD=XXXXXXXXXXXXXXXXXXXXXXX",
                                                     "IMP=XXXXXXXXXXXXXXXXXXXXXXX"}));
    forget_plan(&state);

    // An entry the plan found too long is refused by the check, which
    // then asks nothing of the disk.  The fake's table refuses a search
    // path that long before the check comes to it, so the plan's flag is
    // set here.
    fake::reset();
    fake::set_program_path("E:\\TOOLS\\CONV\\KESTRA.EXE");
    fake::set_env({"COMSPEC=E:\\TOOLS\\CONV\\CMD.EXE", "PATH=C:\\DOS"});
    fake::add_dir("E:\\S");
    plan_run(&state);
    state.path_too_long = 1;
    EXPECT_EQ(check_run(&state), 1);
    EXPECT_EQ(fake::output(), "The converter's search path would be too long to hold, over the "
                              "limit of 4095 characters for one environment entry.\n");
    EXPECT_EQ(fake::errors(), "kestra: shorten PATH\n");
    EXPECT_TRUE(fake::calls_of("free_space").empty());
}

} // namespace
