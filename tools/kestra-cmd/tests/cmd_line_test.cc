// The splitting of command texts into words and redirections.
#include "cmd_line.h"

#include <gtest/gtest.h>

namespace {

using cmd::CommandLine;
using cmd::Redirection;

// A redirection written compactly: kind character ('<', '>' or 'a') and file.
struct Redir {
    char kind;
    const char *file;
};

// One text that must parse, with the exact words and redirections it must give, in order. The name
// ends up in the test's own name, so GoogleTest needs it unique and made of letters, digits and
// underscores.
struct SplitCase {
    const char *name;
    const char *text;
    std::vector<std::string> words;
    std::vector<Redir> redirections;
};

// Shows a case by its text in test names and failures.
void PrintTo(const SplitCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

// Whatever is neither input nor output comes out as 'a', so a further kind would pass for an
// append here.
char kind_char(Redirection::Kind kind) {
    return kind == Redirection::input ? '<' : kind == Redirection::output ? '>' : 'a';
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesWordsAndRedirections) {
    const SplitCase &c = GetParam();
    CommandLine line;
    std::string error;
    ASSERT_TRUE(cmd::parse_command_line(c.text, &line, &error)) << error;
    EXPECT_EQ(line.words, c.words);
    // This must stop the test on a mismatch, because the loop indexes the parsed list by the
    // expected count.
    ASSERT_EQ(line.redirections.size(), c.redirections.size());
    for (size_t i = 0; i < c.redirections.size(); ++i) {
        EXPECT_EQ(kind_char(line.redirections[i].kind), c.redirections[i].kind) << i;
        EXPECT_EQ(line.redirections[i].file, c.redirections[i].file) << i;
    }
}

// Quotes group characters without ending a word: a"b c"d gives the one word ab cd, and "" alone
// gives an empty word. An operator needs no blanks round it, so p>o x gives the words p and x and
// sends output to o, while a quoted operator stays a plain word.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTest,
    ::testing::Values(
        SplitCase{"CopyCommand",
                  "copy E:\\A\\*.DBD D:\\N\\db_type > nul",
                  {"copy", "E:\\A\\*.DBD", "D:\\N\\db_type"},
                  {{'>', "nul"}}},
        SplitCase{"BlanksAndTabs", "  a\t\tb  ", {"a", "b"}, {}}, SplitCase{"Empty", "", {}, {}},
        SplitCase{"QuotedPaths",
                  "\"C:\\Program Files\\K\\TARVO\" -p \"D:\\R&D\\NET\"",
                  {"C:\\Program Files\\K\\TARVO", "-p", "D:\\R&D\\NET"},
                  {}},
        SplitCase{"QuotesInsideWords", "a\"b c\"d \"\" e", {"ab cd", "", "e"}, {}},
        SplitCase{"QuotedOperators", "echo \"> x\" \">>\"", {"echo", "> x", ">>"}, {}},
        SplitCase{"AllRedirections",
                  "p >out.txt <in.txt >>log",
                  {"p"},
                  {{'>', "out.txt"}, {'<', "in.txt"}, {'a', "log"}}},
        SplitCase{"AttachedRedirection", "p>o x", {"p", "x"}, {{'>', "o"}}},
        SplitCase{"QuotedFileName", "p > \"a b\"", {"p"}, {{'>', "a b"}}},
        SplitCase{"NoOtherSpecials", "x %PATH% a&b|c^d", {"x", "%PATH%", "a&b|c^d"}, {}},
        SplitCase{"UnclosedQuote", "p \"open quote", {"p", "open quote"}, {}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// An operator must be followed by a file name, and another operator does not count as one: in "p >
// > x" the second > stands where the name should be.
TEST(SplitErrors, RedirectionWithoutFileIsRefused) {
    for (const char *text : {"p >", "p > ", "p < ", "p >> ", "p > > x", "p >>> x", "p <>x"}) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(cmd::parse_command_line(text, &line, &error)) << text;
        EXPECT_EQ(error, "The syntax of the command is incorrect.") << text;
    }
}

// Either order of the two characters is dropped at the end, but a blank before them stays, and so
// does a line feed inside the text.
TEST(LineEnd, FinalLineFeedAndCarriageReturnAreDropped) {
    EXPECT_EQ(cmd::strip_line_end("copy a b\n\r"), "copy a b");
    EXPECT_EQ(cmd::strip_line_end("copy a b \n"), "copy a b ");
    EXPECT_EQ(cmd::strip_line_end("copy a b\r\n"), "copy a b");
    EXPECT_EQ(cmd::strip_line_end("a\nb"), "a\nb");
}

TEST(NullDevice, SpellingsOfNul) {
    for (const char *name : {"nul", "NUL", "Nul:", "C:NUL", "c:\\nul", "D:\\DIR\\NUL", "/x/nul:"})
        EXPECT_TRUE(cmd::is_null_device(name)) << name;
    // An extension, a longer name, or NUL as a directory rather than the last part makes an
    // ordinary path.
    for (const char *name : {"null", "nul.txt", "anul", "C:", "", "nul\\x", "C:\\NUL\\"})
        EXPECT_FALSE(cmd::is_null_device(name)) << name;
}

} // namespace
