// The POSIX plan as an ordinary user meets it: files of the superuser's
// and of the user's own where the copies land, and sources in a directory
// the user may list but not enter.  The superuser makes the files, then
// the process takes the ordinary user's effective ids for the plan, in a
// process of its own, since the plan learns whom it runs as once.
#include "host.h"
#include "test_util.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uid_t kUser = 65534;

void own_as(const std::string &path, uid_t uid, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(PlanAsUser, JudgesOthersFilesAndSourcesItCannotLookAt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's files needs root";
    TempDir drive;
    own_as(drive.path(), 0, 0755);
    for (const char *d : {"SRC", "HIDDEN", "DST", "BLIND"})
        make_dir(drive.at(d));
    for (const char *name : {"A.DBD", "B.DBD", "C.DBD", "D.DBD"}) {
        write_file(drive.at(std::string("SRC/") + name), "new");
        write_file(drive.at(std::string("DST/") + name), "old");
    }
    write_file(drive.at("HIDDEN/H.DBD"), "h");
    own_as(drive.at("HIDDEN"), 0, 0744); // listed, not entered
    own_as(drive.at("DST"), kUser, 0755);
    own_as(drive.at("BLIND"), kUser, 0333);     // the user's own, which it may not read
    own_as(drive.at("DST/A.DBD"), kUser, 0466); // the user's own, only others may write
    own_as(drive.at("DST/B.DBD"), kUser, 0644); // the user's own
    own_as(drive.at("DST/C.DBD"), 0, 0644);     // root's, which the user may not write
    own_as(drive.at("DST/D.DBD"), 0, 0666);     // root's, which anyone may write

    setenv("KESTRA_DRIVE_T", drive.path().c_str(), 1);
    host_init(0, nullptr);
    ASSERT_EQ(setegid(kUser), 0);
    ASSERT_EQ(seteuid(kUser), 0);
    std::vector<host_copy_order> orders = {{"T:\\SRC\\*.DBD", "T:\\DST"},
                                           {"T:\\HIDDEN\\*.DBD", "T:\\DST"},
                                           {"T:\\SRC\\A.DBD", "T:\\BLIND"}};
    host_plan plan;
    int formed = host_plan_copies(orders.data(), orders.size(), nullptr, 0, &plan);
    std::string reason = host_reason();
    std::vector<host_planned_file> files(formed == 0 ? plan.file_count : 0);
    std::string blind =
        formed == 0 && plan.copies[2].failure != nullptr ? plan.copies[2].failure : "";
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(host_plan_file(&plan, k, &files[k]), 0);
    if (formed == 0)
        host_plan_free(&plan);
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);

    ASSERT_EQ(formed, 0) << reason;
    struct Row {
        const char *dest;
        unsigned short refused;
    } rows[] = {
        {"T:\\DST\\A.DBD", HOST_REFUSED_READ_ONLY},  {"T:\\DST\\B.DBD", 0},
        {"T:\\DST\\C.DBD", HOST_REFUSED_READ_ONLY},  {"T:\\DST\\D.DBD", 0},
        {"T:\\DST\\H.DBD", HOST_REFUSED_UNREADABLE},
    };
    ASSERT_EQ(files.size(), sizeof rows / sizeof rows[0]);
    for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_STREQ(files[k].dest, rows[k].dest);
        EXPECT_EQ(files[k].refused, rows[k].refused) << files[k].dest;
    }
    EXPECT_EQ(files[4].size, 0u) << "nothing is known of a file that cannot be looked at";
    // A destination the user may write into but not read: the copy
    // cannot look for the names there, and refuses as kestra-cmd does.
    EXPECT_EQ(blind, "Cannot read T:\\BLIND: Permission denied");
}

} // namespace
