// The wildcard rule of a DOS listing, on its own: plain text work, shared
// by the POSIX host's listings, kestra-cmd and the fake host of the unit
// tests, so that all of them match names alike.
#ifndef KESTRA_WILD_MATCH_H
#define KESTRA_WILD_MATCH_H

namespace dos {

// Whether name matches a wildcard pattern under the long-name rules: "*"
// any run (none included), "?" exactly one character, without regard to
// case; a pattern ending in ".*" also matches a name without a dot.
bool wild_match(const char *pattern, const char *name);

} // namespace dos

#endif
