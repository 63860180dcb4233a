// The progress line's text from a report: what a narrow terminal and odd
// bytes in a record make of it.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLine, AReportIsOneLineThatNeverWraps) {
    struct Case {
        const char *record;
        int columns;
        const char *line;
    };
    const Case cases[] = {
        {"12 2001 F:\\T\\db_type", 120, "Copying into F:\\T\\db_type: 12 of 2001 files"},
        // Cut to one column less than the terminal has, so that the cursor
        // never goes to the next line.
        {"12 2001 F:\\T\\db_type", 21, "Copying into F:\\T\\db"},
        {"12 2001 F:\\T\\db_type", 1, ""},
        // A UTF-8 character is cut whole or not at all; the cut counts
        // bytes, never more than the columns they take.
        {"1 2 F:\\\xc3\xa9t\xc3\xa9", 18, "Copying into F:\\"},
        {"1 2 F:\\\xc3\xa9t\xc3\xa9", 19, "Copying into F:\\\xc3\xa9"},
        // No control character of a destination reaches the terminal.
        {"1 2 F:\\A\x1b[2J\rB\x7f", 120, "Copying into F:\\A[2JB: 1 of 2 files"},
        // What is no report shows nothing.
        {"end", 120, ""},
        {"x 2 F:\\A", 120, ""},
        {"1 -2 F:\\A", 120, ""},
        {"12", 120, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(progress::line_of(c.record, c.columns), c.line) << c.record << " " << c.columns;
}

} // namespace
