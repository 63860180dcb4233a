// The wildcard rule of a DOS listing (see wild_match.h).
#include "wild_match.h"

#include <string.h>

#include <string>

namespace dos {
namespace {

// ASCII lower case, independent of the locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Matches a whole name against a pattern without regard to case.  On a
// mismatch the last '*' takes one more character and the match resumes
// after it; earlier stars never need another try, so the work is at most
// pattern length times name length, however many stars there are.
bool wild_match_at(const char *p, const char *n) {
    const char *star = nullptr;   // the pattern just after the last '*'
    const char *resume = nullptr; // where that star's run ends for now
    while (*n != '\0') {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p != '\0' && (*p == '?' || lower(*p) == lower(*n))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

} // namespace

bool wild_match(const char *pattern, const char *name) {
    if (wild_match_at(pattern, name))
        return true;
    size_t len = strlen(pattern);
    if (len >= 2 && strcmp(pattern + len - 2, ".*") == 0 && strchr(name, '.') == nullptr)
        return wild_match_at(std::string(pattern, len - 2).c_str(), name);
    return false;
}

} // namespace dos
