// The Windows host's words of a command text (windows/cmd_words.cc),
// compiled natively: it is plain text work, so its rules are checked here
// by a table on every build; the Wine tests show the same texts read by
// cmd.exe and the C runtime as meant.
#include "env_table.h"
#include "host.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <vector>

// Names compare as Windows compares them: without regard to case.
bool env_name_equal(const char *entry, const char *name, size_t len) {
    return strncasecmp(entry, name, len) == 0;
}

// The code page's lead bytes as the system would give them: none, or code
// page 932's when a test says so.
static bool code_page_932 = false;
size_t host_char_bytes(const char *text) {
    if (text[0] == '\0')
        return 0;
    unsigned char c = (unsigned char)text[0];
    bool lead = code_page_932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
    return lead && text[1] != '\0' ? 2 : 1;
}

namespace {

struct Word {
    std::string text;
    int result;
    char bad;
};

// One word as host_add_word() writes it after the text so far.
Word add_word(const std::string &first, const std::string &second, int kind, size_t size = 1024,
              const std::string &before = "") {
    std::vector<char> text(size, '\0');
    before.copy(text.data(), size - 1);
    char bad = '\0';
    int result = host_add_word(text.data(), size, first.c_str(), second.c_str(), kind, &bad);
    return {text.data(), result, bad};
}

class CmdWords : public ::testing::Test {
  protected:
    void SetUp() override {
        env_table.clear();
        code_page_932 = false;
    }
    void TearDown() override {
        env_table.clear();
        code_page_932 = false;
    }
};

TEST_F(CmdWords, EachKindOfWordIsWrittenByItsRules) {
    const int path = HOST_WORD_PATH, arg = HOST_WORD_ARGUMENT, program = HOST_WORD_PROGRAM;
    struct Case {
        const char *first, *second;
        int kind;
        const char *text;
    } cases[] = {
        // Plain words stay as they are.
        {"S:\\PUMPS", "", arg, "S:\\PUMPS"},
        {"S:\\PUMPS", "", path, "S:\\PUMPS"},
        {"K:\\BIN\\TARVO", "", program, "K:\\BIN\\TARVO"},
        {"S:\\PUMPS", "\\*.DBD", path, "S:\\PUMPS\\*.DBD"},
        // An empty word is a pair of quotes.
        {"", "", arg, "\"\""},
        {"", "", path, "\"\""},
        // A blank or an operator puts the word in quotes; an argument's
        // backslashes before the closing quote are doubled, a path's not.
        {"S:\\MY PROJ\\", "", arg, "\"S:\\MY PROJ\\\\\""},
        {"S:\\MY PROJ\\", "", path, "\"S:\\MY PROJ\\\""},
        {"a\\\\", "", arg, "a\\\\"},
        {"a b\\\\", "", arg, "\"a b\\\\\\\\\""},
        {"T:\\PUMPS+VALVES", "", path, "\"T:\\PUMPS+VALVES\""},
        {"R&D;x=1", "", arg, "\"R&D;x=1\""},
        {"(x) [y] a|b<c>d", "", arg, "\"(x) [y] a|b<c>d\""},
        {"x^y", "", arg, "\"x^y\""},
        {"tab\there", "", arg, "\"tab\there\""},
        {"S:\\A B", "\\*.DBD", path, "\"S:\\A B\\*.DBD\""},
        // A slash in a path is a separator, in an argument a character.
        {"T:/FWD/X", "", path, "T:\\FWD\\X"},
        {"T:/FWD/X", "", arg, "T:/FWD/X"},
        // Each percent sign has a quote after it, the quotes in pairs.
        {"T:\\X%OS%Y", "", path, "\"T:\\X\"%\"OS\"%\"Y\""},
        {"%", "", arg, "\"\"%\"\""},
        {"50%", "", arg, "\"50\"%\"\""},
        {"K:\\A B\\%X", "", arg, "\"K:\\A B\\\\\"%\"X\""},
        {"!OS!", "", arg, "!OS!"},
        // The program's own path: one pair of quotes, backslashes and one
        // percent sign as they are.
        {"K:\\A B\\", "TARVO", program, "\"K:\\A B\\TARVO\""},
        {"K:\\50%OFF\\BIN\\", "TARVO", program, "\"K:\\50%OFF\\BIN\\TARVO\""},
    };
    for (const Case &c : cases) {
        Word w = add_word(c.first, c.second, c.kind);
        EXPECT_EQ(w.result, HOST_WORD_OK) << c.first << c.second;
        EXPECT_EQ(w.text, c.text) << c.first << c.second << " as kind " << c.kind;
    }
    // A word goes after the text there, unchanged.
    EXPECT_EQ(add_word("A B", "", arg, 1024, "copy ").text, "copy \"A B\"");
}

// Code page 932: many a double-byte character has 0x5C, a backslash's
// byte, as its second byte (表 is 0x95 0x5C, ソ 0x83 0x5C).  It is part of
// the character, never doubled before a closing quote nor counted as one.
TEST_F(CmdWords, ASecondByteOfADoubleByteCharacterIsNoBackslash) {
    code_page_932 = true;
    const int path = HOST_WORD_PATH, arg = HOST_WORD_ARGUMENT, program = HOST_WORD_PROGRAM;
    struct Case {
        const char *first, *second;
        int kind;
        const char *text;
    } cases[] = {
        // S:\My P\ポンプ表: the word is quoted for its blank, and ends in 表.
        {"S:\\My P\\\x83\x7C\x83\x93\x83\x76\x95\x5C", "", arg,
         "\"S:\\My P\\\x83\x7C\x83\x93\x83\x76\x95\x5C\""},
        {"S:\\My P\\\x95\x5C", "", path, "\"S:\\My P\\\x95\x5C\""},
        // A real backslash after the character is still doubled.
        {"S:\\A B\\\x95\x5C\\", "", arg, "\"S:\\A B\\\x95\x5C\\\\\""},
        // A trail byte 0x7C is no "|": the word needs no quotes.
        {"S:\\\x83\x7C", "", arg, "S:\\\x83\x7C"},
        {"K:\\A B\\\x95\x5C\\", "TARVO", program, "\"K:\\A B\\\x95\x5C\\TARVO\""},
    };
    for (const Case &c : cases) {
        Word w = add_word(c.first, c.second, c.kind);
        EXPECT_EQ(w.result, HOST_WORD_OK) << c.first << c.second;
        EXPECT_EQ(w.text, c.text) << c.first << c.second << " as kind " << c.kind;
    }
}

TEST_F(CmdWords, WhatCannotBePassedIsNamedAndLeftAsGiven) {
    struct Case {
        const char *value;
        char bad;
    } cases[] = {{"S:\\A\"B", '"'}, {"3\n00", '\n'}, {"T:\\A\rB", '\r'}, {"x\x1a", '\x1a'}};
    for (const Case &c : cases)
        for (int kind : {HOST_WORD_PATH, HOST_WORD_ARGUMENT, HOST_WORD_PROGRAM}) {
            Word w = add_word(c.value, "", kind);
            EXPECT_EQ(w.result, HOST_WORD_UNSAFE) << c.value;
            EXPECT_EQ(w.bad, c.bad) << c.value;
            EXPECT_EQ(w.text, c.value);
        }
    // Two percent signs in the program's path could enclose a name.
    Word two = add_word("K:\\P%X%Q\\", "TARVO", HOST_WORD_PROGRAM);
    EXPECT_EQ(two.result, HOST_WORD_UNSAFE);
    EXPECT_EQ(two.bad, '%');
    // So could one with a colon after it, in either part (%NAME:A=B% is a
    // substitution in NAME's value); the drive's colon before it is not.
    for (const auto &colon :
         {std::make_pair("K:\\T%OS:X\\", "TARVO"), std::make_pair("K:\\T%OS\\", "A:B")}) {
        Word w = add_word(colon.first, colon.second, HOST_WORD_PROGRAM);
        EXPECT_EQ(w.result, HOST_WORD_UNSAFE) << colon.first << colon.second;
        EXPECT_EQ(w.bad, '%') << colon.first << colon.second;
    }
    // So could any percent sign once an entry's name holds a quote.
    EXPECT_EQ(add_word("50%", "", HOST_WORD_ARGUMENT).result, HOST_WORD_OK);
    env_table.push_back("\"Q=1");
    Word quoted = add_word("50%", "", HOST_WORD_ARGUMENT);
    EXPECT_EQ(quoted.result, HOST_WORD_UNSAFE);
    EXPECT_EQ(quoted.bad, '%');
    EXPECT_EQ(add_word("no percent", "", HOST_WORD_ARGUMENT).result, HOST_WORD_OK);
}

TEST_F(CmdWords, ATextTooLongKeepsWhatFitAndCountsOverTheRest) {
    Word cut = add_word("S:\\MY PROJ", "", HOST_WORD_ARGUMENT, 6);
    EXPECT_EQ(cut.result, HOST_WORD_TOO_LONG);
    EXPECT_EQ(cut.text, "\"S:\\M");
    EXPECT_EQ(add_word("S:\\A\"B", "", HOST_WORD_ARGUMENT, 4).result, HOST_WORD_TOO_LONG);
    Word exact = add_word("ABCDE", "", HOST_WORD_ARGUMENT, 6);
    EXPECT_EQ(exact.result, HOST_WORD_OK);
    EXPECT_EQ(exact.text, "ABCDE");
    EXPECT_EQ(add_word("ABCDEF", "", HOST_WORD_ARGUMENT, 6).result, HOST_WORD_TOO_LONG);
}

} // namespace
