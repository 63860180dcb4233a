// The fake host's own model, where the front end's tests lean on it: its
// listings give what the real hosts' give, and a copy run with options
// keeps what it replaces in that run alone.
#include "fake_host.h"
#include "host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FakeListing, GivesMatchingNormalFilesInOrderWithTheirSizes) {
    fake::reset();
    fake::add_file("C:\\D\\B.DBD");
    fake::add_file("C:\\D\\a.dbd");
    fake::add_file("C:\\D\\H.DBD", false);
    fake::add_file("C:\\D\\X.IMP");
    fake::add_file("C:\\D\\SUB\\C.DBD");
    fake::set_file_size("c:\\d\\b.dbd", 1234);
    host_found found;
    std::vector<std::string> got;
    for (int more = host_find_first_file("C:\\D\\*.dbd", &found); more;
         more = host_find_next_file(&found))
        got.push_back(found.name + std::string(" ") + std::to_string(found.size));
    EXPECT_EQ(got, (std::vector<std::string>{"A.DBD 0", "B.DBD 1234"}));
    EXPECT_EQ(found.search, nullptr);
    EXPECT_EQ(host_find_first_file("C:\\D\\*.TXT", &found), 0);
    EXPECT_EQ(found.search, nullptr);
    ASSERT_EQ(host_find_first_file("C:\\D\\*", &found), 1);
    host_find_close(&found);
    EXPECT_EQ(found.search, nullptr);
    host_find_close(&found); // a second close does nothing
}

// A copy asked to keep keeps the file it replaces in the folder, as the
// interpreter would; the options hold for that run alone, and are recorded
// with it.
TEST(FakeCopy, KeepsWhatItReplacesOnlyInTheRunItsOptionsAskIt) {
    fake::reset();
    fake::set_keeps_in_copy(true);
    for (const char *dir : {"C:\\S", "C:\\T", "C:\\OLD"})
        fake::add_dir(dir);
    for (const char *file : {"C:\\S\\A.DBD", "C:\\T\\A.DBD", "C:\\S\\B.DBD", "C:\\T\\B.DBD"})
        fake::add_file(file);
    unsigned long long first = fake::id_of("C:\\T\\A.DBD");
    fake::push_command_results(0, 3);
    ASSERT_EQ(host_copy_can_keep("C:\\T", "C:\\OLD"), 1);
    host_copy_options keep = {"C:\\OLD", 1, 1};
    EXPECT_EQ(host_run_copy("copy C:\\S\\A.DBD C:\\T\n", &keep), 0);
    EXPECT_TRUE(fake::is_file("C:\\OLD\\A.DBD"));
    EXPECT_EQ(fake::id_of("C:\\OLD\\A.DBD"), first) << "kept as a link of the old file";
    EXPECT_NE(fake::id_of("C:\\T\\A.DBD"), first);

    // The next runs keep nothing.
    host_copy_options none = {nullptr, 0, 0};
    EXPECT_EQ(host_run_copy("copy C:\\S\\B.DBD C:\\T\n", &none), 0);
    EXPECT_EQ(host_run_command("copy C:\\S\\B.DBD C:\\T\n"), 0);
    EXPECT_FALSE(fake::is_file("C:\\OLD\\B.DBD"));

    std::vector<fake::CopyOptions> options = fake::options_at_commands();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_TRUE(options[0].copy && options[0].defer_syncs && options[0].show_progress);
    EXPECT_EQ(options[0].keep_dir, "C:\\OLD");
    EXPECT_TRUE(options[1].copy);
    EXPECT_FALSE(options[1].defer_syncs || options[1].show_progress);
    EXPECT_EQ(options[1].keep_dir, "");
    EXPECT_FALSE(options[2].copy) << "host_run_command() runs no copy options";
    EXPECT_EQ(fake::calls_of("run_command").size(), 3u);
}

} // namespace
