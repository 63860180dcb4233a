// The DOS personality on real directories: drive map, path resolution,
// wildcards and normal files.
#include "dospath.h"

#include "test_util.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drive T: on a temporary tree, with a few names of mixed case in it.
class DosPathTest : public ::testing::Test {
  protected:
    DosPathTest() {
        make_dir(tmp.at("Data"));
        make_dir(tmp.at("Data/sub"));
        write_file(tmp.at("Data/sub/file.txt"), "x");
        make_dir(tmp.at("other"));
        // U: lies inside T:, so a path below other fits both drives; the longest-prefix and dot
        // tests depend on that overlap.
        map = map_for({"KESTRA_DRIVE_T=" + tmp.path(), "KESTRA_DRIVE_U=" + tmp.at("other")});
    }

    // The table built from entries lives in envp and goes when the function returns; only the map
    // is handed on.
    static dos::DriveMap map_for(std::vector<std::string> entries) {
        Envp envp(std::move(entries));
        return dos::drive_map_from_env(envp.get());
    }

    // A path that does not resolve is recorded as a failure, but the test goes on with whatever
    // result holds.
    std::string host(const std::string &dos_path) {
        std::string result;
        EXPECT_TRUE(dos::to_host(map, dos_path, &result)) << dos_path;
        return result;
    }

    TempDir tmp;
    dos::DriveMap map;
};

TEST_F(DosPathTest, DriveMapTakesAbsoluteRootsAndDefaultsZToRoot) {
    dos::DriveMap m = map_for({"KESTRA_DRIVE_C=" + tmp.path() + "/Data/", "KESTRA_DRIVE_D=rel/dir",
                               "KESTRA_DRIVE_=x", "KESTRA_DRIVE_EE=/", "OTHER=1"});
    // Roots are indexed by letter with A at 0, so C is 2 and Z is 25. The slash that ends the
    // value of C is dropped.
    EXPECT_EQ(m.root[2], tmp.at("Data"));
    // A relative root is refused and leaves the drive unmapped, and KESTRA_DRIVE_EE does not count
    // as an entry for E although its value is absolute.
    EXPECT_EQ(m.root[3], "");
    EXPECT_EQ(m.root[4], "");
    EXPECT_EQ(m.root[25], "/");
    EXPECT_EQ(map_for({"KESTRA_DRIVE_Z=" + tmp.path()}).root[25], tmp.path());
}

// Either case of the letter maps a drive; with both set, the upper-case
// entry is the one used, whatever their order and even when its value is
// not one the map takes.
TEST_F(DosPathTest, DriveEntryLetterInEitherCaseUpperWins) {
    // Both texts begin with the equals sign, so that a case can append them straight to the
    // entry's name.
    std::string a = "=" + tmp.at("Data"), b = "=" + tmp.at("other");
    const struct {
        std::vector<std::string> entries;
        int drive;
        std::string root;
    } cases[] = {
        {{"KESTRA_DRIVE_f" + a}, 5, tmp.at("Data")},
        {{"KESTRA_DRIVE_F" + a}, 5, tmp.at("Data")},
        {{"KESTRA_DRIVE_f" + a, "KESTRA_DRIVE_F" + b}, 5, tmp.at("other")},
        {{"KESTRA_DRIVE_F" + b, "KESTRA_DRIVE_f" + a}, 5, tmp.at("other")},
        {{"KESTRA_DRIVE_F=relative", "KESTRA_DRIVE_f" + a}, 5, ""},
        {{"KESTRA_DRIVE_z" + a}, 25, tmp.at("Data")},
        {{"KESTRA_DRIVE_Z" + b, "KESTRA_DRIVE_z" + a}, 25, tmp.at("other")},
        {{"KESTRA_DRIVE_z=relative"}, 25, "/"},
        {{"KESTRA_DRIVE_1" + a, "KESTRA_DRIVE_@" + a, "KESTRA_DRIVE_[" + a}, 0, ""},
    };
    // The refused values differ by drive: F stays empty, even with a good lower-case entry beside
    // it, while Z falls back to "/". In the last case @ and [ are the characters just before A and
    // just after Z, where a loose range test would let them in.
    for (const auto &c : cases) {
        dos::DriveMap m = map_for(c.entries);
        EXPECT_EQ(m.root[c.drive], c.root) << c.entries[0];
        // The loop stops short of 25 because Z: has a root even when no entry names it.
        for (int d = 0; d < 25; ++d)
            EXPECT_TRUE(d == c.drive || m.root[d].empty()) << c.entries[0] << " drive " << d;
    }
    std::string out;
    ASSERT_TRUE(dos::to_host(map_for({"KESTRA_DRIVE_g" + a}), "G:\\SUB", &out));
    EXPECT_EQ(out, tmp.at("Data/sub"));
}

// The empty path names nothing, not the working directory: every use of
// a path refuses it.
TEST_F(DosPathTest, EmptyPathNamesNothing) {
    // Data is inside T:, so an empty path taken as a relative one would resolve here and the
    // checks below would catch it.
    WorkingDir cwd(tmp.at("Data"));
    std::string out = "unchanged";
    std::vector<std::string> paths;
    EXPECT_FALSE(dos::to_host(map, "", &out));
    // A failed look-up leaves the caller's string as it was.
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(dos::find_files(map, "", &paths));
    EXPECT_FALSE(dos::find_first(map, ""));
}

TEST_F(DosPathTest, ResolvesBothSeparatorsAndLowerCaseDrive) {
    EXPECT_EQ(host("T:\\Data\\sub\\file.txt"), tmp.at("Data/sub/file.txt"));
    EXPECT_EQ(host("T:/Data/sub\\file.txt"), tmp.at("Data/sub/file.txt"));
    // A run of separators counts as one, whichever kind it is made of.
    EXPECT_EQ(host("t:\\\\Data//sub"), tmp.at("Data/sub"));
    EXPECT_EQ(host("T:\\"), tmp.path());
}

TEST_F(DosPathTest, DriveLessAndDriveRelativePaths) {
    // The working directory makes T: the current drive, which is what the paths without a letter
    // are resolved on.
    WorkingDir cwd(tmp.at("Data"));
    EXPECT_EQ(host("sub"), tmp.at("Data/sub"));
    EXPECT_EQ(host("T:sub"), tmp.at("Data/sub"));
    EXPECT_EQ(host("\\other"), tmp.at("other"));
    EXPECT_EQ(host("."), tmp.at("Data"));
    // Without a separator the drive stands for its current directory; "T:\" in the test above
    // stands for its root.
    EXPECT_EQ(host("T:"), tmp.at("Data"));
    // On another drive a relative path starts at that drive's root.
    EXPECT_EQ(host("U:x"), tmp.at("other/x"));
    EXPECT_EQ(host("U:"), tmp.at("other"));
}

TEST_F(DosPathTest, DotsNeverClimbAboveTheDriveRoot) {
    WorkingDir cwd(tmp.at("Data/sub"));
    EXPECT_EQ(host("T:\\..\\..\\Data"), tmp.at("Data"));
    // From Data/sub the first two steps up reach the root of T:, the next two stay there, and
    // other is then found below it.
    EXPECT_EQ(host("..\\..\\..\\..\\other"), tmp.at("other"));
    EXPECT_EQ(host(".\\..\\.\\sub"), tmp.at("Data/sub"));
    // The stop is at the root of U:, not at that of T: around it: the result is other/x, not x in
    // the temporary directory.
    EXPECT_EQ(host("U:\\..\\..\\x"), tmp.at("other/x"));
    EXPECT_EQ(host("Z:\\.."), "/");
}

TEST_F(DosPathTest, UnmappedDriveAndNoCurrentDrive) {
    std::string out;
    EXPECT_FALSE(dos::to_host(map, "Q:\\x", &out));
    EXPECT_FALSE(dos::to_host(map, "1:\\x", &out));
    // With Z: moved off the root, a working directory outside every drive
    // leaves drive-less paths unresolved while explicit drives still work.
    dos::DriveMap m = map_for({"KESTRA_DRIVE_Z=" + tmp.at("other")});
    WorkingDir cwd(tmp.at("Data"));
    std::string dir;
    // -1 is the answer for no drive. Even "\x" fails then, since it needs a current drive to take
    // the root from.
    EXPECT_EQ(dos::current_drive(m, &dir), -1);
    EXPECT_FALSE(dos::to_host(m, "x", &out));
    EXPECT_FALSE(dos::to_host(m, "\\x", &out));
    ASSERT_TRUE(dos::to_host(m, "Z:x", &out));
    EXPECT_EQ(out, tmp.at("other/x"));
}

TEST_F(DosPathTest, NamesAreLookedUpWithoutRegardToCase) {
    EXPECT_EQ(host("T:\\DATA\\SUB\\FILE.TXT"), tmp.at("Data/sub/file.txt"));
    // A name that matches nothing is kept as given, below the matched part.
    EXPECT_EQ(host("T:\\data\\NewName\\More"), tmp.at("Data/NewName/More"));
}

TEST_F(DosPathTest, ExactNameFirstThenFirstInByteOrder) {
    // The names differ only in case, so the temporary file system has to tell case apart. They are
    // made in the reverse of byte order, so that the order of creation cannot pass for the right
    // answer.
    for (const char *name : {"abC", "aBc", "Abc"})
        make_dir(tmp.at(name));
    EXPECT_EQ(host("T:\\aBc"), tmp.at("aBc"));
    // No name is spelt ABC, so byte order decides: capitals sort before small letters, which puts
    // Abc before aBc and abC.
    EXPECT_EQ(host("T:\\ABC"), tmp.at("Abc"));
    EXPECT_EQ(host("T:\\abc"), tmp.at("Abc"));
}

// Names read once from a directory resolve as to_host resolves them there.
TEST_F(DosPathTest, DirectoryNamesResolveAsToHostDoes) {
    for (const char *name : {"abC", "aBc", "Abc", "Other.TXT", "b"})
        make_dir(tmp.at(std::string("Data/") + name));
    // Read by its path; open, looked up by exact names first and read at
    // the first miss; open, with more look-ups than go by exact names.
    int fd = open(tmp.at("Data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Ways 1 and 2 share one descriptor, so reading the directory in way 2 must not depend on
    // where way 1 left its position.
    for (int way = 0; way < 3; ++way) {
        dos::DirNames names;
        ASSERT_TRUE(way == 0 ? dos::read_dir_names(tmp.at("Data"), &names)
                             : dos::read_dir_names(fd, &names));
        // Twelve queries in ten rounds make 120 look-ups on the same names object, against twelve
        // in the other ways.
        for (int round = 0; round < (way == 2 ? 10 : 1); ++round) {
            for (const char *query : {"aBc", "ABC", "abc", "abC", "other.txt", "OTHER.TXT", "B",
                                      "sub", "SUB", "ab", "abcd", "none"}) {
                std::string resolved = host(std::string("T:\\Data\\") + query);
                std::string name = resolved.substr(resolved.rfind('/') + 1);
                struct stat st;
                // to_host keeps an unmatched name as given, so only lstat tells a match from a
                // miss: ABC becomes Abc, which exists, and find_name must return Abc; none stays
                // none, which does not exist, and find_name must return the empty text.
                bool exists = lstat(resolved.c_str(), &st) == 0;
                EXPECT_EQ(dos::find_name(names, query), exists ? name : "") << query << way;
            }
        }
    }
    // The descriptor stays open until the last look-up, because names taken from it may still be
    // looked up through it.
    close(fd);
    dos::DirNames names;
    EXPECT_FALSE(dos::read_dir_names(tmp.at("missing"), &names));
}

// A big directory's names, read once and put in place in their table,
// resolve as to_host resolves them there: case twins, names only there in
// another case, names the copy's sources have (held as places in their
// pool, as the copy rule hands them over) and names they do not.
TEST_F(DosPathTest, BigDirectoryNamesResolveAsToHostDoes) {
    make_dir(tmp.at("Big"));
    const int count = 600;
    char name[32];
    dos::NameList sources;
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, i % 11 == 0 ? "f%04d.DBD" : "F%04d.DBD", i);
        write_file(tmp.at(std::string("Big/") + name), "x");
        if (i % 2 == 0)
            sources.add(name, strlen(name));
        if (i % 7 == 0) {
            snprintf(name, sizeof name, "f%04d.dbd", i);
            write_file(tmp.at(std::string("Big/") + name), "x");
        }
    }
    dos::sort_names(&sources);
    int fd = open(tmp.at("Big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int way = 0; way < 2; ++way) {
        dos::DirNames names;
        names.base = sources.pool.c_str();
        names.in_base = [&sources](const char *n) { return dos::offset_in(sources, n); };
        ASSERT_TRUE(way == 0 ? dos::read_dir_names(tmp.at("Big"), &names)
                             : dos::read_dir_names(fd, &names));
        for (int i = 0; i < count; ++i)
            for (const char *form : {"F%04d.DBD", "f%04d.dbd", "f%04d.DBD", "F%04d.dbD"}) {
                snprintf(name, sizeof name, form, i);
                std::string resolved = host(std::string("T:\\Big\\") + name);
                ASSERT_EQ(dos::find_name(names, name), resolved.substr(resolved.rfind('/') + 1))
                    << name << " " << way;
            }
        EXPECT_EQ(dos::find_name(names, "F9999.DBD"), "");
    }
    close(fd);
}

TEST_F(DosPathTest, CurrentDriveIsTheLongestMappedPrefix) {
    std::string dir;
    {
        WorkingDir cwd(tmp.at("other"));
        // The directory other is below the roots of Z:, T: and U:; the root of U: is the longest
        // and wins. The directory comes back without a drive letter, as a single backslash at the
        // root.
        EXPECT_EQ(dos::current_drive(map, &dir), 'U' - 'A');
        EXPECT_EQ(dir, "\\");
    }
    WorkingDir cwd(tmp.at("Data/sub"));
    EXPECT_EQ(dos::current_drive(map, &dir), 'T' - 'A');
    EXPECT_EQ(dir, "\\Data\\sub");
}

TEST_F(DosPathTest, RootGivenThroughASymbolicLinkHoldsTheWorkingDirectory) {
    ASSERT_EQ(symlink(tmp.path().c_str(), tmp.at("link").c_str()), 0);
    dos::DriveMap m = map_for({"KESTRA_DRIVE_K=" + tmp.at("link")});
    // The system reports the working directory by its real path, which does not begin with the
    // link's text. Comparing texts alone would miss K: and settle on Z:.
    WorkingDir cwd(tmp.at("Data"));
    std::string dir;
    EXPECT_EQ(dos::current_drive(m, &dir), 'K' - 'A');
    EXPECT_EQ(dir, "\\Data");
}

TEST_F(DosPathTest, HostPathsWrittenAsDosPaths) {
    std::string out;
    ASSERT_TRUE(dos::to_dos(map, tmp.at("Data/sub/file.txt"), &out));
    EXPECT_EQ(out, "T:\\Data\\sub\\file.txt");
    // Nothing named a exists in other: the translation does not need the file to be there.
    ASSERT_TRUE(dos::to_dos(map, tmp.at("other/a"), &out));
    EXPECT_EQ(out, "U:\\a");
    ASSERT_TRUE(dos::to_dos(map, tmp.path(), &out));
    EXPECT_EQ(out, "T:\\");
    // A name that only begins like a root is not on that drive.
    ASSERT_TRUE(dos::to_dos(map, tmp.path() + "x/y", &out));
    // Only the letter is checked, as the rest depends on where the temporary directory is. If T:
    // were /tmp/ab, this path would be /tmp/abx/y, which only Z: holds.
    EXPECT_EQ(out[0], 'Z');
    ASSERT_TRUE(dos::to_dos(map, "/", &out));
    EXPECT_EQ(out, "Z:\\");
    // With Z: moved, no drive holds "/", so there is no DOS form to give.
    EXPECT_FALSE(dos::to_dos(map_for({"KESTRA_DRIVE_Z=" + tmp.path()}), "/", &out));
    EXPECT_FALSE(dos::to_dos(map, "relative", &out));
}

// PATH in host terms: DOS elements become host directories, host ones
// stay, joined with ":".
TEST_F(DosPathTest, SearchPathInHostTerms) {
    WorkingDir cwd(tmp.at("Data"));
    const std::string t = tmp.path();
    // An element on an unmapped drive, such as Q:\DOS, is dropped, and empty ones vanish. C:\a:b,
    // with its second colon, is kept as text instead, though C: is unmapped too. A leading slash
    // marks a host path even with a backslash further on, while sub\x is resolved from the working
    // directory although no such file exists.
    const struct {
        const char *value;
        std::string host;
    } cases[] = {
        {"Z:\\opt\\kestra\\bin\\;/usr/local/bin:/usr/bin:/bin",
         "/opt/kestra/bin:/usr/local/bin:/usr/bin:/bin"},
        {"T:\\DATA\\SUB\\;u:\\", t + "/Data/sub:" + t + "/other"},
        {"T:\\data;/usr/bin;Q:\\DOS;/bin", t + "/Data:/usr/bin:/bin"},
        {"Q:\\DOS", ""},
        {"", ""},
        {";;/bin;;", "/bin"},
        {"\\other;sub\\x", t + "/other:" + t + "/Data/sub/x"},
        {"T:", t + "/Data"},
        {"bin;./tools", "bin:./tools"},
        {"/mixed\\name", "/mixed\\name"},
        {"C:\\a:b;1:x", "C:\\a:b:1:x"},
        {"/usr/local/bin:/usr/bin", "/usr/local/bin:/usr/bin"},
        {"usr/bin:/bin;T:\\", "usr/bin:/bin:" + t},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos::host_search_path(map, c.value), c.host) << c.value;
}

struct WildCase {
    const char *pattern;
    const char *name;
    bool match;
};

TEST(WildMatch, LongNameRules) {
    // The pattern has to use up the whole name, which rules out x.dbd.bak for *.DBD. A star may
    // take nothing, so .dbd matches, but ? needs one character, so .imp fails ?.IMP. A closing
    // ".*" also accepts a name with no dot: WDN.* takes wdn, but not wdnx.
    const WildCase cases[] = {
        {"*.DBD", "wdn.dbd", true},
        {"*.DBD", "a.b.DBD", true},
        {"*.DBD", "x.dbd.bak", false},
        {"*.DBD", "x.dbdx", false},
        {"*.DBD", ".dbd", true},
        {"*.DBD", "dbd", false},
        {"WDN.DBD", "Wdn.Dbd", true},
        {"WDN.DBD", "WDN.DB", false},
        {"?.IMP", "a.imp", true},
        {"?.IMP", "ab.imp", false},
        {"?.IMP", ".imp", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*", "anything.at.all", true},
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"WDN.*", "wdn", true},
        {"WDN.*", "wdn.x.y", true},
        {"WDN.*", "wdnx", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"**x", "abx", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const WildCase &c : cases)
        EXPECT_EQ(dos::wild_match(c.pattern, c.name), c.match)
            << "pattern " << c.pattern << " name " << c.name;
}

// A directory of candidate files for find-first.
class FindFilesTest : public DosPathTest {
  protected:
    // The base class has already mapped T:. The names are near misses on purpose: extensions that
    // go on too long, a dot file, a directory, and links to a file, to a directory and to nothing.
    // EXPECT is used because a fatal assertion cannot return from a constructor.
    FindFilesTest() {
        make_dir(tmp.at("db"));
        for (const char *name : {"wdn.dbd", "a.b.DBD", "x.dbd.bak", "x.dbdx", ".hidden.dbd"})
            write_file(tmp.at("db/") + name, "data");
        make_dir(tmp.at("db/dir.dbd"));
        EXPECT_EQ(symlink("wdn.dbd", tmp.at("db/link.dbd").c_str()), 0);
        EXPECT_EQ(symlink("dir.dbd", tmp.at("db/dirlink.dbd").c_str()), 0);
        EXPECT_EQ(symlink("missing", tmp.at("db/dangling.dbd").c_str()), 0);
    }

    // True means that the directory could be searched; a pattern that matches nothing still gives
    // true, with an empty list.
    std::vector<std::string> found(const std::string &pattern) {
        std::vector<std::string> paths;
        EXPECT_TRUE(dos::find_files(map, pattern, &paths)) << pattern;
        return paths;
    }

    // Names must be passed in byte order, since the lists are compared element by element.
    std::vector<std::string> in_db(std::vector<std::string> names) {
        for (std::string &name : names)
            name = tmp.at("db/") + name;
        return names;
    }
};

TEST_F(FindFilesTest, NormalFilesOnlyInByteOrder) {
    // The pattern also fits .hidden.dbd, dir.dbd, dirlink.dbd and dangling.dbd, yet none is
    // listed: the first is a dot file and the others do not lead to a regular file. The link to
    // wdn.dbd counts under its own name.
    EXPECT_EQ(found("T:\\DB\\*.DBD"), in_db({"a.b.DBD", "link.dbd", "wdn.dbd"}));
    EXPECT_EQ(found("T:/db/WDN.DBD"), in_db({"wdn.dbd"}));
    EXPECT_EQ(found("T:\\db\\dir.dbd"), in_db({}));
    EXPECT_EQ(found("T:\\db\\*.none"), in_db({}));
}

TEST_F(FindFilesTest, PatternWithoutDirectoryUsesTheWorkingDirectory) {
    WorkingDir cwd(tmp.at("db"));
    EXPECT_EQ(found("w*.dbd"), in_db({"wdn.dbd"}));
    EXPECT_EQ(found("T:w*.dbd"), in_db({"wdn.dbd"}));
    EXPECT_EQ(found("\\db\\w*.dbd"), in_db({"wdn.dbd"}));
}

TEST_F(FindFilesTest, UnresolvableDirectoryIsAFailure) {
    std::vector<std::string> paths;
    EXPECT_FALSE(dos::find_files(map, "T:\\nowhere\\*.DBD", &paths));
    EXPECT_FALSE(dos::find_files(map, "Q:\\*.DBD", &paths));
    // A regular file in the directory's place fails the search as a missing directory does, rather
    // than giving an empty list.
    EXPECT_FALSE(dos::find_files(map, "T:\\db\\wdn.dbd\\*", &paths));
}

// find_first says whether find_files would list anything, and stops early.
TEST_F(FindFilesTest, FindFirstAgreesWithFindFiles) {
    for (const char *pattern :
         {"T:\\DB\\*.DBD", "T:\\db\\WDN.DBD", "T:\\db\\dir.dbd", "T:\\db\\dirlink.dbd",
          "T:\\db\\dangling.dbd", "T:\\db\\.hidden.dbd", "T:\\db\\*.none", "T:\\db\\LINK.*"})
        EXPECT_EQ(dos::find_first(map, pattern), !found(pattern).empty()) << pattern;
    // These answers are fixed, so that both functions being wrong in the same way would still
    // show. The last two patterns could not go in the loop, where found() would record the failed
    // search as an error.
    EXPECT_TRUE(dos::find_first(map, "T:\\db\\x.dbd?"));
    EXPECT_FALSE(dos::find_first(map, "T:\\db\\dir.dbd"));
    EXPECT_FALSE(dos::find_first(map, "T:\\nowhere\\*.DBD"));
    EXPECT_FALSE(dos::find_first(map, "Q:\\*.DBD"));
}

TEST_F(FindFilesTest, FindNamesGivesTheDirectoryAndTheNames) {
    std::string dir;
    std::vector<std::string> names;
    ASSERT_TRUE(dos::find_names(map, "T:\\DB\\*.DBD", &dir, &names));
    // The directory comes in its real case and without a slash at its end, and the names come
    // bare, so a caller joins the two itself.
    EXPECT_EQ(dir, tmp.at("db"));
    EXPECT_EQ(names, (std::vector<std::string>{"a.b.DBD", "link.dbd", "wdn.dbd"}));
}

// Sets user.DOSATTRIB, or reports that the file system refuses it.
bool set_dos_attributes(const std::string &path, const std::string &value) {
    return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Whether the file system under path takes user attributes, tried on a
// file made there and removed; errno says why not.
bool takes_user_attributes(const std::string &path) {
    write_file(path, "");
    bool takes = set_dos_attributes(path, "0x0");
    int err = errno;
    unlink(path.c_str());
    errno = err;
    return takes;
}

TEST_F(FindFilesTest, HiddenAndSystemAttributesAreNotNormal) {
    if (!takes_user_attributes(tmp.at("db/probe")))
        GTEST_SKIP() << "the temporary file system takes no user attributes (errno " << errno
                     << ")";
    const struct {
        const char *name;
        const char *value;
        bool normal;
    } cases[] = {
        {"h.dbd", "0x2", false},  {"s.dbd", "0x4", false},    {"hs.dbd", "0x6", false},
        {"ro.dbd", "0x1", true},  {"ar.dbd", "0x20", true},   {"arh.dbd", "0X22", false},
        {"bare.dbd", "6", false}, {"junk.dbd", "0xzz", true}, {"empty.dbd", "", true},
    };
    for (const auto &c : cases) {
        write_file(tmp.at("db/") + c.name, "data");
        ASSERT_TRUE(set_dos_attributes(tmp.at("db/") + c.name, c.value));
        EXPECT_EQ(dos::is_normal_file(tmp.at("db/") + c.name), c.normal) << c.name;
    }
    // A hidden target hides the link that points at it.
    ASSERT_EQ(symlink("h.dbd", tmp.at("db/hlink.dbd").c_str()), 0);
    EXPECT_FALSE(dos::is_normal_file(tmp.at("db/hlink.dbd")));
    EXPECT_EQ(found("T:\\db\\*.dbd"), in_db({"a.b.DBD", "ar.dbd", "empty.dbd", "junk.dbd",
                                             "link.dbd", "ro.dbd", "wdn.dbd"}));
    EXPECT_FALSE(dos::find_first(map, "T:\\db\\h*.dbd"));
    EXPECT_TRUE(dos::find_first(map, "T:\\db\\ar*.dbd"));
}

#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

// The exit status of a child process that runs check with the system call
// nr failing with err, as a kernel that lacks it or a filter that refuses
// it makes it fail: 0 when check held, 77 when no filter could be set.
int in_child_refusing(long nr, int err, const std::function<bool()> &check) {
    pid_t pid = fork();
    if (pid == 0) {
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(err) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(77);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A listing asks each plain file's attributes relative to the open
// directory where the kernel can; where it has no such call, or a filter
// refuses it, the listing asks each file's path and hides the same files.
TEST_F(FindFilesTest, HiddenFilesStayHiddenWithoutTheDirectoryRelativeCall) {
#ifndef SYS_getxattrat
    GTEST_SKIP() << "no number known here for the directory-relative attribute call";
#else
    if (!takes_user_attributes(tmp.at("db/probe")))
        GTEST_SKIP() << "the temporary file system takes no user attributes (errno " << errno
                     << ")";
    for (const char *name : {"h.dbd", "s.dbd", "ar.dbd"})
        write_file(tmp.at("db/") + name, "data");
    ASSERT_TRUE(set_dos_attributes(tmp.at("db/h.dbd"), "0x2"));
    ASSERT_TRUE(set_dos_attributes(tmp.at("db/s.dbd"), "0x4"));
    ASSERT_TRUE(set_dos_attributes(tmp.at("db/ar.dbd"), "0x20"));
    std::vector<std::string> normal = in_db({"a.b.DBD", "ar.dbd", "link.dbd", "wdn.dbd"});
    EXPECT_EQ(found("T:\\db\\*.dbd"), normal);
    for (int err : {ENOSYS, EPERM, EINVAL}) {
        int status = in_child_refusing(SYS_getxattrat, err, [&] {
            std::vector<std::string> paths;
            // Twice: the second listing after the first has met the refusal.
            for (int round = 0; round < 2; ++round)
                if (!dos::find_files(map, "T:\\db\\*.dbd", &paths) || paths != normal)
                    return false;
            return true;
        });
        if (status == 77)
            GTEST_SKIP() << "no system call filter can be set here";
        EXPECT_EQ(status, 0) << "the call refused with errno " << err;
    }
#endif
}

} // namespace
