// The names that a destination template gives the copies.
#include "name_template.h"

#include <gtest/gtest.h>

namespace {

struct TemplateCase {
    const char *tmpl;
    const char *source;
    const char *name; // nullptr when the template gives no name
};

TEST(NameTemplate, GivesTheDosNames) {
    // A source splits at its last dot, so "*.BAK" on "a.b.DBD" gives "a.b.BAK". Within a part, a
    // literal or ? uses up one source character: "X?Z" on "ABCD" puts X for A, keeps B, puts Z for
    // C and drops D. A ? past the source's end adds nothing, so "A?" on "B" gives "A". The nullptr
    // rows leave nothing before the dot.
    const TemplateCase cases[] = {
        {"*.BAK", "A.DBD", "A.BAK"},
        {"*.*", "A.DBD", "A.DBD"},
        {"*.*", "README", "README"},
        {"*.*", "a.b.DBD", "a.b.DBD"},
        {"*.BAK", "a.b.DBD", "a.b.BAK"},
        {"*.BAK", "README", "README.BAK"},
        {"*", "a.b.DBD", "a.b.DBD"},
        {"*.", "A.DBD", "A"},
        {"?U?.*", "WDN.DBD", "WUN.DBD"},
        {"NUV*.D?X", "WDN.DBD", "NUV.DBX"},
        {"X*.BAK", "WDN.DBD", "XDN.BAK"}, // a literal takes its place, the * the rest
        {"AB*.D*", "WDN.DBD", "ABN.DBD"},
        {"X?Z.DBD", "ABCD.DBD", "XBZ.DBD"},
        {"????????.???", "A.DB", "A.DB"},
        {"??", "WDN.DBD", "WD"},
        {"A?", "B", "A"},
        {"*.B?K", "A.DBD", "A.BBK"},
        {"*.?", "A", "A"},
        {".*", "A.DBD", nullptr},
        {"?.*", ".DBD", nullptr},
        {"?", "", nullptr},
        {".?", "A.", nullptr},
        {"*", ".", nullptr},
    };
    for (const TemplateCase &c : cases) {
        ASSERT_TRUE(dos::is_template(c.tmpl)) << c.tmpl;
        ASSERT_TRUE(dos::template_is_valid(c.tmpl)) << c.tmpl;
        std::string name = "unchanged";
        bool gives = dos::apply_template(c.tmpl, c.source, &name);
        EXPECT_EQ(gives, c.name != nullptr) << c.tmpl << " on " << c.source << " gives " << name;
        // Both are tested because EXPECT_EQ goes on after a mismatch, and a null c.name must not
        // be compared with a std::string.
        if (gives && c.name != nullptr) {
            EXPECT_EQ(name, c.name) << c.tmpl << " on " << c.source;
            EXPECT_EQ(name.find_first_of("*?"), std::string::npos) << name;
        }
    }
}

TEST(NameTemplate, AStarMustEndItsPart) {
    // In "**.DBD" it is the second star that follows the first within its part.
    for (const char *tmpl : {"*X.DBD", "A.*X", "**.DBD", "a*b", "*.D*D"})
        EXPECT_FALSE(dos::template_is_valid(tmpl)) << tmpl;
    // In "a.b*.*" the last dot parts the name, so the first star ends "a.b*".
    for (const char *tmpl : {"*", "*.*", "AB*.C*", "?*.?*", "a.b*.*"})
        EXPECT_TRUE(dos::template_is_valid(tmpl)) << tmpl;
    EXPECT_FALSE(dos::is_template("A.DBD"));
}

} // namespace
