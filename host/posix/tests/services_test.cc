// The POSIX host's services that the check and the keeping ask of single
// entries (host_keep_*, host_time_stamp, host_file_size, host_free_files,
// host_same_dir, host_takes_entries, host_full_path_length), and the plan's
// records of what no demo run holds: files over 4 GiB, a file that stands
// on another volume than the first one the plan met, a pattern given
// relative to a drive's current directory.  Over real directories on the
// mapped drives T: (beside the other tests' temporary files) and U: (in
// /dev/shm, another volume where there is one); Q: is mapped to nothing.
#include "host.h"
#include "test_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// A directory in /dev/shm, removed at the end; empty when none can be made.
std::string shm_dir;

class Services : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drive = new TempDir;
        char pattern[] = "/dev/shm/kestra-services-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            shm_dir = pattern;
        setenv("KESTRA_DRIVE_T", drive->path().c_str(), 1);
        if (!shm_dir.empty())
            setenv("KESTRA_DRIVE_U", shm_dir.c_str(), 1);
        unsetenv("KESTRA_DRIVE_Q");
        host_init(0, nullptr);
    }
    static void TearDownTestSuite() {
        delete drive;
        drive = nullptr;
        if (!shm_dir.empty() && system(("rm -rf '" + shm_dir + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << shm_dir;
    }

    static std::string reason() { return host_reason(); }

    static TempDir *drive;
};

TempDir *Services::drive = nullptr;

bool has(const std::string &text, const std::string &piece) {
    return text.find(piece) != std::string::npos;
}

ino_t inode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The run folder's name is the time in UTC to the second, and a buffer
// too small for it is refused rather than cut.
TEST_F(Services, TimeStampIsTheUtcTimeOrRefused) {
    char buf[32];
    ASSERT_EQ(host_time_stamp(buf, 16), 0) << reason();
    EXPECT_TRUE(std::regex_match(buf, std::regex("[0-9]{8}-[0-9]{6}"))) << buf;
    char small[15];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(host_time_stamp(small, sizeof small), -1);
    EXPECT_EQ(small[0], 'x') << "a buffer too small was written";
}

// How a file would be kept, for each place that cannot be looked at: by a
// copy, which needs nothing of the file system; on one volume, by a link.
TEST_F(Services, KeepWayIsACopyWhereNothingCanBeToldAndALinkOnOneVolume) {
    make_dir(drive->at("W"));
    make_dir(drive->at("W/DB"));
    EXPECT_EQ(host_keep_way("T:\\W\\DB", "T:\\W"), HOST_KEEP_LINK);
    struct Case {
        const char *dir, *under;
    } cases[] = {
        {"Q:\\DB", "T:\\W"},      // the directory on a drive mapped to nothing
        {"T:\\W\\DB", "Q:\\"},    // the folder's place on one
        {"T:\\W\\NONE", "T:\\W"}, // no such directory
        {"T:\\W\\DB", "T:\\W\\NONE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_keep_way(c.dir, c.under), HOST_KEEP_COPY) << c.dir << " under " << c.under;
    if (!shm_dir.empty()) {
        make_dir(shm_dir + "/KEPT");
        EXPECT_EQ(host_keep_way("T:\\W\\DB", "U:\\KEPT"), HOST_KEEP_COPY) << "another volume";
    }
    EXPECT_EQ(host_copy_can_keep("T:\\W\\DB", "T:\\W"), 1);
    EXPECT_EQ(host_copy_can_keep("T:\\W\\NONE", "T:\\W"), 0);
}

// A file kept by a link: under the name it has on the disk when it is
// asked for under another case; from one directory into two folders and
// from two directories into one, in turn, each where it was asked to go; never over a name kept
// already, nor from a directory or into a folder that is not there, each with its reason and
// nothing left in the folder.
TEST_F(Services, KeepFileLinksUnderTheRealNameOrSaysWhy) {
    make_dir(drive->at("K"));
    for (const char *d : {"K/DB1", "K/DB2", "K/OLD1", "K/OLD2"})
        make_dir(drive->at(d));
    write_file(drive->at("K/DB1/UNITS.DBD"), "units one");
    write_file(drive->at("K/DB1/WDN.DBD"), "wdn one");
    write_file(drive->at("K/DB2/UNITS.DBD"), "units two");

    EXPECT_EQ(host_keep_file("T:\\K\\DB1", "units.dbd", "T:\\K\\OLD1"), HOST_KEEP_LINK) << reason();
    EXPECT_EQ(inode_of(drive->at("K/OLD1/UNITS.DBD")), inode_of(drive->at("K/DB1/UNITS.DBD")));
    EXPECT_EQ(access(drive->at("K/OLD1/units.dbd").c_str(), F_OK), -1)
        << "kept under the case asked";
    // The same directory into another folder, then another directory into
    // that folder: each file where it was asked to go.
    EXPECT_EQ(host_keep_file("T:\\K\\DB1", "WDN.DBD", "T:\\K\\OLD2"), HOST_KEEP_LINK) << reason();
    EXPECT_EQ(host_keep_file("T:\\K\\DB2", "UNITS.DBD", "T:\\K\\OLD2"), HOST_KEEP_LINK) << reason();
    EXPECT_EQ(read_file(drive->at("K/OLD2/UNITS.DBD")), "units two");
    EXPECT_EQ(read_file(drive->at("K/OLD2/WDN.DBD")), "wdn one");
    EXPECT_EQ(access(drive->at("K/OLD1/WDN.DBD").c_str(), F_OK), -1);
    EXPECT_EQ(host_keep_sync("T:\\K\\OLD2"), 0) << reason();

    struct Case {
        const char *dir, *name, *keep, *why;
    } cases[] = {
        {"T:\\K\\DB2", "UNITS.DBD", "T:\\K\\OLD1", "File exists"},
        {"T:\\K\\DB1", "NONE.DBD", "T:\\K\\OLD2", "No such file or directory"},
        {"T:\\K\\DB9", "UNITS.DBD", "T:\\K\\OLD2", "No such file or directory"},
        {"T:\\K\\DB1", "UNITS.DBD", "T:\\K\\OLD9", "No such file or directory"},
        {"Q:\\DB", "UNITS.DBD", "T:\\K\\OLD2", "Q:"},
        {"T:\\K\\DB1", "UNITS.DBD", "Q:\\OLD", "Q:"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(host_keep_file(c.dir, c.name, c.keep), -1) << c.dir << "\\" << c.name;
        EXPECT_TRUE(has(reason(), c.why)) << c.dir << "\\" << c.name << ": " << reason();
    }
    // The name kept already is the first file, untouched.
    EXPECT_EQ(read_file(drive->at("K/OLD1/UNITS.DBD")), "units one");
    EXPECT_EQ(host_keep_sync("T:\\K\\OLD1"), 0) << reason();
}

// The folder's sync, with the pair it holds open, with another pair open,
// and with none open (its first call, or after the last sync let go);
// a folder that is not there fails with the reason of its open.
TEST_F(Services, KeepSyncOpensTheFolderWhenItIsNotHeld) {
    make_dir(drive->at("S"));
    for (const char *d : {"S/DB", "S/OLD", "S/OTHER"})
        make_dir(drive->at(d));
    write_file(drive->at("S/DB/A.DBD"), "a");
    EXPECT_EQ(host_keep_sync("T:\\S\\OLD"), 0) << reason();
    ASSERT_EQ(host_keep_file("T:\\S\\DB", "A.DBD", "T:\\S\\OLD"), HOST_KEEP_LINK) << reason();
    EXPECT_EQ(host_keep_sync("T:\\S\\OTHER"), 0) << reason();
    EXPECT_EQ(host_keep_sync("T:\\S\\OLD"), 0) << reason();
    EXPECT_EQ(host_keep_sync("T:\\S\\NONE"), -1);
    EXPECT_TRUE(has(reason(), "T:\\S\\NONE: No such file or directory")) << reason();
    EXPECT_EQ(host_keep_sync("Q:\\OLD"), -1);
}

// A file's size: of a file, also one over 4 GiB (a sparse one, where the
// file system holds it); nothing for a directory or an entry not there.
TEST_F(Services, FileSizeOfAFileAndWhyNotOfAnythingElse) {
    make_dir(drive->at("Z"));
    write_file(drive->at("Z/FIVE.DBD"), "12345");
    unsigned long long size = 0;
    EXPECT_EQ(host_file_size("T:\\Z\\FIVE.DBD", &size), 1) << reason();
    EXPECT_EQ(size, 5u);
    const unsigned long long huge = 5ULL << 30;
    write_file(drive->at("Z/HUGE.DBD"), "");
    if (truncate(drive->at("Z/HUGE.DBD").c_str(), off_t(huge)) == 0) {
        EXPECT_EQ(host_file_size("T:\\Z\\HUGE.DBD", &size), 1) << reason();
        EXPECT_EQ(size, huge);
    }
    size = 7;
    EXPECT_EQ(host_file_size("T:\\Z", &size), 0);
    EXPECT_TRUE(has(reason(), "Is a directory")) << reason();
    EXPECT_EQ(host_file_size("T:\\Z\\NONE.DBD", &size), 0);
    EXPECT_TRUE(has(reason(), "No such file or directory")) << reason();
    EXPECT_EQ(host_file_size("Q:\\X.DBD", &size), 0);
    EXPECT_EQ(size, 7u);
}

// The check's looks at a directory, where it cannot be looked at: no free
// files to count (with the reason), two names that are not one directory,
// a place that takes entries (the call that uses it says why it fails).
TEST_F(Services, TheChecksLooksWhereNothingCanBeLookedAt) {
    make_dir(drive->at("C"));
    make_dir(drive->at("C/D"));
    write_file(drive->at("C/F.DBD"), "f");
    unsigned long long files = 99;
    EXPECT_EQ(host_free_files("T:\\C\\D", &files), 0) << reason();
    EXPECT_NE(files, 99u);
    files = 99;
    EXPECT_EQ(host_free_files("T:\\C\\NONE", &files), -1);
    EXPECT_TRUE(has(reason(), "No such file or directory")) << reason();
    EXPECT_EQ(host_free_files("Q:\\", &files), -1);
    EXPECT_EQ(files, 99u);

    EXPECT_EQ(host_same_dir("T:\\C\\D", "t:\\c\\d"), HOST_SAME_NAME);
    struct Pair {
        const char *a, *b;
    } apart[] = {
        {"T:\\C\\F.DBD", "T:\\C\\F.DBD"}, // a file, not a directory
        {"T:\\C", "T:\\C\\D"},            // two directories
        {"T:\\C\\NONE", "T:\\C\\NONE"},
        {"T:\\C", "T:\\C\\NONE"},
        {"Q:\\", "T:\\C"},
        {"T:\\C", "Q:\\"},
    };
    for (const Pair &p : apart)
        EXPECT_EQ(host_same_dir(p.a, p.b), 0) << p.a << " and " << p.b;

    for (const char *path : {"T:\\C\\D", "T:\\C\\F.DBD", "T:\\C\\NONE", "Q:\\"})
        EXPECT_EQ(host_takes_entries(path), 1) << path;
}

// The full path of a path on a drive: the host path's own length; none
// for a drive mapped to nothing.
TEST_F(Services, FullPathLengthIsTheHostPaths) {
    make_dir(drive->at("L"));
    EXPECT_EQ(host_full_path_length("T:\\L"), drive->at("L").size());
    EXPECT_EQ(host_full_path_length("T:\\L\\NEW\\X.DBD"), drive->at("L/NEW/X.DBD").size());
    EXPECT_EQ(host_full_path_length("Q:\\L"), 0u);
}

// Every file of the plan of the orders; *ok says whether it was formed.
// before_files, when given, is called with the plan first.
std::vector<host_planned_file>
plan_files(const std::vector<host_copy_order> &orders, bool *ok,
           const std::function<void(host_plan *)> &before_files = {}) {
    host_plan plan;
    *ok = host_plan_copies(orders.data(), orders.size(), nullptr, 0, &plan) == 0;
    if (*ok && before_files)
        before_files(&plan);
    std::vector<host_planned_file> files(*ok ? plan.file_count : 0);
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(host_plan_file(&plan, k, &files[k]), 0);
    host_planned_file none;
    if (*ok) {
        EXPECT_EQ(host_plan_file(&plan, files.size(), &none), -1);
    }
    host_plan_note_file(&plan, files.size(), "T:\\", "NONE");
    host_plan_free(&plan);
    return files;
}

// Sizes over 4 GiB, of a source and of the file it replaces, in the plan
// as they are; a second copy from the first copy's files, and a third of
// the first one's sources, give the same.
TEST_F(Services, PlanHoldsSizesOver4GiB) {
    make_dir(drive->at("G"));
    for (const char *d : {"G/SRC", "G/DST", "G/TWO", "G/THREE"})
        make_dir(drive->at(d));
    const unsigned long long five = 5ULL << 30, six = 6ULL << 30;
    write_file(drive->at("G/SRC/HUGE.DBD"), "");
    write_file(drive->at("G/DST/HUGE.DBD"), "");
    write_file(drive->at("G/SRC/SMALL.DBD"), "small");
    write_file(drive->at("G/SRC/AAA.DBD"), "aaa");
    if (truncate(drive->at("G/SRC/HUGE.DBD").c_str(), off_t(five)) != 0 ||
        truncate(drive->at("G/DST/HUGE.DBD").c_str(), off_t(six)) != 0)
        GTEST_SKIP() << "this file system holds no file of 5 GiB: " << strerror(errno);
    bool ok;
    // The third copy lists the sources of the first again, from the
    // listing the plan holds.
    std::vector<host_planned_file> files = plan_files({{"T:\\G\\SRC\\*.DBD", "T:\\G\\DST"},
                                                       {"T:\\G\\DST\\*.DBD", "T:\\G\\TWO"},
                                                       {"T:\\G\\SRC\\*.DBD", "T:\\G\\THREE"}},
                                                      &ok);
    ASSERT_TRUE(ok) << reason();
    struct Row {
        const char *dest;
        unsigned long long size, old_size;
        unsigned char stands;
    } rows[] = {
        {"T:\\G\\DST\\AAA.DBD", 3, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\DST\\HUGE.DBD", five, six, HOST_STANDS_FILE},
        {"T:\\G\\DST\\SMALL.DBD", 5, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\TWO\\AAA.DBD", 3, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\TWO\\HUGE.DBD", five, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\TWO\\SMALL.DBD", 5, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\THREE\\AAA.DBD", 3, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\THREE\\HUGE.DBD", five, 0, HOST_STANDS_NOTHING},
        {"T:\\G\\THREE\\SMALL.DBD", 5, 0, HOST_STANDS_NOTHING},
    };
    ASSERT_EQ(files.size(), sizeof rows / sizeof rows[0]);
    for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_STREQ(files[k].dest, rows[k].dest);
        EXPECT_EQ(files[k].size, rows[k].size) << files[k].dest;
        EXPECT_EQ(files[k].old_size, rows[k].old_size) << files[k].dest;
        EXPECT_EQ(files[k].stands, rows[k].stands) << files[k].dest;
    }
    struct stat old;
    ASSERT_EQ(stat(drive->at("G/DST/HUGE.DBD").c_str(), &old), 0);
    EXPECT_EQ(files[1].old_blocks, (unsigned long long)old.st_blocks * 512);
    EXPECT_EQ(files[1].was.file, (unsigned long long)old.st_ino);
}

// What stands where a file lands is known by its own volume and inode,
// also on a volume other than the first the plan met.
TEST_F(Services, PlanKnowsFilesOnTwoVolumes) {
    if (shm_dir.empty())
        GTEST_SKIP() << "no directory can be made in /dev/shm";
    make_dir(drive->at("V"));
    make_dir(drive->at("V/SRC"));
    make_dir(drive->at("V/DST"));
    make_dir(shm_dir + "/DST");
    write_file(drive->at("V/SRC/A.DBD"), "new");
    write_file(drive->at("V/DST/A.DBD"), "old here");
    write_file(shm_dir + "/DST/A.DBD", "old there");
    struct stat here, there;
    ASSERT_EQ(stat(drive->at("V/DST/A.DBD").c_str(), &here), 0);
    ASSERT_EQ(stat((shm_dir + "/DST/A.DBD").c_str(), &there), 0);
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the volume of " << drive->path();
    bool ok;
    std::vector<host_planned_file> files =
        plan_files({{"T:\\V\\SRC\\A.DBD", "T:\\V\\DST"}, {"T:\\V\\SRC\\A.DBD", "U:\\DST"}}, &ok);
    ASSERT_TRUE(ok) << reason();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].was.volume, (unsigned long long)here.st_dev);
    EXPECT_EQ(files[0].was.file, (unsigned long long)here.st_ino);
    EXPECT_EQ(files[1].was.volume, (unsigned long long)there.st_dev);
    EXPECT_EQ(files[1].was.file, (unsigned long long)there.st_ino);
    EXPECT_EQ(files[1].old_size, 9u);
}

// Sources and destinations given by drive and name alone, or by name
// alone, as the copy takes them from the current directory (where an
// earlier copy's file is among the sources, or matches no pattern), a
// source that names a directory (with the other separator), and one on a
// drive mapped to nothing: the plan names the files as the copy does.
TEST_F(Services, PlanNamesFilesOfDriveRelativeAndDirectorySources) {
    make_dir(drive->at("R"));
    for (const char *d : {"R/SRC", "R/DST", "R/NEW"})
        make_dir(drive->at(d));
    write_file(drive->at("R/SRC/A.DBD"), "a");
    write_file(drive->at("R/SRC/B.IMP"), "b");
    write_file(drive->at("R/NEW/C.DBD"), "c");
    WorkingDir in(drive->at("R/SRC"));
    bool ok;
    std::vector<host_planned_file> files = plan_files({{"T:\\R\\NEW\\C.DBD", "T:\\R\\SRC"},
                                                       {"T:*.DBD", "T:\\R\\DST"},
                                                       {"T:\\R\\SRC", "T:\\R\\DST"},
                                                       {"T:B.IMP", "T:COPY.TXT"},
                                                       {"*.IMP", "T:\\R\\DST"},
                                                       {"B.IMP", "COPY2.IMP"},
                                                       {"T:/R/SRC/", "T:\\R\\NEW"},
                                                       {"Q:\\R\\*.DBD", "T:\\R\\DST"}},
                                                      &ok, [](host_plan *plan) {
                                                          EXPECT_EQ(plan->copy_count, 8u);
                                                          EXPECT_EQ(plan->copies[7].runs, 0);
                                                          EXPECT_EQ(plan->copies[7].count, 0u);
                                                      });
    ASSERT_TRUE(ok) << reason();
    struct Row {
        const char *source, *dest;
        long replaces;
    } want[] = {
        {"T:\\R\\NEW\\C.DBD", "T:\\R\\SRC\\C.DBD", -1},
        {"T:A.DBD", "T:\\R\\DST\\A.DBD", -1},
        {"T:C.DBD", "T:\\R\\DST\\C.DBD", -1},
        {"T:\\R\\SRC\\A.DBD", "T:\\R\\DST\\A.DBD", 1},
        {"T:\\R\\SRC\\B.IMP", "T:\\R\\DST\\B.IMP", -1},
        {"T:\\R\\SRC\\C.DBD", "T:\\R\\DST\\C.DBD", 2},
        {"T:B.IMP", "T:COPY.TXT", -1},
        {"B.IMP", "T:\\R\\DST\\B.IMP", 4},
        {"B.IMP", "COPY2.IMP", -1},
        {"T:/R/SRC/A.DBD", "T:\\R\\NEW\\A.DBD", -1},
        {"T:/R/SRC/B.IMP", "T:\\R\\NEW\\B.IMP", -1},
        {"T:/R/SRC/C.DBD", "T:\\R\\NEW\\C.DBD", -1},
        {"T:/R/SRC/COPY.TXT", "T:\\R\\NEW\\COPY.TXT", -1},
        {"T:/R/SRC/COPY2.IMP", "T:\\R\\NEW\\COPY2.IMP", -1},
    };
    ASSERT_EQ(files.size(), sizeof want / sizeof want[0]);
    for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_STREQ(files[k].source, want[k].source);
        EXPECT_STREQ(files[k].dest, want[k].dest);
        EXPECT_EQ(files[k].replaces, want[k].replaces) << files[k].dest;
    }
    EXPECT_EQ(files[6].stands, HOST_STANDS_NOTHING);
    EXPECT_EQ(files[11].stands, HOST_STANDS_FILE);
}

// A big directory's table of the plan's files there, made for a copy of
// many of its files, takes the file of a later small copy into it, so that
// a copy after that finds it there.
TEST_F(Services, PlanFindsASmallCopysFileInABigDirectorysTable) {
    make_dir(drive->at("M"));
    for (const char *d : {"M/SRC", "M/DST", "M/OUT", "M/NEW", "M/LAST"})
        make_dir(drive->at(d));
    for (int i = 0; i < 300; ++i) {
        char name[32];
        snprintf(name, sizeof name, "F%03d.DBD", i);
        write_file(drive->at(std::string("M/SRC/") + name), "f");
    }
    write_file(drive->at("M/NEW/N.DBD"), "the new one");
    bool ok;
    std::vector<host_planned_file> files = plan_files({{"T:\\M\\SRC\\*.DBD", "T:\\M\\DST"},
                                                       {"T:\\M\\DST\\*.DBD", "T:\\M\\OUT"},
                                                       {"T:\\M\\NEW\\N.DBD", "T:\\M\\DST"},
                                                       {"T:\\M\\DST\\N.DBD", "T:\\M\\LAST"}},
                                                      &ok);
    ASSERT_TRUE(ok) << reason();
    ASSERT_EQ(files.size(), 602u);
    const host_planned_file &last = files.back();
    EXPECT_STREQ(last.source, "T:\\M\\DST\\N.DBD");
    EXPECT_STREQ(last.dest, "T:\\M\\LAST\\N.DBD");
    EXPECT_EQ(last.size, 11u) << "the source is the earlier copy's file";
}

// A file a copy left, told to the plan, is what a later copy that writes
// the same name finds there; one that cannot be looked at is unknown.
TEST_F(Services, PlanGivesWhatAnEarlierCopyLeftAsWas) {
    make_dir(drive->at("N"));
    for (const char *d : {"N/ONE", "N/TWO", "N/DST"})
        make_dir(drive->at(d));
    write_file(drive->at("N/ONE/A.DBD"), "one");
    write_file(drive->at("N/TWO/A.DBD"), "two");
    std::vector<host_copy_order> orders = {{"T:\\N\\ONE\\A.DBD", "T:\\N\\DST"},
                                           {"T:\\N\\TWO\\A.DBD", "T:\\N\\DST"}};
    bool ok;
    std::vector<host_planned_file> unknown = plan_files(orders, &ok, [](host_plan *plan) {
        host_plan_note_file(plan, 0, "T:\\N\\DST", "A.DBD"); // nothing there yet
    });
    ASSERT_TRUE(ok) << reason();
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[1].replaces, 0);
    EXPECT_EQ(unknown[1].was.file, 0u);
    write_file(drive->at("N/DST/A.DBD"), "as the first copy left it");
    std::vector<host_planned_file> known = plan_files(
        orders, &ok, [](host_plan *plan) { host_plan_note_file(plan, 0, "T:\\N\\DST", "A.DBD"); });
    ASSERT_TRUE(ok) << reason();
    ASSERT_EQ(known.size(), 2u);
    struct stat left;
    ASSERT_EQ(stat(drive->at("N/DST/A.DBD").c_str(), &left), 0);
    EXPECT_EQ(known[1].was.file, (unsigned long long)left.st_ino);
    EXPECT_EQ(known[1].was.volume, (unsigned long long)left.st_dev);
}

// A plan that stops at a path too long for its field, after an earlier
// copy had it look into a directory, says so and gives no plan; an empty
// plan gives no file.
TEST_F(Services, PlanStoppedByALongPathGivesNone) {
    make_dir(drive->at("P"));
    make_dir(drive->at("P/DST"));
    write_file(drive->at("P/A.DBD"), "a");
    write_file(drive->at("P/DST/A.DBD"), "old");
    std::string long_dest = "T:\\P\\DST\\" + std::string(HOST_PLAN_PATH_SIZE, 'L');
    std::vector<host_copy_order> orders = {{"T:\\P\\A.DBD", "T:\\P\\DST"},
                                           {"T:\\P\\A.DBD", long_dest.c_str()}};
    host_plan plan;
    EXPECT_EQ(host_plan_copies(orders.data(), orders.size(), nullptr, 0, &plan), -1);
    EXPECT_STREQ(host_reason(), strerror(ENAMETOOLONG));
    host_plan none = {};
    host_planned_file file;
    EXPECT_EQ(host_plan_file(&none, 0, &file), -1);
    host_plan_note_file(&none, 0, "T:\\P", "A.DBD");
    host_plan_free(&none);
}

} // namespace
