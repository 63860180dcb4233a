// read_line and prompt_directory over the fake host's standard input.
#include "fake_host.h"
#include "host.h"
#include "prompt.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks console input at two levels: read_line, which turns raw characters into one cleaned line,
// and prompt_directory, which prints a question, reads a line, judges it and asks again until an
// answer passes or input ends. Tests load the text to be typed into the fake host, make the call,
// then compare the result code, the buffer and the printed output. The fake host's state is
// shared, so the fixture resets it before a test, and table-driven tests reset it again for each
// row. The message texts are spelled out here so that a change of wording or order shows up.
const char kQuestion[] = "Dir (<CR> to exit): ";
const char kDrive[] = "Directory must include the drive.\n";
const char kWild[] = "Directory name cannot include wildcards.\n";
const char kTooLong[] = "Directory name is too long.\n";
// A std::string, not a char array, so that rows can write a literal + kAccepted; two char arrays
// cannot be added.
const std::string kAccepted = "C:\\OK";

class Console : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// ---- read_line ------------------------------------------------------------

struct LineCase {
    const char *name;
    std::string input;
    std::string first;        // what the first read gives
    std::string second;       // what a second read gives
    unsigned char first_got;  // what each returns: 0, or READ_ENDED when
    unsigned char second_got; // the input ended before a character came
};

TEST_F(Console, ReadLineTakesOneLineAndDropsCarriageReturns) {
    const unsigned char E = READ_ENDED;
    const LineCase cases[] = {
        {"plain line", "C:\\FOO\nBAR\n", "C:\\FOO", "BAR", 0, 0},
        {"CR LF ending", "C:\\FOO\r\nBAR\r\n", "C:\\FOO", "BAR", 0, 0},
        {"CR inside a line", "C:\\F\rOO\n", "C:\\FOO", "", 0, E},
        {"carriage returns only", "\r\r\r\nX\n", "", "X", 0, 0},
        {"tabs and control bytes kept", "\tA\x01 \n", "\tA\x01 ", "", 0, E},
        {"end of input without LF", "C:\\FOO", "C:\\FOO", "", 0, E},
        {"end of input at once", "", "", "", E, E},
        {"empty line, then text", "\nX", "", "X", 0, 0},
        {"Ctrl-Z first", std::string("\x1a") + "C:\\X\n", "", "", E, E},
        {"Ctrl-Z inside a line", std::string("C:\\FOO\x1a") + "BAR\nNEXT\n", "C:\\FOO", "", 0, E},
        {"Ctrl-Z on the next line", std::string("A\n\x1a") + "B\n", "A", "", 0, E},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::set_input(c.input);
        char buffer[DIR_SIZE];
        EXPECT_EQ(read_line(buffer, sizeof buffer), c.first_got);
        EXPECT_EQ(std::string(buffer), c.first);
        EXPECT_EQ(read_line(buffer, sizeof buffer), c.second_got);
        EXPECT_EQ(std::string(buffer), c.second);
    }
}

TEST_F(Console, CtrlZEndsInputForTheRestOfTheRun) {
    fake::set_input(std::string("C:\\FOO\x1a") + "BAR\nMORE\n");
    char buffer[DIR_SIZE];
    read_line(buffer, sizeof buffer);
    ASSERT_EQ(fake::calls_of("end_input").size(), 1u);
    // Counted after the Ctrl-Z was met, so the difference below belongs to the second read alone.
    size_t reads = fake::calls_of("read_char").size();
    read_line(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    // No byte after the Ctrl-Z was handed out: the next read met the end at once.
    EXPECT_EQ(fake::calls_of("read_char").size(), reads + 1);
}

TEST_F(Console, ReadLineEmptiesTheBufferFirst) {
    char buffer[DIR_SIZE];
    std::strcpy(buffer, "OLD TEXT");
    EXPECT_EQ(read_line(buffer, sizeof buffer), READ_ENDED);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Console, ReadLineRefusesALineLongerThanTheBuffer) {
    // A guard after the buffer shows nothing is written past its end.
    struct {
        // Room for 9 characters and the terminator: "123456789" fits, while "1234567890" gives 1
        // and an empty text. Carriage returns take no room, so 9 digits followed by two of them
        // still fit.
        char buffer[10];
        char guard[8];
    } field;
    std::memset(field.guard, 'G', sizeof field.guard);
    const struct {
        std::string input;
        unsigned char result;
        std::string text;
    } cases[] = {
        {"123456789\nNEXT\n", 0, "123456789"},
        {"1234567890\nNEXT\n", 1, ""},
        {"123456789\r\r\nNEXT\n", 0, "123456789"},
        {std::string(500, 'x') + "\nNEXT\n", 1, ""},
        {std::string(20, 'x'), 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        fake::reset();
        fake::set_input(c.input);
        EXPECT_EQ(read_line(field.buffer, sizeof field.buffer), c.result);
        EXPECT_EQ(std::string(field.buffer), c.text);
        // Built with an explicit size because the guard has no terminating zero.
        EXPECT_EQ(std::string(field.guard, sizeof field.guard), std::string(8, 'G'));
        // The rest of a long line was read and dropped: the next line is whole.
        read_line(field.buffer, sizeof field.buffer);
        // The row without a line feed has nothing after its long line, so its second read meets
        // the end of input.
        EXPECT_EQ(std::string(field.buffer), c.input.find('\n') == std::string::npos ? "" : "NEXT");
    }
}

// ---- prompt_directory ------------------------------------------------------

enum Messages { NONE, DRIVE, WILD, BOTH };

struct AnswerCase {
    std::string answer; // the line before its line feed
    Messages messages;
    bool accepted; // otherwise asked again
};

// For BOTH the drive message comes first; the output is compared as one string, so this order is
// part of what is tested.
std::string messages_text(Messages m) {
    switch (m) {
    case DRIVE:
        return kDrive;
    case WILD:
        return kWild;
    case BOTH:
        return std::string(kDrive) + kWild;
    default:
        return "";
    }
}

// After leading blanks (a tab is not one), the second character must be a colon, whatever stands
// before it: "*:\FOO" and "::" pass. Wildcards are refused only in the last part, after the last
// slash, backslash or drive colon, so "C:\FO*\BAR" passes and "C:*" does not. Both rules are
// applied even if the first fails: "A*B" prints two messages. A line of blanks is judged as an
// answer and does not leave the prompt.
TEST_F(Console, PromptAcceptsOrRefusesEachAnswerByTheDriveAndWildcardRules) {
    const AnswerCase cases[] = {
        {"C:\\FOO", NONE, true},
        {"c:\\foo\\bar.txt", NONE, true},
        {"C:", NONE, true},
        {"C:FOO", NONE, true},
        {"C:..\\X", NONE, true},
        {"  C:\\FOO", NONE, true},
        {"\tC:\\FOO", DRIVE, false},
        {"FOO", DRIVE, false},
        {"\\FOO", DRIVE, false},
        {"C :\\FOO", DRIVE, false},
        {"AB:C", DRIVE, false},
        {":", DRIVE, false},
        {"*:\\FOO", NONE, true},
        {"1:\\X", NONE, true},
        {"::", NONE, true},
        {"C:*", WILD, false},
        {"C:\\FOO\\BA?", WILD, false},
        {"C:\\FOO.*", WILD, false},
        {"C:\\FOO\\BA?.TXT", WILD, false},
        {"  C:F?O", WILD, false},
        {"C:/FOO/B*", WILD, false},
        {"C:\\FO*\\BAR", NONE, true},
        {"C:\\A?B\\X", NONE, true},
        {"C:\\A?B/X", NONE, true},
        {"C:\\A?B\\", NONE, true},
        {"*", BOTH, false},
        {"A*B", BOTH, false},
        {"   ", DRIVE, false},
        {"C:\\MY DIR\\ ", NONE, true},
        {"C:\\VERYLONGDIRECTORYNAME\\ANOTHERLONGONE.EXTENSION", NONE, true},
        {"C:\\" + std::string(76, 'x'), NONE, true}, // 79 characters, the most a field holds
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE("answer [" + c.answer + "]");
        fake::reset();
        // A refused answer is followed by the question and a good answer.
        fake::set_input(c.answer + "\n" + kAccepted + "\n");
        char dir[DIR_SIZE];
        // The limit counts characters without the terminator, hence one less than the array.
        EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
        std::string expected = kQuestion + messages_text(c.messages);
        if (!c.accepted)
            expected += kQuestion;
        EXPECT_EQ(fake::output(), expected);
        // An accepted answer comes back unchanged, with the leading blanks that the drive rule
        // skipped still in it.
        EXPECT_EQ(std::string(dir), c.accepted ? c.answer : kAccepted);
    }
}

// An answer with a control character (an arrow key's escape bytes where no
// line editing takes them) is refused and asked again, with the byte and
// its place on standard error; a tab is a character.  The host is asked
// about each answer as typed, and its refusal is asked again too.
TEST_F(Console, ControlCharactersAndWhatTheHostRefusesAreAskedAgain) {
    const char kControl[] = "Directory name cannot include control characters.\n";
    const std::string kWhy = "kestra: the answer holds the control character ";
    const std::string kTail = ", as a terminal's keys give where no line editing takes them: "
                              "give the value without it\n";
    const struct {
        std::string answer;
        std::string messages;
        std::string errors;
    } cases[] = {
        {"C:\\NET\\PUMPX\x1b[S", kControl, kWhy + "0x1B at character 13" + kTail},
        {"C:\\A\x01", kControl, kWhy + "0x01 at character 5" + kTail},
        {"C:\\A\x7f", kControl, kWhy + "0x7F at character 5" + kTail},
        {"\x1b[A", std::string(kDrive) + kControl, kWhy + "0x1B at character 1" + kTail},
        {"C:\\A\tB", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("answer [" + c.answer + "]");
        fake::reset();
        fake::set_input(c.answer + "\n" + kAccepted + "\n");
        char dir[DIR_SIZE];
        EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
        const bool accepted = c.messages.empty();
        EXPECT_EQ(fake::output(), kQuestion + c.messages + (accepted ? "" : kQuestion));
        EXPECT_EQ(fake::errors(), c.errors);
        EXPECT_EQ(std::string(dir), accepted ? c.answer : kAccepted);
    }
    fake::reset();
    fake::set_input("C:\\X\n" + kAccepted + "\n");
    fake::fail_call("check_value", 1);
    char dir[DIR_SIZE];
    EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
    EXPECT_EQ(fake::output(), std::string(kQuestion) + kQuestion);
    EXPECT_EQ(fake::errors(), "kestra: fake check_value failed: typed C:\\X\n");
    EXPECT_EQ(std::string(dir), kAccepted);
    EXPECT_EQ(fake::calls_of("check_value").back().arg, "typed " + kAccepted);
}

struct LeaveCase {
    const char *name;
    std::string input;
    std::string output;
    unsigned char left; // PROMPT_EMPTY or PROMPT_ENDED
};

TEST_F(Console, PromptIsLeftByAnEmptyAnswerOrTheEndOfInput) {
    const unsigned char EMPTY = PROMPT_EMPTY, ENDED = PROMPT_ENDED;
    const LeaveCase cases[] = {
        {"empty line", "\nC:\\FOO\n", kQuestion, EMPTY},
        {"carriage returns only", "\r\r\nC:\\FOO\n", kQuestion, EMPTY},
        {"end of input", "", kQuestion, ENDED},
        {"Ctrl-Z first", std::string("\x1a") + "C:\\FOO\n", kQuestion, ENDED},
        {"refused, then end of input", "FOO", std::string(kQuestion) + kDrive + kQuestion, ENDED},
        {"refused, then empty line", "C:*\n\n", std::string(kQuestion) + kWild + kQuestion, EMPTY},
    };
    for (const LeaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::set_input(c.input);
        char dir[DIR_SIZE];
        std::strcpy(dir, "OLD");
        EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), c.left);
        EXPECT_STREQ(dir, "");
        EXPECT_EQ(fake::output(), c.output);
    }
}

TEST_F(Console, AnswerBeforeCtrlZIsAcceptedAndLaterQuestionsMeetTheEnd) {
    fake::set_input(std::string("C:\\FOO\x1a") + "BAR\nC:\\NEXT\n");
    char dir[DIR_SIZE];
    EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
    EXPECT_STREQ(dir, "C:\\FOO");
    EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), PROMPT_ENDED);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(fake::output(), std::string(kQuestion) + kQuestion);
}

TEST_F(Console, AnswerWithoutLineFeedAtTheEndIsAccepted) {
    fake::set_input("C:\\FOO");
    char dir[DIR_SIZE];
    EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
    EXPECT_STREQ(dir, "C:\\FOO");
}

// The answers have 80, 303 and 72 characters. The last fits the array but not the caller's limit
// of 71, so fitting the buffer is not enough. The row full of asterisks prints only the length
// message: an overlong answer is not judged by the wildcard rule.
TEST_F(Console, TooLongAnswerIsRefusedWholeAndAskedAgain) {
    const struct {
        const char *name;
        std::string answer;
        size_t max_length;
    } cases[] = {
        {"longer than the field", "C:\\" + std::string(77, 'x'), DIR_SIZE - 1},
        {"far longer, with wildcards", "C:\\" + std::string(300, '*'), DIR_SIZE - 1},
        {"over the caller's limit", "C:\\" + std::string(69, 'x'), 71},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::set_input(c.answer + "\n" + kAccepted + "\n");
        char dir[DIR_SIZE];
        EXPECT_EQ(prompt_directory("Dir", dir, c.max_length), 0);
        EXPECT_EQ(fake::output(), std::string(kQuestion) + kTooLong + kQuestion);
        EXPECT_EQ(std::string(dir), kAccepted);
    }
}

// A console line the code page could not hold is refused with the host's
// reason and asked again; nothing of it is kept, wherever it stood.
TEST_F(Console, InexactAnswerIsRefusedAndAskedAgain) {
    const char kInexact[] = "Answer holds a character the code page cannot hold.\n";
    const struct {
        const char *name;
        std::string input;
        // Zero-based position in the input of the character that could not be held, the "x" in
        // these rows: in "C:\AxB" it is 4.
        size_t inexact_at;
    } cases[] = {
        {"first", "xC:\\AB\n" + kAccepted + "\n", 0},
        {"inside", "C:\\AxB\n" + kAccepted + "\n", 4},
        {"last before the line feed", "C:\\ABx\n" + kAccepted + "\n", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::set_input_inexact(c.input, c.inexact_at);
        char dir[DIR_SIZE];
        EXPECT_EQ(prompt_directory("Dir", dir, DIR_SIZE - 1), 0);
        EXPECT_EQ(fake::output(), std::string(kQuestion) + kInexact + kQuestion);
        EXPECT_EQ(fake::errors(), "kestra: fake console line is inexact\n");
        EXPECT_EQ(std::string(dir), kAccepted);
    }
    // The same at the level of read_line: it has its own result code for this, and the "AB" read
    // before the bad character is not left in the buffer.
    fake::reset();
    fake::set_input_inexact("ABx\n", 2);
    char line[16];
    EXPECT_EQ(read_line(line, sizeof line), READ_INEXACT);
    EXPECT_EQ(std::string(line), "");
}

// The limit is inclusive: 71 characters pass here, and 72 are refused in the test of overlong
// answers.
TEST_F(Console, AnswerAtTheCallersLimitIsAccepted) {
    std::string answer = "C:\\" + std::string(68, 'x'); // 71 characters
    fake::set_input(answer + "\n");
    char dir[DIR_SIZE];
    EXPECT_EQ(prompt_directory("Dir", dir, 71), 0);
    EXPECT_EQ(std::string(dir), answer);
}

// A label used as a format string would have its percent signs read as conversions. Empty input
// leaves the prompt after one question, so the output is the label and its ending alone.
TEST_F(Console, LabelIsPrintedAsItIs) {
    fake::set_input("");
    char dir[DIR_SIZE];
    prompt_directory("100%s %d label", dir, DIR_SIZE - 1);
    EXPECT_EQ(fake::output(), "100%s %d label (<CR> to exit): ");
}

} // namespace
