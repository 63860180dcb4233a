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
#include <map>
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

// Windows' own limit, not DOS's: a 20 KB environment goes through, and a
// block one byte over the limit runs nothing.
TEST_F(HostWindows, EnvironmentBlockUpToTheLimitOfWindows) {
    const size_t limit = host_max_env_block();
    EXPECT_EQ(limit, 32767u);
    size_t base = inherited_block_size() + record_entry_.size() + 1;
    ASSERT_LT(base + 20 * 1024, limit);
    std::string pad = "KESTRA_PAD=";
    std::string twenty_kb = pad + std::string(20 * 1024, 'y');
    ASSERT_EQ(set_entry(twenty_kb), 0);
    EXPECT_EQ(run_probe(""), 0);
    EXPECT_GE(index_of(child_env(), twenty_kb), 0) << "the entry reaches the child whole";

    std::string fits = pad + std::string(limit - base - pad.size() - 1, 'x');
    ASSERT_EQ(set_entry(fits), 0);
    const char *none[] = {nullptr};
    EXPECT_EQ(host_env_block_size(none, 0), limit);
    EXPECT_EQ(run_probe(""), 0);
    EXPECT_GE(index_of(child_env(), fits), 0);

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

bool same_id(const host_file_id &a, const host_file_id &b) {
    return a.volume == b.volume && a.file == b.file && a.stamp == b.stamp;
}

// cmd.exe's copy writes a file that stands there in place, in its file
// ID: the identity still tells the file it wrote from the one that stood
// there, even with the same bytes, and a look that nothing came between
// gives the same identity twice.
TEST_F(HostWindows, FileIdentityTellsAFileTheCopyWroteFromTheOneThatStoodThere) {
    write_file(work_ / "SRC.DBD", "same bytes");
    write_file(work_ / "DST.DBD", "same bytes");
    const std::string dir = work_.string();
    host_file_id before{}, again{}, after{};
    ASSERT_EQ(host_file_id_in(dir.c_str(), "DST.DBD", &before), 1);
    ASSERT_EQ(host_file_id_in(dir.c_str(), "dst.dbd", &again), 1);
    EXPECT_TRUE(same_id(before, again));
    EXPECT_NE(before.file, 0u);
    std::string text =
        "copy " + (work_ / "SRC.DBD").string() + " " + (work_ / "DST.DBD").string() + " > nul\n";
    ASSERT_EQ(host_run_command(text.c_str()), 0);
    ASSERT_EQ(host_file_id_in(dir.c_str(), "DST.DBD", &after), 1);
    EXPECT_FALSE(same_id(before, after));
    // A file moved away is the same file elsewhere; what the name holds
    // then is another.
    fs::create_directories(work_ / "KEPT");
    ASSERT_TRUE(MoveFileExA((work_ / "DST.DBD").string().c_str(),
                            (work_ / "KEPT" / "DST.DBD").string().c_str(), 0));
    host_file_id moved{}, other{};
    ASSERT_EQ(host_file_id_in((work_ / "KEPT").string().c_str(), "DST.DBD", &moved), 1);
    EXPECT_EQ(moved.volume, after.volume);
    EXPECT_EQ(moved.file, after.file);
    write_file(work_ / "DST.DBD", "same bytes");
    ASSERT_EQ(host_file_id_in(dir.c_str(), "DST.DBD", &other), 1);
    EXPECT_NE(other.file, moved.file);
    EXPECT_EQ(host_file_id_in(dir.c_str(), "NONE.DBD", &other), 0);
    EXPECT_EQ(host_file_id_in(dir.c_str(), "KEPT", &other), 0);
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

// cmd.exe's 8191 characters count its own path, the switches and the
// quotes that the host puts around the text; the longest text reaches the
// program whole, and one character more runs nothing.
TEST_F(HostWindows, CommandTextUpToTheInterpretersLine) {
    const std::string comspec = host_getenv("COMSPEC");
    const size_t limit = host_max_command();
    EXPECT_EQ(limit, 8191 - (comspec.size() + strlen("\"\" /v:off /d /s /c \"\"")) + 1);
    std::string head = "\"" + probe_.string() + "\" ";
    ASSERT_LT(head.size(), limit);
    std::string fits = head + std::string(limit - head.size() - 1, 'w') + "\n";
    ASSERT_EQ(fits.size(), limit);
    EXPECT_EQ(host_run_command(fits.c_str()), 1);
    std::vector<std::string> args = child_args();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].size(), limit - head.size() - 1) << "the argument arrives whole";

    fs::remove(record_);
    std::string too_long = head + std::string(limit - head.size(), 'w') + "\n";
    EXPECT_EQ(host_run_command(too_long.c_str()), -1);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_NE(std::string(host_reason()).find("8191"), std::string::npos) << host_reason();
}

// The interpreter is told to keep "!" literal and to run no AutoRun
// command, whatever the registry says; the text is its last word.
TEST_F(HostWindows, InterpreterRunsWithDelayedExpansionOff) {
    ASSERT_EQ(set_entry("COMSPEC=" + probe_.string()), 0);
    EXPECT_EQ(host_run_command("copy A B > nul\n"), 5);
    std::vector<std::string> args = child_args();
    std::vector<std::string> expected = {"/v:off", "/d", "/s", "/c", "copy A B > nul"};
    EXPECT_EQ(args, expected);
}

// A text given as it is: cmd.exe expands what it knows.  This is why the
// words of a text are written by host_add_word.
TEST_F(HostWindows, InterpreterExpandsPercentNamesInRawText) {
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

// ---- Words of a command text -----------------------------------------------

struct Word {
    std::string text;
    int result;
    char bad;
};

// One word as host_add_word() writes it into an empty text.
Word add_word(const std::string &first, const std::string &second, int kind, size_t size = 1024) {
    std::vector<char> text(size, '\0');
    char bad = '\0';
    int result = host_add_word(text.data(), size, first.c_str(), second.c_str(), kind, &bad);
    return {text.data(), result, bad};
}

std::string argument(const std::string &value) {
    Word w = add_word(value, "", HOST_WORD_ARGUMENT);
    EXPECT_EQ(w.result, HOST_WORD_OK) << value;
    return w.text;
}

std::string path_word(const std::string &first, const std::string &second) {
    Word w = add_word(first, second, HOST_WORD_PATH);
    EXPECT_EQ(w.result, HOST_WORD_OK) << first << second;
    return w.text;
}

// The forms a reader of a command text meets: plain words unchanged.
TEST_F(HostWindows, WordForms) {
    struct Case {
        const char *value;
        int kind;
        const char *text;
    } cases[] = {
        {"S:\\PUMPS", HOST_WORD_ARGUMENT, "S:\\PUMPS"},
        {"S:\\PUMPS", HOST_WORD_PATH, "S:\\PUMPS"},
        {"", HOST_WORD_ARGUMENT, "\"\""},
        {"S:\\MY PROJ\\", HOST_WORD_ARGUMENT, "\"S:\\MY PROJ\\\\\""},
        {"S:\\MY PROJ\\", HOST_WORD_PATH, "\"S:\\MY PROJ\\\""},
        {"T:/FWD/X", HOST_WORD_PATH, "T:\\FWD\\X"},
        {"T:/FWD/X", HOST_WORD_ARGUMENT, "T:/FWD/X"},
        {"T:\\X%OS%Y", HOST_WORD_PATH, "\"T:\\X\"%\"OS\"%\"Y\""},
        {"K:\\A B\\%X", HOST_WORD_ARGUMENT, "\"K:\\A B\\\\\"%\"X\""},
        {"T:\\PUMPS+VALVES", HOST_WORD_PATH, "\"T:\\PUMPS+VALVES\""},
        {"K:\\50%OFF\\BIN\\TARVO", HOST_WORD_PROGRAM, "\"K:\\50%OFF\\BIN\\TARVO\""},
        {"K:\\A B\\TARVO", HOST_WORD_PROGRAM, "\"K:\\A B\\TARVO\""},
        {"K:\\BIN\\TARVO", HOST_WORD_PROGRAM, "K:\\BIN\\TARVO"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(add_word(c.value, "", c.kind).text, c.text) << c.value;
}

// Every value, as one argument, reaches the program exactly: no name
// expands, no backslash is lost before a closing quote.
TEST_F(HostWindows, ArgumentsReachTheProgramExactly) {
    ASSERT_EQ(set_entry("KESTRA_WORD=expanded"), 0);
    const std::vector<std::string> values = {
        "%KESTRA_WORD%",
        "%PATH%",
        "%OS%",
        "!KESTRA_WORD!",
        "!OS!",
        "A B%KESTRA_WORD%C",
        "S:\\MY PROJ\\",
        "S:\\TRAIL\\",
        "a\\\\",
        "x^y",
        "^",
        "+",
        "R&D;x=1",
        "",
        "%",
        "%%",
        "50%",
        "%KESTRA_WORD",
        "T:/FWD/X",
        "a\\b c\\\\d\\",
        "(x) [y] a|b<c>d",
        "tab\there",
        "caf\xe9",
        "%\\",
        "\\%\\ %",
    };
    std::string text = argument(probe_.string());
    for (const std::string &value : values)
        text += " " + argument(value);
    text += "\n";
    ASSERT_LT(text.size(), host_max_command());
    EXPECT_EQ(host_run_command(text.c_str()), int(values.size()));
    EXPECT_EQ(child_args(), values) << text;
}

// The program's own path may hold a percent sign: the interpreter finds
// the program there, not where an expansion would point, and the program
// reads its own path whole as argv[0] with its arguments after it.  Two
// percent signs in it, which could enclose a name, cannot be passed.
TEST_F(HostWindows, ProgramInDirectoryWithPercentSign) {
    ASSERT_EQ(set_entry("KESTRA_WORD=expanded"), 0);
    fs::create_directories(work_ / "P%KESTRA_WORD Q R");
    fs::copy_file(probe_, work_ / "P%KESTRA_WORD Q R" / "probe.exe");
    std::string dir = (work_ / "P%KESTRA_WORD Q R").string() + "\\";
    Word program = add_word(dir, "probe", HOST_WORD_PROGRAM);
    ASSERT_EQ(program.result, HOST_WORD_OK);
    std::string text =
        program.text + " " + argument("S:\\MY PROJ\\") + " " + argument("A%B") + "\n";
    EXPECT_EQ(host_run_command(text.c_str()), 2) << text;
    EXPECT_EQ(child_args(), (std::vector<std::string>{"S:\\MY PROJ\\", "A%B"}));

    Word two = add_word((work_ / "P%KESTRA_WORD%Q R").string() + "\\", "probe", HOST_WORD_PROGRAM);
    EXPECT_EQ(two.result, HOST_WORD_UNSAFE);
    EXPECT_EQ(two.bad, '%');
    // %NAME:A=B% ends the name at a colon, before the quotes of later words.
    Word colon = add_word("K:\\50%OS:\\", "TARVO", HOST_WORD_PROGRAM);
    EXPECT_EQ(colon.result, HOST_WORD_UNSAFE);
    EXPECT_EQ(colon.bad, '%');
}

// Copies whose paths hold what cmd.exe would expand, join or read as a
// switch: the files land exactly where named, and a user's file where the
// other reading would write stays as it was.
TEST_F(HostWindows, CopyPathsAreReadExactly) {
    ASSERT_EQ(set_entry("KESTRA_WORD=expanded"), 0);
    struct Case {
        const char *source;     // holds A.DBD
        const char *target;     // the copy's destination directory
        const char *user_files; // '|'-separated: a user's A.DBD in each
    } cases[] = {
        {"S%KESTRA_WORD%", "T%KESTRA_WORD%", "Sexpanded|Texpanded"},
        {"O%OS%", "U%OS%", "OWindows_NT|UWindows_NT"},
        {"S!KESTRA_WORD!", "T!KESTRA_WORD!", "Sexpanded|Texpanded"},
        {"P+Q", "V+W", "P|V|W"},
        {"C^D", "E^F", "CD|EF"},
        {"G H&I,J;K=L(M)[N]", "O P&Q,R;S=T(U)[V]", "G|O"},
        {"%X", "Y%", "X|Y"},
    };
    for (const Case &c : cases) {
        fs::create_directories(work_ / c.source);
        fs::create_directories(work_ / c.target);
        write_file(work_ / c.source / "A.DBD", std::string("from ") + c.source);
        std::stringstream users(c.user_files);
        std::string user;
        while (std::getline(users, user, '|')) {
            fs::create_directories(work_ / user);
            write_file(work_ / user / "A.DBD", "user's " + user);
        }
        std::string text = "copy " + path_word((work_ / c.source).string(), "\\*.DBD") + " " +
                           path_word((work_ / c.target).string(), "") + " > nul\n";
        EXPECT_EQ(host_run_command(text.c_str()), 0) << text;
        EXPECT_EQ(read_file(work_ / c.target / "A.DBD"), std::string("from ") + c.source) << text;
        users = std::stringstream(c.user_files);
        while (std::getline(users, user, '|'))
            EXPECT_EQ(read_file(work_ / user / "A.DBD"), "user's " + user) << text;
    }
}

// A slash in a copy's destination is a separator, never a switch.
TEST_F(HostWindows, SlashInCopyPathIsASeparator) {
    fs::create_directories(work_ / "src");
    fs::create_directories(work_ / "FWD" / "X");
    write_file(work_ / "src" / "A.DBD", "new");
    write_file(work_ / "FWD" / "A.DBD", "user's");
    std::string text = "copy " + path_word((work_ / "src").string(), "/*.DBD") + " " +
                       path_word((work_ / "FWD").string() + "/X", "") + " > nul\n";
    EXPECT_EQ(host_run_command(text.c_str()), 0) << text;
    EXPECT_EQ(read_file(work_ / "FWD" / "X" / "A.DBD"), "new");
    EXPECT_EQ(read_file(work_ / "FWD" / "A.DBD"), "user's");
}

// What cannot be passed is named, and the word is written as given so a
// message can show it; a text too long counts over it.
TEST_F(HostWindows, WordsThatCannotBePassed) {
    struct Case {
        const char *value;
        char bad;
    } cases[] = {{"S:\\A\"B", '"'}, {"3\n00", '\n'}, {"T:\\A\rB", '\r'}, {"x\x1a", '\x1a'}};
    for (const Case &c : cases)
        for (int kind : {HOST_WORD_PATH, HOST_WORD_ARGUMENT}) {
            Word w = add_word(c.value, "", kind);
            EXPECT_EQ(w.result, HOST_WORD_UNSAFE) << c.value;
            EXPECT_EQ(w.bad, c.bad) << c.value;
            EXPECT_EQ(w.text, c.value);
        }
    EXPECT_EQ(add_word("S:\\A\"B", "", HOST_WORD_ARGUMENT, 4).result, HOST_WORD_TOO_LONG);
    Word cut = add_word("S:\\MY PROJ", "", HOST_WORD_ARGUMENT, 6);
    EXPECT_EQ(cut.result, HOST_WORD_TOO_LONG);
    EXPECT_EQ(cut.text, "\"S:\\M");

    // A name that begins with a quote would let a percent sign expand.
    EXPECT_EQ(add_word("50%", "", HOST_WORD_ARGUMENT).result, HOST_WORD_OK);
    ASSERT_EQ(set_entry("\"Q=1"), 0);
    Word w = add_word("50%", "", HOST_WORD_ARGUMENT);
    EXPECT_EQ(w.result, HOST_WORD_UNSAFE);
    EXPECT_EQ(w.bad, '%');
    EXPECT_EQ(add_word("tab\tok", "", HOST_WORD_ARGUMENT).result, HOST_WORD_OK);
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

// A listing gives the normal files that find-first counts, with their
// sizes, and closes at its end or when asked.
TEST_F(HostWindows, ListingGivesNormalFilesWithSizes) {
    fs::create_directories(work_ / "db" / "D.DBD");
    write_file(work_ / "db" / "SMALL.DBD", "1234");
    write_file(work_ / "db" / "EMPTY.DBD", "");
    write_file(work_ / "db" / "BIG.DBD", std::string(70000, 'b'));
    write_file(work_ / "db" / "H.DBD", "hidden");
    write_file(work_ / "db" / "S.DBD", "system");
    write_file(work_ / "db" / "R.DBD", "readonly");
    write_file(work_ / "db" / "OTHER.IMP", "imp");
    SetFileAttributesA((work_ / "db" / "H.DBD").string().c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((work_ / "db" / "S.DBD").string().c_str(), FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((work_ / "db" / "R.DBD").string().c_str(), FILE_ATTRIBUTE_READONLY);
    std::string pattern = (work_ / "db" / "*.DBD").string();
    host_found found;
    std::map<std::string, unsigned long long> listed;
    ASSERT_EQ(host_find_first_file(pattern.c_str(), &found), 1);
    do {
        EXPECT_NE(found.search, nullptr);
        listed[found.name] = found.size;
    } while (host_find_next_file(&found));
    EXPECT_EQ(found.search, nullptr) << "closed at its end";
    EXPECT_EQ(host_find_next_file(&found), 0);
    std::map<std::string, unsigned long long> expected = {
        {"BIG.DBD", 70000}, {"EMPTY.DBD", 0}, {"R.DBD", 8}, {"SMALL.DBD", 4}};
    EXPECT_EQ(listed, expected);

    ASSERT_EQ(host_find_first_file(pattern.c_str(), &found), 1);
    host_find_close(&found);
    EXPECT_EQ(found.search, nullptr);
    host_find_close(&found);

    for (const char *none : {"db\\H.DBD", "db\\*.TXT", "db\\D.DBD", "missing\\*.DBD"}) {
        EXPECT_EQ(host_find_first_file((work_ / none).string().c_str(), &found), 0) << none;
        EXPECT_EQ(found.search, nullptr) << none;
    }
    EXPECT_EQ(host_find_first_file("", &found), 0);
}

TEST_F(HostWindows, FreeSpaceOfTheVolume) {
    unsigned long long bytes = 0;
    ASSERT_EQ(host_free_space(work_.string().c_str(), &bytes), 0) << host_reason();
    EXPECT_GT(bytes, 0u);
    ULARGE_INTEGER available;
    ASSERT_TRUE(GetDiskFreeSpaceExA(work_.string().c_str(), &available, nullptr, nullptr));
    EXPECT_LE(bytes > available.QuadPart ? bytes - available.QuadPart : available.QuadPart - bytes,
              64ull << 20)
        << "what the system says, within what other programs write meanwhile";
    bytes = 7;
    EXPECT_EQ(host_free_space("Q:\\", &bytes), -1) << "a drive that is not mapped";
    EXPECT_EQ(bytes, 7u);
    EXPECT_STRNE(host_reason(), "");
    EXPECT_EQ(host_free_space("", &bytes), -1);
}

TEST_F(HostWindows, VolumeOfADirectoryIsItsVolumesSerialNumber) {
    std::string dir = work_.string(), sub = (work_ / "SUB").string();
    ASSERT_EQ(host_make_dir(sub.c_str()), 0) << host_reason();
    unsigned long long id = 0, sub_id = 1;
    ASSERT_EQ(host_volume_id(dir.c_str(), &id), 0) << host_reason();
    ASSERT_EQ(host_volume_id(sub.c_str(), &sub_id), 0) << host_reason();
    EXPECT_EQ(id, sub_id) << "one volume";
    DWORD serial = 0;
    std::string root = dir.substr(0, 3);
    ASSERT_TRUE(
        GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(id, (unsigned long long)serial);
    id = 7;
    EXPECT_EQ(host_volume_id((work_ / "NONE").string().c_str(), &id), -1);
    EXPECT_EQ(id, 7u);
    EXPECT_STRNE(host_reason(), "");
    EXPECT_EQ(host_volume_id("", &id), -1);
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
