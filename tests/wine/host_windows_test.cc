// Tests of the Windows host on the real system calls and the real command
// interpreter (cmd.exe, as COMSPEC names it), in a temporary directory.
#include "host.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Texts handed to host_setenv must live until exit.
std::deque<std::string> kept_entries;

int set_entry(const std::string &entry) {
    kept_entries.push_back(entry);
    return host_setenv(kept_entries.back().c_str());
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// Position of the entry in the list, or -1.
long index_of(const std::vector<std::string> &list, const std::string &entry) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == entry)
            return long(i);
    return -1;
}

fs::path own_directory() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(path).parent_path();
}

// Size of the block a child gets from a table holding the inherited
// environment: every entry and its zero, COPYCMD=/Y, and the final zero.
size_t inherited_block_size() {
    char *block = GetEnvironmentStringsA();
    size_t size = 1 + sizeof "COPYCMD=/Y";
    for (const char *entry = block; *entry != '\0'; entry += strlen(entry) + 1)
        size += strlen(entry) + 1;
    FreeEnvironmentStringsA(block);
    return size;
}

// A fresh table, a temporary directory, and the probe program installed in
// a directory whose name holds a blank.
class HostWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        SetEnvironmentVariableA("COPYCMD", nullptr);
        SetEnvironmentVariableA("KESTRA_VALUE", "inherited");
        char program[] = "host_windows_tests";
        char *argv[] = {program, nullptr};
        host_init(1, argv);
        // Short names: the command texts that name the probe must stay short.
        static int count = 0;
        work_ = fs::temp_directory_path() /
                ("kh" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::remove_all(work_);
        fs::create_directories(work_ / "with blank");
        probe_ = work_ / "with blank" / "probe.exe";
        fs::copy_file(own_directory() / "probe.exe", probe_);
        record_ = work_ / "record.txt";
        record_entry_ = "KESTRA_PROBE_RECORD=" + record_.string();
        ASSERT_EQ(set_entry(record_entry_), 0);
    }

    void TearDown() override {
        std::error_code ignored;
        for (auto &entry : fs::recursive_directory_iterator(work_, ignored))
            SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(work_, ignored);
    }

    // Runs the probe through the interpreter with the given argument text.
    int run_probe(const std::string &args) {
        std::string text = "\"" + probe_.string() + "\" " + args + "\n";
        return host_run_command(text.c_str());
    }

    std::vector<std::string> child_env() { return lines_with(read_file(record_), "env:"); }
    std::vector<std::string> child_args() { return lines_with(read_file(record_), "arg:"); }

    fs::path work_;
    fs::path probe_;
    fs::path record_;
    std::string record_entry_;
};

// ---- Process environment table ------------------------------------------

TEST_F(HostWindows, TableStartsFromTheInheritedEnvironment) {
    ASSERT_NE(host_getenv("KESTRA_VALUE"), nullptr);
    EXPECT_STREQ(host_getenv("KESTRA_VALUE"), "inherited");
    EXPECT_EQ(host_getenv("KESTRA_NO_SUCH_ENTRY"), nullptr);
    EXPECT_EQ(host_getenv("KESTRA_VAL"), nullptr);
}

// Windows names its own entries "ComSpec" and "Path"; the front end asks
// for COMSPEC and PATH.
TEST_F(HostWindows, NamesCompareWithoutRegardToCase) {
    EXPECT_STREQ(host_getenv("kestra_value"), "inherited");
    ASSERT_NE(host_getenv("COMSPEC"), nullptr);
    ASSERT_NE(host_getenv("PATH"), nullptr);
    ASSERT_EQ(set_entry("Kestra_Value=changed"), 0);
    EXPECT_STREQ(host_getenv("KESTRA_VALUE"), "changed");
}

TEST_F(HostWindows, SetKeepsThePointerAndRefusesTextWithoutEquals) {
    static const char entry[] = "KESTRA_KEPT=one";
    ASSERT_EQ(host_setenv(entry), 0);
    EXPECT_EQ(host_getenv("KESTRA_KEPT"), entry + strlen("KESTRA_KEPT="));
    EXPECT_EQ(host_setenv("KESTRA_KEPT"), -1);
    EXPECT_EQ(host_getenv("KESTRA_KEPT"), entry + strlen("KESTRA_KEPT="));
}

TEST_F(HostWindows, ChildGetsTheTableInOrder) {
    ASSERT_EQ(set_entry("KESTRA_FIRST=1"), 0);
    ASSERT_EQ(set_entry("KESTRA_SECOND=2"), 0);
    ASSERT_EQ(set_entry("KESTRA_FIRST=replaced"), 0);
    ASSERT_EQ(set_entry("KESTRA_VALUE=set"), 0);
    ASSERT_EQ(run_probe(""), 0);
    std::vector<std::string> env = child_env();
    long value = index_of(env, "KESTRA_VALUE=set");
    long first = index_of(env, "KESTRA_FIRST=replaced");
    long second = index_of(env, "KESTRA_SECOND=2");
    ASSERT_GE(value, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_LT(value, first) << "a replaced inherited entry keeps its place";
    EXPECT_LT(first, second) << "a replaced entry keeps its place";
    EXPECT_EQ(index_of(env, "KESTRA_FIRST=1"), -1);
    EXPECT_EQ(index_of(env, "KESTRA_VALUE=inherited"), -1);
}

// Without COPYCMD=/Y the interpreter's copy may ask before replacing a file,
// and behind "> nul" nobody sees the question.
TEST_F(HostWindows, ChildGetsCopyCmdYesInPlaceOfAnyCopyCmd) {
    ASSERT_EQ(run_probe(""), 0);
    EXPECT_GE(index_of(child_env(), "COPYCMD=/Y"), 0) << "added when the table has none";

    ASSERT_EQ(set_entry("KESTRA_BEFORE=1"), 0);
    ASSERT_EQ(set_entry("CopyCmd=/-Y"), 0);
    ASSERT_EQ(set_entry("KESTRA_AFTER=1"), 0);
    ASSERT_EQ(run_probe(""), 0);
    std::vector<std::string> env = child_env();
    long copycmd = index_of(env, "COPYCMD=/Y");
    EXPECT_EQ(index_of(env, "CopyCmd=/-Y"), -1);
    EXPECT_LT(index_of(env, "KESTRA_BEFORE=1"), copycmd);
    EXPECT_LT(copycmd, index_of(env, "KESTRA_AFTER=1"));
    EXPECT_STREQ(host_getenv("COPYCMD"), "/-Y") << "the table itself is left as set";
}

TEST_F(HostWindows, EnvironmentBlockMustStayUnder8192Bytes) {
    size_t base = inherited_block_size() + record_entry_.size() + 1;
    ASSERT_LT(base + 64, size_t(HOST_MAX_ENV_BLOCK));
    std::string pad = "KESTRA_PAD=";
    // The largest block that is allowed: 8191 bytes.
    std::string fits = pad + std::string(HOST_MAX_ENV_BLOCK - 1 - base - pad.size() - 1, 'x');
    ASSERT_EQ(set_entry(fits), 0);
    EXPECT_EQ(run_probe(""), 0);
    EXPECT_TRUE(fs::exists(record_));

    fs::remove(record_);
    ASSERT_EQ(set_entry(fits + "x"), 0);
    EXPECT_EQ(run_probe(""), -1);
    EXPECT_FALSE(fs::exists(record_)) << "nothing may run with a block too large";
}

// ---- Commands -----------------------------------------------------------

// A text that begins with a quote and holds more quotes: cmd.exe without
// "/s" would strip its first and last quote and run something else.
TEST_F(HostWindows, QuotedProgramInBlankDirectoryGetsItsWordsWhole) {
    EXPECT_EQ(run_probe("plain \"two words\" \"R&D;x=1\""), 3);
    std::vector<std::string> args = child_args();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "plain");
    EXPECT_EQ(args[1], "two words") << "the final line feed must not reach the last word";
    EXPECT_EQ(args[2], "R&D;x=1");
}

// The quotes the host puts around the text are the only ones removed: a
// bare path with a blank stays two words, as it would typed at the prompt.
TEST_F(HostWindows, TextReachesTheInterpreterUnchanged) {
    std::string bare = probe_.string() + "\n";
    EXPECT_NE(host_run_command(bare.c_str()), 0);
    EXPECT_FALSE(fs::exists(record_));
}

// cmd.exe keeps a final line feed in the last word: "nul\n" is then an
// invalid name and the copy does not happen, with status 0.
TEST_F(HostWindows, CopyBehindNulRunsDespiteTheLineFeed) {
    write_file(work_ / "SRC.DBD", "source");
    write_file(work_ / "DST.DBD", "older");
    std::string text =
        "copy " + (work_ / "SRC.DBD").string() + " " + (work_ / "DST.DBD").string() + " > nul\n";
    EXPECT_EQ(host_run_command(text.c_str()), 0);
    EXPECT_EQ(read_file(work_ / "DST.DBD"), "source") << "replaced without a question";
    EXPECT_EQ(host_run_command(text.c_str()), 0) << "a second run replaces it again";
}

// A copy that ran and failed must give a status other than 0.
TEST_F(HostWindows, CopyOntoDirectoryOfTheSameNameFails) {
    fs::create_directories(work_ / "src");
    fs::create_directories(work_ / "dst" / "A.DBD");
    write_file(work_ / "src" / "A.DBD", "a");
    write_file(work_ / "src" / "B.DBD", "b");
    std::string text = "copy " + (work_ / "src" / "*.DBD").string() + " " +
                       (work_ / "dst").string() + "\\ > nul\n";
    EXPECT_NE(host_run_command(text.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(work_ / "dst" / "A.DBD"));
}

TEST_F(HostWindows, CopyOntoReadOnlyFileFails) {
    write_file(work_ / "SRC.DBD", "source");
    write_file(work_ / "DST.DBD", "older");
    std::string dst = (work_ / "DST.DBD").string();
    SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE probe = CreateFileA(dst.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "read-only files can be written here (Wine keeps the attribute as the "
                        "Unix write permission, which does not bind root)";
    }
    std::string text = "copy " + (work_ / "SRC.DBD").string() + " " + dst + " > nul\n";
    EXPECT_NE(host_run_command(text.c_str()), 0);
    EXPECT_EQ(read_file(work_ / "DST.DBD"), "older");
}

TEST_F(HostWindows, ExitStatusOfWhatRan) {
    struct Case {
        const char *text;
        int status;
    } cases[] = {
        {"exit 0\n", 0},
        {"exit 7\n", 7},
        {"exit 255\n", 255},
        // Codes above 255 read as 255, never as a status that looks like success.
        {"exit 256\n", 255},
        {"exit 65536\n", 255},
        {"kestra-no-such-program\n", 255}, // cmd.exe gives 9009
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_run_command(c.text), c.status) << c.text;
}

TEST_F(HostWindows, CommandTextAtMost123Characters) {
    std::string fits = "exit 5" + std::string(HOST_MAX_COMMAND - 7, ' ') + "\n";
    ASSERT_EQ(fits.size(), size_t(HOST_MAX_COMMAND));
    EXPECT_EQ(host_run_command(fits.c_str()), 5);
    std::string too_long = "exit 5" + std::string(HOST_MAX_COMMAND - 6, ' ') + "\n";
    EXPECT_EQ(host_run_command(too_long.c_str()), -1);
}

// Percent signs are the interpreter's own business: a set name expands, an
// unset one stays.
TEST_F(HostWindows, InterpreterExpandsPercentNames) {
    ASSERT_EQ(set_entry("KESTRA_WORD=expanded"), 0);
    EXPECT_EQ(run_probe("%KESTRA_WORD% %KESTRA_UNSET_NAME%"), 2);
    std::vector<std::string> args = child_args();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "expanded");
    EXPECT_EQ(args[1], "%KESTRA_UNSET_NAME%");
}

TEST_F(HostWindows, InterpreterThatCannotStart) {
    ASSERT_EQ(set_entry("COMSPEC=C:\\kestra-no-such-dir\\cmd.exe"), 0);
    EXPECT_EQ(host_run_command("exit 0\n"), -1);
    ASSERT_EQ(set_entry(std::string("COMSPEC=") + work_.string()), 0);
    EXPECT_EQ(host_run_command("exit 0\n"), -1) << "a directory is no program";
}

TEST_F(HostWindows, NoComspecEntry) {
    char comspec[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec), 0u);
    SetEnvironmentVariableA("COMSPEC", nullptr);
    char program[] = "host_windows_tests";
    char *argv[] = {program, nullptr};
    host_init(1, argv);
    SetEnvironmentVariableA("COMSPEC", comspec);
    EXPECT_EQ(host_getenv("COMSPEC"), nullptr);
    EXPECT_EQ(host_run_command("exit 0\n"), -1);
}

// ---- Files --------------------------------------------------------------

TEST_F(HostWindows, FindFirstCountsOnlyNormalFiles) {
    struct Case {
        const char *name;
        DWORD attributes; // 0 for a directory
    } entries[] = {
        {"hidden\\H.DBD", FILE_ATTRIBUTE_HIDDEN},
        {"system\\S.DBD", FILE_ATTRIBUTE_SYSTEM},
        {"dir\\D.DBD", 0},
        {"readonly\\R.DBD", FILE_ATTRIBUTE_READONLY},
        {"archived\\A.DBD", FILE_ATTRIBUTE_ARCHIVE},
        {"mixed\\H.DBD", FILE_ATTRIBUTE_HIDDEN},
        {"mixed\\N.DBD", FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto &e : entries) {
        fs::path path = work_ / e.name;
        fs::create_directories(path.parent_path());
        if (e.attributes == 0) {
            fs::create_directory(path);
        } else {
            write_file(path, "x");
            SetFileAttributesA(path.string().c_str(), e.attributes);
        }
    }
    struct Query {
        const char *pattern;
        int found;
    } queries[] = {
        {"hidden\\*.DBD", 0},   {"system\\*.DBD", 0},  {"dir\\*.DBD", 0},   {"readonly\\*.DBD", 1},
        {"archived\\*.DBD", 1}, {"mixed\\*.DBD", 1},   {"mixed\\n.dbd", 1}, {"mixed\\?.DBD", 1},
        {"mixed\\*.IMP", 0},    {"missing\\*.DBD", 0},
    };
    for (const auto &q : queries)
        EXPECT_EQ(host_find_first((work_ / q.pattern).string().c_str()), q.found) << q.pattern;
    EXPECT_EQ(host_find_first("Q:\\*.DBD"), 0) << "a drive that is not mapped";
}

TEST_F(HostWindows, IsDirAndMakeDir) {
    write_file(work_ / "FILE.TXT", "x");
    SetFileAttributesA((work_ / "FILE.TXT").string().c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    std::string dir = (work_ / "NEW").string();
    EXPECT_EQ(host_is_dir((work_ / "FILE.TXT").string().c_str()), 0) << "a file is no directory";
    EXPECT_EQ(host_is_dir((work_ / "file.txt").string().c_str()), 0);
    EXPECT_EQ(host_is_dir(dir.c_str()), 0);
    EXPECT_EQ(host_make_dir(dir.c_str()), 0);
    EXPECT_EQ(host_is_dir(dir.c_str()), 1);
    EXPECT_EQ(host_is_dir((work_ / "new").string().c_str()), 1);
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(host_is_dir(dir.c_str()), 1) << "whatever its attributes";
    EXPECT_EQ(host_make_dir(dir.c_str()), -1) << "it exists already";
    EXPECT_EQ(host_make_dir((work_ / "A" / "B").string().c_str()), -1) << "missing parent";
    EXPECT_FALSE(fs::exists(work_ / "A"));
    EXPECT_EQ(host_make_dir((work_ / "FILE.TXT").string().c_str()), -1);
    EXPECT_EQ(host_is_dir((work_ / "FILE.TXT").string().c_str()), 0) << "still the file";
    EXPECT_EQ(host_is_dir("Q:\\ANY"), 0);
    EXPECT_EQ(host_make_dir("Q:\\ANY"), -1);
}

TEST_F(HostWindows, ProgramPathIsTheFullDosPath) {
    char path[MAX_PATH];
    ASSERT_EQ(host_program_path(path, sizeof path), 0);
    std::string text(path);
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text[1], ':');
    EXPECT_EQ(text[2], '\\');
    EXPECT_EQ(text.find('/'), std::string::npos);
    std::string tail = "\\host_windows_tests.exe";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(_stricmp(text.substr(text.size() - tail.size()).c_str(), tail.c_str()), 0) << text;

    char small[8] = "garbage";
    EXPECT_EQ(host_program_path(small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(host_program_path(path, text.size()), -1) << "no room for the zero";
    EXPECT_EQ(host_program_path(path, text.size() + 1), 0);
}

// Standard input is read as bytes: the front end itself deals with carriage
// returns and Ctrl-Z.
TEST_F(HostWindows, ReadCharGivesEveryByteThenEndOfInput) {
    const std::string input = "a\r\nb\x1a\xff"
                              "c";
    write_file(work_ / "IN.TXT", input);
    int fd = _open((work_ / "IN.TXT").string().c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_dup2(fd, 0), 0);
    _close(fd);
    _setmode(0, _O_TEXT);
    char program[] = "host_windows_tests";
    char *argv[] = {program, nullptr};
    host_init(1, argv);
    for (unsigned char expected : input)
        EXPECT_EQ(host_read_char(), int(expected));
    EXPECT_EQ(host_read_char(), HOST_EOF);
    EXPECT_EQ(host_read_char(), HOST_EOF);
}

TEST_F(HostWindows, EndInputStopsReading) {
    write_file(work_ / "IN.TXT", "abc");
    int fd = _open((work_ / "IN.TXT").string().c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_dup2(fd, 0), 0);
    _close(fd);
    char program[] = "host_windows_tests";
    char *argv[] = {program, nullptr};
    host_init(1, argv);
    EXPECT_EQ(host_read_char(), 'a');
    host_end_input();
    EXPECT_EQ(host_read_char(), HOST_EOF);
}

} // namespace
