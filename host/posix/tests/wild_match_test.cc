// The wildcard matcher against a plain table-filling matcher, and on
// patterns with many stars, which a backtracking matcher takes
// exponential time over.
#include "dospath.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether name matches pattern as a whole: match[i][j] tells whether the
// first i pattern characters match the first j name characters.
bool table_match(const std::string &p, const std::string &n) {
    std::vector<std::vector<bool>> match(p.size() + 1, std::vector<bool>(n.size() + 1, false));
    match[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i) {
        for (size_t j = 0; j <= n.size(); ++j) {
            if (p[i - 1] == '*')
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else if (j > 0 && (p[i - 1] == '?' || lower(p[i - 1]) == lower(n[j - 1])))
                match[i][j] = match[i - 1][j - 1];
        }
    }
    return match[p.size()][n.size()];
}

// The long-name rules over table_match: a pattern ending in ".*" also
// matches a name without a dot.
bool reference_match(const std::string &p, const std::string &n) {
    if (table_match(p, n))
        return true;
    bool dot_star = p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0;
    return dot_star && n.find('.') == std::string::npos &&
           table_match(p.substr(0, p.size() - 2), n);
}

std::string random_text(std::mt19937 &gen, const char *alphabet, size_t max_len) {
    std::uniform_int_distribution<size_t> len(0, max_len);
    std::uniform_int_distribution<size_t> pick(0, std::char_traits<char>::length(alphabet) - 1);
    std::string text(len(gen), ' ');
    for (char &c : text)
        c = alphabet[pick(gen)];
    return text;
}

TEST(WildMatchReference, AgreesOnRandomPatterns) {
    std::mt19937 gen(12345);
    for (int i = 0; i < 100000; ++i) {
        std::string pattern = random_text(gen, "aAb.*?", 7);
        std::string name = random_text(gen, "aAbB.", 7);
        ASSERT_EQ(dos::wild_match(pattern.c_str(), name.c_str()), reference_match(pattern, name))
            << "pattern '" << pattern << "' name '" << name << "'";
    }
}

// Each case would take a backtracking matcher far beyond the test's time
// limit; the linear matcher answers at once.
TEST(WildMatchReference, ManyStarsOnLongNames) {
    const std::string as(200, 'a');
    struct Case {
        std::string pattern, name;
        bool match;
    } cases[] = {
        {"*a*a*a*a*a*a*a*b", as, false},
        {"*a*a*a*a*a*a*a*b", as + "B", true},
        {"*A*A*A*A*A*A*A*A*A*A*A*A?", as, true},
        {"*a*a*a*a*a*a*a*a*a*a*a*.*", as, true},
        {"*a*a*a*a*a*a*a*a*a*a*a*.*b", as + ".", false},
        {"*?*?*?*?*?*?*?*?*?*?*?*c", as + "." + as, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dos::wild_match(c.pattern.c_str(), c.name.c_str()), c.match) << c.pattern;
        EXPECT_EQ(reference_match(c.pattern, c.name), c.match) << c.pattern;
    }
}

} // namespace
