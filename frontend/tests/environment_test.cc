// The case-blind search and the environment the converter runs inherit.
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

struct FindCase {
    const char *haystack;
    const char *needle;
    int position; // -1 for none
};

TEST(FindTextNocase, EdgeCases) {
    // A non-empty haystack holds the empty needle at position 0, but an empty one holds nothing,
    // not even that; EmptyProgramDirCountsAsFound depends on both.
    const FindCase cases[] = {
        {"", "", -1},
        {"", "A", -1},
        {"ABC", "", 0},
        {"AB", "ABC", -1},
        {"xx d:\\migrate\\ yy", "D:\\MIGRATE\\", 3},
        {"D:\\MIGRATE\\", "d:\\migrate\\", 0},
        {"abcabc", "CA", 2},
        {"a@b", "A`B", -1},       // '@' and '`' differ by 32 but are not letters
        {"[", "{", -1},           // nor are '[' and '{'
        {"\xe9t\xc9", "\xc9", 2}, // bytes above 127 do not fold
        {"\xe9", "\xc9", -1},
        {"x\xff", "\xff", 1},
        {"ABAB", "BAB", 1},
        {"AAB", "AB", 1}, // a failed partial match does not skip the next start
        {"ABC", "ABCD", -1},
    };
    for (const FindCase &c : cases) {
        const char *found = find_text_nocase(c.haystack, c.needle);
        int position = found == nullptr ? -1 : static_cast<int>(found - c.haystack);
        EXPECT_EQ(position, c.position) << "'" << c.haystack << "' / '" << c.needle << "'";
    }
}

// Code page 932: 0x83 0x41 and 0x83 0x61 are two characters, and the
// second byte of 0x83 0x5C is no backslash; the search walks characters.
TEST(FindTextNocase, DoubleByteCharactersMatchOnlyThemselves) {
    fake::reset();
    fake::set_lead_bytes(0x81, 0x9F, 0xE0, 0xFC);
    const FindCase cases[] = {
        {"C:\\\x83\x61\\BIN", "C:\\\x83\x41\\BIN", -1},
        {"C:\\\x83\x41\\BIN", "c:\\\x83\x41\\bin", 0},
        {"\x83\x5C", "\\", -1},
        {"\x83\x5C\\", "\\", 2},
        {"\x83\x41", "A", -1},
    };
    for (const FindCase &c : cases) {
        const char *found = find_text_nocase(c.haystack, c.needle);
        EXPECT_EQ(found == nullptr ? -1 : int(found - c.haystack), c.position) << c.needle;
    }
    fake::reset();
}

class Environment : public ::testing::Test {
  protected:
    run_state state{};

    void SetUp() override {
        fake::reset();
        std::strcpy(state.program_dir, "D:\\MIGRATE\\");
    }

    // The stage after the plan, which forms the PATH entry it sets, as
    // the driver calls them.
    std::vector<std::string> prepare(const std::vector<std::string> &inherited) {
        fake::set_env(inherited);
        plan_run(&state);
        prepare_environment(&state);
        forget_plan(&state);
        return fake::env();
    }
};

const std::string wd = "WD=XXXXXXXXXXXXXXXXXXXXXXX";
const std::string imp = "IMP=XXXXXXXXXXXXXXXXXXXXXXX";

TEST_F(Environment, SearchPathTable) {
    struct Row {
        const char *before; // nullptr: no PATH entry
        const char *after;
    };
    // The directory is looked for as a run of characters, not as a whole element. So
    // D:\MIGRATE\OLD counts as a hit for D:\MIGRATE\, while D:\MIGRATE without its closing
    // backslash does not, and the directory is put in front. An empty PATH and a missing one end
    // up with the same value.
    const Row rows[] = {
        {"D:\\DOS;D:\\UTIL", "D:\\MIGRATE\\;D:\\DOS;D:\\UTIL"},
        {"d:\\migrate\\;d:\\dos", "d:\\migrate\\;d:\\dos"},
        {"D:\\MIGRATE\\OLD;D:\\DOS", "D:\\MIGRATE\\OLD;D:\\DOS"},
        {"D:\\MIGRATE;D:\\DOS", "D:\\MIGRATE\\;D:\\MIGRATE;D:\\DOS"},
        {"", "D:\\MIGRATE\\;"},
        {nullptr, "D:\\MIGRATE\\;"},
    };
    for (const Row &row : rows) {
        fake::reset();
        std::vector<std::string> inherited = {"COMSPEC=C:\\CMD.EXE"};
        if (row.before != nullptr)
            inherited.push_back(std::string("PATH=") + row.before);
        inherited.push_back("PROMPT=$P$G");
        std::vector<std::string> expected = {"COMSPEC=C:\\CMD.EXE"};
        if (row.before != nullptr)
            expected.push_back(std::string("PATH=") + row.after);
        expected.push_back("PROMPT=$P$G");
        // A PATH that was there keeps its place; a new one goes to the end, ahead of WD and IMP,
        // which are set after it.
        if (row.before == nullptr)
            expected.push_back(std::string("PATH=") + row.after);
        expected.push_back(wd);
        expected.push_back(imp);
        EXPECT_EQ(prepare(inherited), expected) << (row.before ? row.before : "(none)");
        EXPECT_EQ(fake::output(), "");
        EXPECT_EQ(state.failed, 0);
    }
}

TEST_F(Environment, UnchangedPathIsNotSetAgain) {
    // The directory is already in the list in lower case, and the search ignores case, so there is
    // nothing to add.
    prepare({"PATH=d:\\migrate\\;d:\\dos"});
    std::vector<std::string> sets;
    for (const fake::Call &c : fake::calls_of("setenv"))
        sets.push_back(c.arg);
    EXPECT_EQ(sets, (std::vector<std::string>{wd, imp}));
}

// A cut would leave the converter a last directory that does not exist
// and lose the rest: the entry is built whole, however long.
TEST_F(Environment, LongSearchPathIsKeptWhole) {
    for (size_t length : {200u, 300u, 8000u}) {
        SCOPED_TRACE(length);
        fake::reset();
        std::string old;
        // Whole elements are added until the length is reached, so old ends in a semicolon and may
        // run a few characters over.
        for (int i = 0; old.size() < length; i++)
            old += "C:\\DIR" + std::to_string(i) + ";";
        std::vector<std::string> table = prepare({"PATH=" + old});
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[0], "PATH=D:\\MIGRATE\\;" + old);
    }
}

// Names are matched by exact case although the directory is searched for in any case: Path already
// holds it, yet a new PATH is added.
TEST_F(Environment, InheritedMixedCasePathIsLeftBeside) {
    std::vector<std::string> table = prepare({"Path=D:\\MIGRATE\\", "path=x", "A=1"});
    EXPECT_EQ(table, (std::vector<std::string>{"Path=D:\\MIGRATE\\", "path=x", "A=1",
                                               "PATH=D:\\MIGRATE\\;", wd, imp}));
}

TEST_F(Environment, InheritedWdAndImpAreReplacedInPlace) {
    std::vector<std::string> table = prepare({"IMP=old", "PATH=D:\\MIGRATE\\", "WD=old", "Z=1"});
    EXPECT_EQ(table, (std::vector<std::string>{imp, "PATH=D:\\MIGRATE\\", wd, "Z=1"}));
}

TEST_F(Environment, EmptyProgramDirCountsAsFound) {
    state.program_dir[0] = '\0';
    EXPECT_EQ(prepare({"PATH=D:\\DOS"}), (std::vector<std::string>{"PATH=D:\\DOS", wd, imp}));
    fake::reset();
    // In an empty PATH even the empty directory is not found, so it is put in front with its
    // semicolon, and the semicolon is all that results.
    EXPECT_EQ(prepare({"PATH="}), (std::vector<std::string>{"PATH=;", wd, imp}));
}

TEST_F(Environment, FailedRunLeavesTheTableAlone) {
    state.failed = 1;
    EXPECT_EQ(prepare({"PATH=D:\\DOS", "WD=old"}),
              (std::vector<std::string>{"PATH=D:\\DOS", "WD=old"}));
    EXPECT_TRUE(fake::calls_of("setenv").empty());
}

// An entry the table cannot take fails the step: the converter never runs
// without its PATH, WD or IMP, and no later entry is set.
TEST_F(Environment, FailedSetFailsTheStepAndSetsNothingAfterIt) {
    // nth counts the setenv calls, made in the order PATH, WD, IMP; table holds what the calls
    // before the failing one left.
    const struct {
        int nth;
        const char *name;
        std::vector<std::string> table;
    } cases[] = {
        {1, "PATH", {"PATH=D:\\DOS"}},
        {2, "WD", {"PATH=D:\\MIGRATE\\;D:\\DOS"}},
        {3, "IMP", {"PATH=D:\\MIGRATE\\;D:\\DOS", wd}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp does not touch failed, and the previous case left it at 1, which would make
        // prepare_environment do nothing.
        state.failed = 0;
        fake::fail_call("setenv", c.nth);
        EXPECT_EQ(prepare({"PATH=D:\\DOS"}), c.table);
        EXPECT_EQ(state.failed, 1);
        EXPECT_EQ(fake::output(), "Unable to set the converter's environment.\n");
        // rfind with position 0 tests for a prefix, since the message goes on with the entry's
        // value.
        EXPECT_EQ(fake::errors().rfind(std::string("kestra: cannot set ") + c.name +
                                           " for the converter: fake setenv failed: " + c.name +
                                           "=",
                                       0),
                  0u)
            << fake::errors();
        // The failing call is counted, so the total equals nth when nothing is tried after it.
        EXPECT_EQ(fake::calls_of("setenv").size(), static_cast<size_t>(c.nth));
    }
}

TEST_F(Environment, LongestProgramDirStaysWhole) {
    // 3 + 75 + 1 = 79 characters, which with the terminator take 80 bytes of program_dir.
    std::string dir = "D:\\" + std::string(75, 'P') + "\\";
    std::strcpy(state.program_dir, dir.c_str());
    std::vector<std::string> table = prepare({"PATH=" + std::string(150, 'o')});
    EXPECT_EQ(table[0], "PATH=" + dir + ";" + std::string(150, 'o'));
}

} // namespace
