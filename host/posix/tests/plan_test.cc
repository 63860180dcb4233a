// The POSIX host's plan of a run's copies (host_plan_copies, host_plan_file)
// over real directories on a mapped drive: for a few thousand files, the
// plan is what kestra-cmd's copies then write, file for file; and what
// stands in a target's place is judged as the copy would meet it.
#include "host.h"
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef KESTRA_CMD
#error "KESTRA_CMD names the built kestra-cmd"
#endif

namespace {

// Drive T: on a fresh directory, mapped before the host reads the
// environment, once for the process.
class Plan : public ::testing::Test {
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

    // Every file of a formed plan.
    static std::vector<host_planned_file> files_of(const host_plan &plan) {
        std::vector<host_planned_file> files(plan.file_count);
        for (size_t k = 0; k < plan.file_count; ++k)
            EXPECT_EQ(host_plan_file(&plan, k, &files[k]), 0);
        host_planned_file beyond;
        EXPECT_EQ(host_plan_file(&plan, plan.file_count, &beyond), -1);
        return files;
    }

    // The host path of a DOS path on T:, as typed (the names are exact).
    static std::string on_host(const std::string &dos) {
        std::string path = drive->path();
        for (size_t i = 2; i < dos.size(); ++i)
            path += dos[i] == '\\' ? '/' : dos[i];
        return path;
    }

    static TempDir *drive;
};

TempDir *Plan::drive = nullptr;

std::string name_of(int i, const char *ext) {
    char name[32];
    snprintf(name, sizeof name, "F%04d.%s", i, ext);
    return name;
}

// Every name in a host directory.
std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    EXPECT_NE(d, nullptr) << dir;
    while (struct dirent *e = d == nullptr ? nullptr : readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    if (d != nullptr)
        closedir(d);
    return names;
}

// Copies of a few thousand files in one plan: case twins, a name there
// that differs only in case, a template destination, a copy whose source
// an earlier copy writes and one that replaces an earlier copy's files,
// a directory the run makes.  Each planned file is then what the copies
// write, and nothing else is written.
TEST_F(Plan, IsWhatTheCopiesWriteForManyFiles) {
    make_dir(drive->at("A"));
    make_dir(drive->at("A/SRC"));
    make_dir(drive->at("A/OTHER"));
    make_dir(drive->at("A/DST"));
    make_dir(drive->at("A/NEW"));
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        write_file(drive->at("A/SRC/" + name_of(i, "DBD")), std::string(size_t(i % 7) * 50, 'a'));
    write_file(drive->at("A/SRC/F0010.dbd"), "a twin, passed over");
    write_file(drive->at("A/SRC/.HIDDEN.DBD"), "hidden");
    for (int i = 100; i < 400; ++i)
        write_file(drive->at("A/OTHER/" + name_of(i, "DBD")), "other " + std::to_string(i));
    write_file(drive->at("A/DST/f0005.dbd"), "there before, in small letters");
    write_file(drive->at("A/DST/F0006.DBD"), "there before");
    write_file(drive->at("A/DST/KEEP.TXT"), "not copied over");
    write_file(drive->at("A/NEW/ONE.IMP"), "new one");

    std::vector<host_copy_order> orders = {
        {"T:\\A\\SRC\\*.DBD", "T:\\A\\DST"},
        {"T:\\A\\SRC\\F00*.DBD", "T:\\A\\DST\\*.OLD"},
        {"T:\\A\\DST\\F0001.DBD", "T:\\A\\DST\\F0002.DBD"},
        {"T:\\A\\OTHER\\*.DBD", "T:\\A\\DST"},
        {"T:\\A\\NEW\\*", "T:\\A\\MADE"},
        {"T:\\A\\MADE\\ONE.IMP", "T:\\A\\DST"},
    };
    const char *made[] = {"T:\\A\\MADE"};
    std::set<std::string> before = names_in(drive->at("A/DST"));
    host_plan plan;
    ASSERT_EQ(host_plan_copies(orders.data(), orders.size(), made, 1, &plan), 0) << host_reason();
    ASSERT_EQ(plan.copy_count, orders.size());
    std::vector<host_planned_file> files = files_of(plan);
    size_t expected = size_t(count) + 100 + 1 + 300 + 1 + 1;
    ASSERT_EQ(files.size(), expected);

    // What each destination holds once the copies are done, by the plan.
    std::map<std::string, std::string> planned;
    for (size_t c = 0; c < plan.copy_count; ++c) {
        const host_planned_copy &copy = plan.copies[c];
        EXPECT_EQ(copy.runs, 1) << c;
        EXPECT_EQ(copy.failure, nullptr) << c << ": " << copy.failure;
        for (size_t k = copy.first; k < copy.first + copy.count; ++k) {
            const host_planned_file &f = files[k];
            std::string source = on_host(f.source), dest = on_host(f.dest);
            auto earlier = planned.find(source);
            std::string content = earlier != planned.end() ? earlier->second : read_file(source);
            EXPECT_EQ(f.size, content.size()) << f.source;
            EXPECT_EQ(f.refused, 0) << f.dest;
            if (f.replaces >= 0) {
                EXPECT_LT(size_t(f.replaces), k);
                EXPECT_STREQ(files[size_t(f.replaces)].dest, f.dest);
                EXPECT_EQ(f.old_size, files[size_t(f.replaces)].size) << f.dest;
            } else {
                EXPECT_EQ(planned.count(dest), 0u) << f.dest << " is written twice, said once";
                bool there =
                    dest.compare(0, drive->at("A/DST/").size(), drive->at("A/DST/")) == 0 &&
                    before.count(dest.substr(drive->at("A/DST/").size())) != 0;
                EXPECT_EQ(f.stands, there ? HOST_STANDS_FILE : HOST_STANDS_NOTHING) << f.dest;
                if (there) {
                    EXPECT_EQ(f.old_size, read_file(dest).size()) << f.dest;
                }
            }
            planned[dest] = content;
        }
    }
    EXPECT_EQ(files[5].dest, std::string("T:\\A\\DST\\f0005.dbd")) << "the name there is kept";
    EXPECT_EQ(files[10].source, std::string("T:\\A\\SRC\\F0010.DBD")) << "the first twin is taken";
    EXPECT_EQ(files[count].dest, std::string("T:\\A\\DST\\F0000.OLD"));
    EXPECT_EQ(files[count + 100].replaces, 2) << "F0002.DBD is the first copy's";
    EXPECT_EQ(files[count + 101].replaces, 100) << "F0100.DBD is the first copy's";
    host_plan_free(&plan);
    EXPECT_EQ(plan.own, nullptr);

    make_dir(drive->at("A/MADE"));
    // The copies get the drive, and the sanitizers' options of a test that
    // runs them traced.
    std::vector<std::string> env = {"KESTRA_DRIVE_T=" + drive->path()};
    if (const char *options = getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + options);
    for (const host_copy_order &order : orders) {
        std::string text = std::string("copy ") + order.source + " " + order.dest;
        ASSERT_EQ(run_child({KESTRA_CMD, "/c", text}, env, "/", "", drive->at("cmd.out")), 0)
            << text << "\n"
            << read_file(drive->at("cmd.out"));
    }
    std::set<std::string> after = names_in(drive->at("A/DST"));
    std::set<std::string> wanted = before;
    for (const auto &p : planned)
        if (p.first.compare(0, drive->at("A/DST/").size(), drive->at("A/DST/")) == 0)
            wanted.insert(p.first.substr(drive->at("A/DST/").size()));
    EXPECT_EQ(after, wanted);
    for (const auto &p : planned)
        ASSERT_EQ(read_file(p.first), p.second) << p.first;
}

// Sets a file's flags, as chattr does; false where the file system or the
// user cannot.
bool set_flags(const std::string &path, int flags, bool dir) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | (dir ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    int old = 0;
    bool ok =
        ioctl(fd, FS_IOC_GETFLAGS, &old) == 0 &&
        ioctl(fd, FS_IOC_SETFLAGS, &(old = (old & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags)) == 0;
    close(fd);
    return ok;
}

// What stands where a planned file lands, and why the copy could not
// write it: each target in a directory of many, so that the looks go
// relative to the directory, as they do for a second run.
TEST_F(Plan, JudgesWhatStandsWhereEachFileLands) {
    make_dir(drive->at("B"));
    make_dir(drive->at("B/SRC"));
    make_dir(drive->at("B/DST"));
    for (int i = 0; i < 600; ++i) {
        write_file(drive->at("B/SRC/" + name_of(i, "DBD")), "new " + std::to_string(i));
        write_file(drive->at("B/DST/" + name_of(i, "DBD")), "old");
    }
    std::string dst = drive->at("B/DST/");
    ASSERT_EQ(chmod((dst + name_of(1, "DBD")).c_str(), 0444), 0);
    ASSERT_EQ(unlink((dst + name_of(2, "DBD")).c_str()), 0);
    make_dir(dst + name_of(2, "DBD"));
    ASSERT_EQ(unlink((dst + name_of(3, "DBD")).c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (dst + name_of(3, "DBD")).c_str()), 0);
    ASSERT_EQ(unlink((dst + name_of(4, "DBD")).c_str()), 0);
    ASSERT_EQ(
        link(drive->at("B/SRC/" + name_of(4, "DBD")).c_str(), (dst + name_of(4, "DBD")).c_str()),
        0);
    ASSERT_EQ(unlink((dst + name_of(5, "DBD")).c_str()), 0);
    ASSERT_EQ(mkfifo((dst + name_of(5, "DBD")).c_str(), 0644), 0);
    ASSERT_EQ(unlink((dst + name_of(6, "DBD")).c_str()), 0);
    bool marks = set_flags(dst + name_of(7, "DBD"), FS_IMMUTABLE_FL, false) &&
                 set_flags(dst + name_of(8, "DBD"), FS_APPEND_FL, false);
    // One with the content its source has, as a second run's files are,
    // and one of its source's length that holds no block.
    write_file(dst + name_of(9, "DBD"), "new 9");
    write_file(dst + name_of(10, "DBD"), "");
    ASSERT_EQ(truncate((dst + name_of(10, "DBD")).c_str(), 6), 0);
    struct stat same, hollow;
    ASSERT_EQ(stat((dst + name_of(9, "DBD")).c_str(), &same), 0);
    ASSERT_EQ(stat((dst + name_of(10, "DBD")).c_str(), &hollow), 0);

    host_copy_order order = {"T:\\B\\SRC\\*.DBD", "T:\\B\\DST"};
    host_plan plan;
    ASSERT_EQ(host_plan_copies(&order, 1, nullptr, 0, &plan), 0) << host_reason();
    std::vector<host_planned_file> files = files_of(plan);
    host_plan_free(&plan);
    if (marks) {
        set_flags(dst + name_of(7, "DBD"), 0, false);
        set_flags(dst + name_of(8, "DBD"), 0, false);
    }
    ASSERT_EQ(files.size(), 600u);

    struct Row {
        int i;
        unsigned char stands, refused;
        unsigned long long old_size;
    };
    std::vector<Row> rows = {
        {0, HOST_STANDS_FILE, 0, 3},
        {1, HOST_STANDS_FILE, HOST_REFUSED_READ_ONLY, 3},
        {2, HOST_STANDS_DIR, HOST_REFUSED_NOT_FILE, 0},
        {3, HOST_STANDS_FILE, 0, 0},
        {4, HOST_STANDS_FILE, HOST_REFUSED_SOURCE, 5},
        {5, HOST_STANDS_OTHER, 0, 0},
        {6, HOST_STANDS_NOTHING, 0, 0},
        {9, HOST_STANDS_FILE, 0, 5},
        {10, HOST_STANDS_FILE, 0, 6},
        {599, HOST_STANDS_FILE, 0, 3},
    };
    if (marks) {
        // The read-only bit too: the system's access test refuses an
        // immutable file's writing, as it always has.
        rows.push_back({7, HOST_STANDS_FILE,
                        (unsigned char)(HOST_REFUSED_IMMUTABLE | HOST_REFUSED_READ_ONLY), 3});
        rows.push_back({8, HOST_STANDS_FILE, HOST_REFUSED_IMMUTABLE, 3});
    }
    for (const Row &row : rows) {
        const host_planned_file &f = files[size_t(row.i)];
        EXPECT_EQ(f.stands, row.stands) << f.dest;
        EXPECT_EQ(f.refused, row.refused) << f.dest;
        EXPECT_EQ(f.old_size, row.old_size) << f.dest;
        EXPECT_EQ(f.replaces, -1) << f.dest;
    }
    EXPECT_EQ(files[9].old_blocks, (unsigned long long)same.st_blocks * 512);
    EXPECT_EQ(files[10].old_blocks, (unsigned long long)hollow.st_blocks * 512);
    EXPECT_NE(files[10].old_blocks, files[10].blocks) << "the test needs a file without blocks";
}

// The size and room of each source, whatever their magnitude: holes that
// stay holes and files past 4 GiB, on a first run and as the old files of
// a second, where a file of another size stands.
TEST_F(Plan, HoldsEverySizeOfItsSources) {
    make_dir(drive->at("Z"));
    make_dir(drive->at("Z/SRC"));
    make_dir(drive->at("Z/DST"));
    make_dir(drive->at("Z/NEW"));
    const unsigned long long sizes[] = {
        0, 1, 127, 128, 16383, 16384, 0xffffffffULL, 0x100000000ULL, 5ULL << 30, 200000};
    const size_t n = sizeof sizes / sizeof sizes[0];
    std::string src = drive->at("Z/SRC/"), dst = drive->at("Z/DST/");
    for (size_t i = 0; i < n; ++i) {
        // Each a hole of its size, the last one written, so that it takes
        // room beyond what one byte of blocks says.
        std::string path = src + name_of(int(i), "DBD");
        write_file(path, i + 1 == n ? std::string(size_t(sizes[i]), 'x') : "");
        if (i + 1 < n) {
            ASSERT_EQ(truncate(path.c_str(), off_t(sizes[i])), 0) << path;
        }
        // The old file of a second run: another size, written.
        write_file(dst + name_of(int(i), "DBD"), std::string(i * 300, 'o'));
    }
    for (int run = 0; run < 2; ++run) {
        host_copy_order order = {"T:\\Z\\SRC\\*.DBD", run == 0 ? "T:\\Z\\NEW" : "T:\\Z\\DST"};
        host_plan plan;
        ASSERT_EQ(host_plan_copies(&order, 1, nullptr, 0, &plan), 0) << host_reason();
        std::vector<host_planned_file> files = files_of(plan);
        host_plan_free(&plan);
        ASSERT_EQ(files.size(), n);
        for (size_t i = 0; i < n; ++i) {
            struct stat st, old;
            ASSERT_EQ(stat((src + name_of(int(i), "DBD")).c_str(), &st), 0);
            EXPECT_EQ(files[i].size, sizes[i]) << files[i].source;
            EXPECT_EQ(files[i].blocks, (unsigned long long)st.st_blocks * 512) << files[i].source;
            if (run == 0)
                continue;
            ASSERT_EQ(stat((dst + name_of(int(i), "DBD")).c_str(), &old), 0);
            EXPECT_EQ(files[i].old_size, (unsigned long long)old.st_size) << files[i].dest;
            EXPECT_EQ(files[i].old_blocks, (unsigned long long)old.st_blocks * 512)
                << files[i].dest;
        }
        EXPECT_GT(files[n - 1].blocks, 127ULL * 512) << "the test needs a file of many blocks";
    }
}

// Where earlier copies of the plan wrote: the last of three copies that
// write one name is the one a later copy replaces; a later pattern lists
// only the earlier copies' files it matches; an earlier copy's file is
// found by a later copy under another case, as the copy finds it.
TEST_F(Plan, FollowsTheEarlierCopiesFiles) {
    make_dir(drive->at("H"));
    for (const char *dir : {"H/ONE", "H/TWO", "H/SRC", "H/DST"})
        make_dir(drive->at(dir));
    write_file(drive->at("H/ONE/NUVDB.DBD"), "one");
    write_file(drive->at("H/TWO/NUVDB.DBD"), "two");
    write_file(drive->at("H/ONE/wdn.dbd"), "installed in small letters");
    write_file(drive->at("H/SRC/A.DBD"), "a");
    write_file(drive->at("H/SRC/B.IMP"), "b");
    write_file(drive->at("H/SRC/C.IMP"), "c");
    std::vector<host_copy_order> orders = {
        {"T:\\H\\ONE\\*.DBD", "T:\\H\\DST"},
        {"T:\\H\\TWO\\*.DBD", "T:\\H\\DST"},
        {"T:\\H\\DST\\WDN.DBD", "T:\\H\\DST\\NUVDB.DBD"},
        {"T:\\H\\SRC\\*.DBD", "T:\\H\\NEW"},
        {"T:\\H\\SRC\\*.IMP", "T:\\H\\NEW"},
        {"T:\\H\\NEW\\*.IMP", "T:\\H\\DST"},
    };
    const char *made[] = {"T:\\H\\NEW"};
    host_plan plan;
    ASSERT_EQ(host_plan_copies(orders.data(), orders.size(), made, 1, &plan), 0) << host_reason();
    std::vector<host_planned_file> files = files_of(plan);
    ASSERT_EQ(plan.copy_count, orders.size());
    for (size_t c = 0; c < plan.copy_count; ++c)
        ASSERT_EQ(plan.copies[c].failure, nullptr) << c << ": " << plan.copies[c].failure;
    // ONE: NUVDB.DBD, wdn.dbd; TWO: NUVDB.DBD; then the duplicate.
    ASSERT_EQ(plan.copies[0].count, 2u);
    ASSERT_EQ(plan.copies[2].count, 1u);
    const host_planned_file &dup = files[plan.copies[2].first];
    EXPECT_STREQ(dup.source, "T:\\H\\DST\\wdn.dbd");
    EXPECT_STREQ(dup.dest, "T:\\H\\DST\\NUVDB.DBD");
    ASSERT_GE(dup.replaces, 0);
    EXPECT_EQ(size_t(dup.replaces), plan.copies[1].first) << "not the copy that wrote it last";
    EXPECT_EQ(dup.size, std::string("installed in small letters").size());
    // NEW holds A.DBD, B.IMP and C.IMP by then; *.IMP takes two of them.
    ASSERT_EQ(plan.copies[5].count, 2u);
    EXPECT_STREQ(files[plan.copies[5].first].source, "T:\\H\\NEW\\B.IMP");
    EXPECT_STREQ(files[plan.copies[5].first + 1].source, "T:\\H\\NEW\\C.IMP");
    host_plan_free(&plan);
}

// A file's DOS path in the plan fills its field with its ending zero at
// most: one of HOST_PLAN_PATH_SIZE - 1 characters is planned, one longer
// is refused with its reason.
TEST_F(Plan, TakesPathsUpToItsField) {
    const std::string a(200, 'A'), b(200, 'B');
    make_dir(drive->at("D"));
    make_dir(drive->at("D/" + a));
    make_dir(drive->at("D/" + a + "/" + b));
    const std::string prefix = "T:\\D\\" + a + "\\" + b + "\\";
    for (size_t length : {size_t(HOST_PLAN_PATH_SIZE) - 1, size_t(HOST_PLAN_PATH_SIZE)}) {
        SCOPED_TRACE(length);
        std::string name = std::string(length - prefix.size() - 4, 'N') + ".DBD";
        write_file(drive->at("D/SRC.DBD"), "s");
        host_copy_order order = {"T:\\D\\SRC.DBD", ""};
        std::string dest = prefix + name;
        ASSERT_EQ(dest.size(), length);
        order.dest = dest.c_str();
        host_plan plan;
        int formed = host_plan_copies(&order, 1, nullptr, 0, &plan);
        if (length < HOST_PLAN_PATH_SIZE) {
            ASSERT_EQ(formed, 0) << host_reason();
            std::vector<host_planned_file> files = files_of(plan);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].dest, dest);
            host_plan_free(&plan);
        } else {
            EXPECT_EQ(formed, -1);
            EXPECT_STREQ(host_reason(), strerror(ENAMETOOLONG));
        }
    }
}

// What stands in a directory the copies may not change: a directory
// marked append-only takes no file in place of one there, as one marked
// immutable does not; a file with no owner's write bit but another's is
// one the superuser may replace, and no other owner.
TEST_F(Plan, JudgesMarkedDirectoriesAndWriteBits) {
    make_dir(drive->at("E"));
    make_dir(drive->at("E/SRC"));
    make_dir(drive->at("E/DST"));
    make_dir(drive->at("E/LOCKED"));
    write_file(drive->at("E/SRC/A.DBD"), "new");
    write_file(drive->at("E/DST/A.DBD"), "old");
    ASSERT_EQ(chmod(drive->at("E/DST/A.DBD").c_str(), 0464), 0);
    write_file(drive->at("E/LOCKED/A.DBD"), "old");
    bool marked = set_flags(drive->at("E/LOCKED"), FS_APPEND_FL, true);
    std::vector<host_copy_order> orders = {
        {"T:\\E\\SRC\\A.DBD", "T:\\E\\DST"},
        {"T:\\E\\SRC\\A.DBD", "T:\\E\\LOCKED"},
    };
    host_plan plan;
    int formed = host_plan_copies(orders.data(), orders.size(), nullptr, 0, &plan);
    if (marked)
        set_flags(drive->at("E/LOCKED"), 0, true);
    ASSERT_EQ(formed, 0) << host_reason();
    std::vector<host_planned_file> files = files_of(plan);
    host_plan_free(&plan);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].refused, geteuid() == 0 ? 0 : HOST_REFUSED_READ_ONLY) << files[0].dest;
    if (marked)
        EXPECT_NE(files[1].refused & HOST_REFUSED_DIR_LOCKED, 0) << files[1].dest;
    else
        std::cout << "note: the file system takes no append-only mark: left untested\n";
}

// A destination the copy refuses is refused by the plan with the text
// kestra-cmd gives: a template in a file's place, a file or nothing named
// with a final separator.
TEST_F(Plan, RefusesADestinationWithTheInterpretersText) {
    make_dir(drive->at("G"));
    make_dir(drive->at("G/SRC"));
    write_file(drive->at("G/SRC/A.DBD"), "a");
    write_file(drive->at("G/AFILE"), "a file");
    for (const char *dest :
         {"T:\\G\\AFILE\\*.BAK", "T:\\G\\AFILE\\", "T:\\G\\NONE\\", "T:\\G\\NONE\\*.BAK"}) {
        SCOPED_TRACE(dest);
        host_copy_order order = {"T:\\G\\SRC\\A.DBD", dest};
        host_plan plan;
        ASSERT_EQ(host_plan_copies(&order, 1, nullptr, 0, &plan), 0) << host_reason();
        ASSERT_EQ(plan.copy_count, 1u);
        std::string planned = plan.copies[0].failure != nullptr ? plan.copies[0].failure : "";
        host_plan_free(&plan);
        std::vector<std::string> env = {"KESTRA_DRIVE_T=" + drive->path()};
        if (const char *options = getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + options);
        // Its standard error is what the test reads; its count is left out.
        std::string text = std::string("copy ") + order.source + " " + dest;
        EXPECT_EQ(
            run_child({"/bin/sh", "-c", "exec \"$0\" /c \"$1\" 2>&1 >/dev/null", KESTRA_CMD, text},
                      env, "/", "", drive->at("cmd.err")),
            1);
        std::string said = read_file(drive->at("cmd.err"));
        EXPECT_FALSE(planned.empty()) << "the plan lets the copy go; kestra-cmd says " << said;
        EXPECT_EQ(planned + "\n", said);
    }
    // A file that an earlier copy of the plan writes, named as a directory.
    std::vector<host_copy_order> orders = {
        {"T:\\G\\SRC\\A.DBD", "T:\\G\\PLANNED.DBD"},
        {"T:\\G\\SRC\\A.DBD", "T:\\G\\PLANNED.DBD\\"},
        {"T:\\G\\SRC\\A.DBD", "T:\\G\\PLANNED.DBD\\*.BAK"},
    };
    host_plan plan;
    ASSERT_EQ(host_plan_copies(orders.data(), orders.size(), nullptr, 0, &plan), 0)
        << host_reason();
    ASSERT_EQ(plan.copy_count, 3u);
    EXPECT_EQ(plan.copies[0].failure, nullptr);
    EXPECT_STREQ(plan.copies[1].failure, "Invalid directory - T:\\G\\PLANNED.DBD\\");
    EXPECT_STREQ(plan.copies[2].failure, "Path not found - T:\\G\\PLANNED.DBD\\*.BAK");
    host_plan_free(&plan);
}

// Runs kestra-cmd on one command line with drive T: and gives its exit
// status and what it wrote to standard error.
int run_cmd(const std::string &drive, const std::string &line, std::string *err) {
    std::string err_path = drive + "/cmd.err";
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int out = open("/dev/null", O_WRONLY);
        int to = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || to < 0 || dup2(out, 1) < 0 || dup2(to, 2) < 0 || chdir("/") != 0)
            _exit(126);
        std::string env_drive = "KESTRA_DRIVE_T=" + drive;
        std::vector<char *> env = {&env_drive[0]};
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        std::string env_asan = "ASAN_OPTIONS=" + asan;
        if (!asan.empty())
            env.push_back(&env_asan[0]);
        env.push_back(nullptr);
        execle(KESTRA_CMD, KESTRA_CMD, "/c", line.c_str(), (char *)nullptr, env.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    *err = read_file(err_path);
    return WEXITSTATUS(status);
}

// A copy the rule refuses, for where its files would land, is refused by
// the plan in the very words kestra-cmd's copy then says, and the copy
// writes nothing.
TEST_F(Plan, RefusesWhereTheCopyRefusesInItsWords) {
    make_dir(drive->at("C"));
    make_dir(drive->at("C/SRC"));
    make_dir(drive->at("C/DST"));
    write_file(drive->at("C/SRC/A.DBD"), "a");
    write_file(drive->at("C/SRC/B.DBD"), "b");
    write_file(drive->at("C/AFILE"), "a file");
    ASSERT_EQ(symlink("nowhere", drive->at("C/DANGLING").c_str()), 0);

    struct Row {
        const char *dest, *message;
    };
    const Row rows[] = {
        {"T:\\C\\NODIR\\", "Path not found - T:\\C\\NODIR\\"},
        {"T:\\C\\AFILE\\", "Invalid directory - T:\\C\\AFILE\\"},
        {"T:\\C\\DANGLING\\", "Path not found - T:\\C\\DANGLING\\"},
        {"T:\\C\\AFILE", "Cannot copy 2 files into one file - T:\\C\\AFILE"},
        {"T:\\C\\DST\\*X.*",
         "Cannot copy to T:\\C\\DST\\*X.*: a * must end the name or its extension"},
        {"T:\\C\\NODIR\\*.OLD", "Path not found - T:\\C\\NODIR\\*.OLD"},
        {"T:\\C\\DST\\ONE.*",
         "Cannot copy T:\\C\\SRC\\A.DBD and T:\\C\\SRC\\B.DBD to one file T:\\C\\DST\\ONE.DBD"},
        {"Q:\\C", "Invalid drive - Q:\\C"},
    };
    for (const Row &row : rows) {
        host_copy_order order = {"T:\\C\\SRC\\*.DBD", row.dest};
        host_plan plan;
        ASSERT_EQ(host_plan_copies(&order, 1, nullptr, 0, &plan), 0) << host_reason();
        ASSERT_EQ(plan.copy_count, 1u);
        std::string planned = plan.copies[0].failure ? plan.copies[0].failure : "(none)";
        host_plan_free(&plan);
        EXPECT_EQ(planned, row.message) << row.dest;
        std::string err;
        EXPECT_EQ(run_cmd(drive->path(), std::string("copy T:\\C\\SRC\\*.DBD ") + row.dest, &err),
                  1)
            << row.dest;
        EXPECT_EQ(err, std::string(row.message) + "\n") << row.dest;
        EXPECT_EQ(names_in(drive->at("C/DST")), std::set<std::string>()) << row.dest;
        EXPECT_EQ(read_file(drive->at("C/AFILE")), "a file") << row.dest;
    }
}

} // namespace
