// Command words: quoting, refusal of double quotes, and plain texts unchanged.
#include "command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// first and second are the two parts that become one word, as a directory and a pattern do in a
// copy. expected is the whole command text, with the "copy " that add_word starts from.
struct WordCase {
    const char *first;
    const char *second;
    const char *expected;
    unsigned char result;
};

std::string add_word(const char *first, const char *second, unsigned char *result) {
    // Starting from a text shows that the word is appended to it. The cases must stay under 64
    // characters, or they would be cut and report COMMAND_TOO_LONG.
    char text[64] = "copy ";
    char bad = '\0';
    *result = command_add_word(text, sizeof text, first, second, HOST_WORD_PATH, &bad);
    // The offending character is of interest only after a refusal, where the message to the user
    // names it.
    if (*result == COMMAND_UNSAFE) {
        EXPECT_EQ(bad, '"');
    }
    return text;
}

TEST(CommandWord, QuotesWhatTheInterpreterWouldSplitOrInterpret) {
    // The quotes go around the joined word, even when the character that needs them is in the
    // second part. An empty word becomes "" so that it still counts as an argument. A percent sign
    // brings no quotes, and neither does a double quote: it is refused, yet the text is still
    // formed so that it can be shown.
    const WordCase cases[] = {
        {"E:\\TOOLS\\", "*.DBD", "copy E:\\TOOLS\\*.DBD", COMMAND_OK},
        {"C:\\Program Files\\", "*.DBD", "copy \"C:\\Program Files\\*.DBD\"", COMMAND_OK},
        {"C:\\A\tB", "", "copy \"C:\\A\tB\"", COMMAND_OK},
        {"D:\\R&D", "", "copy \"D:\\R&D\"", COMMAND_OK},
        {"D:\\A|B", "", "copy \"D:\\A|B\"", COMMAND_OK},
        {"D:\\A<B", "", "copy \"D:\\A<B\"", COMMAND_OK},
        {"D:\\A>B", "", "copy \"D:\\A>B\"", COMMAND_OK},
        {"D:\\A^B", "", "copy \"D:\\A^B\"", COMMAND_OK},
        {"D:\\A(1)", "", "copy \"D:\\A(1)\"", COMMAND_OK},
        {"D:\\A,B", "", "copy \"D:\\A,B\"", COMMAND_OK},
        {"D:\\A;B", "", "copy \"D:\\A;B\"", COMMAND_OK},
        {"D:\\A=B", "", "copy \"D:\\A=B\"", COMMAND_OK},
        {"D:\\NET", "\\WDN;1.DBD", "copy \"D:\\NET\\WDN;1.DBD\"", COMMAND_OK},
        {"", "", "copy \"\"", COMMAND_OK},
        {"D:\\100%", "", "copy D:\\100%", COMMAND_OK},
        {"D:\\A\"B", "", "copy D:\\A\"B", COMMAND_UNSAFE},
        {"D:\\A B", "\"", "copy \"D:\\A B\"\"", COMMAND_UNSAFE},
    };
    for (const WordCase &c : cases) {
        unsigned char result;
        std::string text = add_word(c.first, c.second, &result);
        EXPECT_EQ(text, c.expected) << c.first << c.second;
        EXPECT_EQ(result, c.result) << c.first << c.second;
    }
}

TEST(CommandWord, NeverWritesPastItsBuffer) {
    char text[12] = "copy ZZZZZZ";
    // Ends the string after "copy " but leaves Z in the bytes behind it, which later reveal a
    // write beyond the size given.
    text[5] = '\0';
    // Of 8 bytes, "copy " takes 5 and the null 1, so two letters fit. No place for the bad
    // character is given, which must be accepted.
    EXPECT_EQ(command_add_word(text, 8, "ABCDEFGH", "", HOST_WORD_PATH, nullptr), COMMAND_TOO_LONG);
    EXPECT_STREQ(text, "copy AB");
    EXPECT_EQ(text[8], 'Z'); // untouched beyond the 8 bytes given
    // A full buffer stays as it is, and the addition is still reported as too long.
    EXPECT_EQ(command_add_text(text, 8, "X"), COMMAND_TOO_LONG);
    EXPECT_STREQ(text, "copy AB");
}

TEST(CommandFormat, PlainValuesGiveThePrintfText) {
    // These have the shape of the converter's two commands. snprintf supplies the expected text,
    // so values without special characters must come out exactly as plain formatting gives them.
    const char *formats[] = {"%sTARVO -p %s %s %s\n", "%sTARVO -l %s %s %s\n"};
    const char *values[4] = {"D:\\MIGRATE\\", "E:\\PROJECTS\\PUMPS", "300",
                             "F:\\NETWORK\\PUMPS\\db_type"};
    for (const char *format : formats) {
        char expected[200];
        std::snprintf(expected, sizeof expected, format, values[0], values[1], values[2],
                      values[3]);
        char text[200];
        char bad = '\0';
        EXPECT_EQ(command_format(text, sizeof text, format, values, 4, &bad), COMMAND_OK);
        EXPECT_STREQ(text, expected);
    }
}

TEST(CommandFormat, QuotesEachValueWordOnItsOwn) {
    // The first value and the TARVO that follows it in the format form one word, so one pair of
    // quotes encloses both. The empty third value must stay as "", or the last one would move into
    // its place.
    const char *values[4] = {"C:\\Program Files\\KESTRA\\", "E:\\MY PROJ", "", "F:\\R&D\\db_inst"};
    char text[200];
    char bad = '\0';
    EXPECT_EQ(command_format(text, sizeof text, "%sTARVO -l %s %s %s\n", values, 4, &bad),
              COMMAND_OK);
    EXPECT_STREQ(text, "\"C:\\Program Files\\KESTRA\\TARVO\" -l \"E:\\MY PROJ\" \"\" "
                       "\"F:\\R&D\\db_inst\"\n");
}

TEST(CommandFormat, RefusesADoubleQuoteAndShowsItUnchanged) {
    const char *values[4] = {"D:\\M\\", "E:\\A\"B", "300", "F:\\N\\db_type"};
    char text[200];
    char bad = '\0';
    EXPECT_EQ(command_format(text, sizeof text, "%sTARVO -p %s %s %s\n", values, 4, &bad),
              COMMAND_UNSAFE);
    // The words after the refused one are still written, so a message can show the command whole.
    EXPECT_STREQ(text, "D:\\M\\TARVO -p E:\\A\"B 300 F:\\N\\db_type\n");
    EXPECT_EQ(bad, '"');
}

TEST(CommandFormat, TooLongKeepsWhatFits) {
    const char *values[1] = {"ABCDEFGHIJ"};
    // Nine bytes hold eight characters and the null: "x " and the first six letters. The line feed
    // finds no room and is dropped.
    char text[9];
    char bad = '\0';
    EXPECT_EQ(command_format(text, sizeof text, "x %s\n", values, 1, &bad), COMMAND_TOO_LONG);
    EXPECT_STREQ(text, "x ABCDEF");
}

} // namespace
