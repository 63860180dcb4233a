// The POSIX host's listings (host_find_first_file, host_find_next_file,
// host_find_close) over a real directory on a mapped drive.
#include "host.h"
#include "test_util.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drive T: on a fresh directory, mapped before the host reads the
// environment, once for the process; each test works in a directory of
// its own on it.
class Listing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drive = new TempDir;
        setenv("KESTRA_DRIVE_T", drive->path().c_str(), 1);
        host_init(0, nullptr);
    }
    static void TearDownTestSuite() {
        delete drive;
        drive = nullptr;
    }

    // Every name and size a whole listing gives.
    static std::vector<std::string> list(const char *pattern) {
        std::vector<std::string> got;
        host_found found;
        for (int more = host_find_first_file(pattern, &found); more;
             more = host_find_next_file(&found))
            got.push_back(std::string(found.name) + " " + std::to_string(found.size));
        EXPECT_EQ(found.search, nullptr) << "a listing at its end stays open";
        return got;
    }

    static TempDir *drive;
};

TempDir *Listing::drive = nullptr;

TEST_F(Listing, GivesNormalFilesThatMatchInByteOrderWithTheirSizes) {
    make_dir(drive->at("Db"));
    write_file(drive->at("Db/wdn.dbd"), "12345");
    write_file(drive->at("Db/UNITS.DBD"), "");
    write_file(drive->at("Db/a.b.DBD"), "abc");
    write_file(drive->at("Db/.hidden.dbd"), "x");
    write_file(drive->at("Db/x.dbd.bak"), "x");
    make_dir(drive->at("Db/dir.dbd"));
    ASSERT_EQ(symlink("wdn.dbd", drive->at("Db/link.dbd").c_str()), 0);
    ASSERT_EQ(symlink("missing", drive->at("Db/dangling.dbd").c_str()), 0);
    EXPECT_EQ(list("T:\\db\\*.DBD"),
              (std::vector<std::string>{"UNITS.DBD 0", "a.b.DBD 3", "link.dbd 5", "wdn.dbd 5"}));
    EXPECT_EQ(list("t:\\DB\\WDN.DBD"), (std::vector<std::string>{"wdn.dbd 5"}));
    EXPECT_EQ(list("T:\\Db\\*.IMP"), std::vector<std::string>{});
}

TEST_F(Listing, NothingToListOrFindSaysWhy) {
    struct {
        const char *pattern;
        const char *reason;
    } const cases[] = {
        {"T:\\none\\*", "no normal file matches T:\\none\\*"},
        {"T:\\*.IMP", "no normal file matches T:\\*.IMP"},
        {"Q:\\*", "drive Q: is not mapped: set KESTRA_DRIVE_Q to the directory it stands for"},
        {"", "the path is empty"},
    };
    for (const auto &c : cases) {
        host_found found;
        found.search = &found; // whatever it held before
        EXPECT_EQ(host_find_first_file(c.pattern, &found), 0) << c.pattern;
        EXPECT_EQ(found.search, nullptr) << c.pattern;
        EXPECT_STREQ(host_reason(), c.reason) << c.pattern;
        EXPECT_EQ(host_find_first(c.pattern), 0) << c.pattern;
        EXPECT_STREQ(host_reason(), c.reason) << "find_first " << c.pattern;
    }
}

TEST_F(Listing, ListingsOpenTogetherGoTheirOwnWays) {
    make_dir(drive->at("L"));
    make_dir(drive->at("L/A"));
    make_dir(drive->at("L/B"));
    for (const char *name : {"A/1", "A/2", "A/3", "B/x", "B/y"})
        write_file(drive->at(std::string("L/") + name), name);
    host_found outer, inner;
    std::string seen;
    for (int more = host_find_first_file("T:\\L\\A\\*", &outer); more;
         more = host_find_next_file(&outer)) {
        seen += outer.name;
        ASSERT_EQ(host_find_first_file("T:\\L\\B\\*", &inner), 1);
        seen += inner.name;
        host_find_close(&inner); // closed before its end
        EXPECT_EQ(inner.search, nullptr);
    }
    EXPECT_EQ(seen, "1x2x3x");
    host_find_close(&outer); // nothing open: does nothing
    // A file removed after the listing began is passed over.
    ASSERT_EQ(host_find_first_file("T:\\L\\A\\*", &outer), 1);
    EXPECT_STREQ(outer.name, "1");
    ASSERT_EQ(unlink(drive->at("L/A/2").c_str()), 0);
    ASSERT_EQ(host_find_next_file(&outer), 1);
    EXPECT_STREQ(outer.name, "3");
    EXPECT_EQ(host_find_next_file(&outer), 0);
}

} // namespace
