// Words of a command text for a DOS-style interpreter that takes double
// quotes as its only grouping and has no escape: the POSIX host's own
// interpreter reads them so, and the fake host follows it.
#include "host.h"

#include <string.h>

#define NEEDS_QUOTES 1
#define HOLDS_QUOTE 2

// What the bytes of s ask of the word that holds them.
static unsigned char word_flags(const char *s) {
    unsigned char flags = 0;
    for (; *s != '\0'; s++) {
        if (*s == '"')
            flags |= HOLDS_QUOTE;
        else if (*s == ' ' || *s == '\t' || strchr("&|<>^(),;=", *s) != NULL)
            flags |= NEEDS_QUOTES;
    }
    return flags;
}

// Appends piece to text, as much as fits beside its terminating zero.
static int add_piece(char *text, size_t size, const char *piece) {
    size_t used = strlen(text);
    size_t room = size - 1 - used;
    size_t n = strlen(piece);
    size_t take = n < room ? n : room;
    memcpy(text + used, piece, take);
    text[used + take] = '\0';
    return take == n ? HOST_WORD_OK : HOST_WORD_TOO_LONG;
}

int host_add_word(char *text, size_t size, const char *first, const char *second, int kind,
                  char *bad) {
    (void)kind; // copy paths and program arguments are read alike
    unsigned char flags = word_flags(first) | word_flags(second);
    int quoted = (flags & NEEDS_QUOTES) != 0 || (first[0] == '\0' && second[0] == '\0');
    int result = HOST_WORD_OK;
    if (flags & HOLDS_QUOTE) {
        result = HOST_WORD_UNSAFE;
        if (bad != NULL)
            *bad = '"';
    }
    int fit = HOST_WORD_OK;
    if (quoted)
        fit |= add_piece(text, size, "\"");
    fit |= add_piece(text, size, first);
    fit |= add_piece(text, size, second);
    if (quoted)
        fit |= add_piece(text, size, "\"");
    return fit != HOST_WORD_OK ? HOST_WORD_TOO_LONG : result;
}
