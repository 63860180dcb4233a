// Command texts formed word by word, each value one word for the interpreter.
#include "command.h"

#include <string.h>

#define NEEDS_QUOTES 1
#define HOLDS_QUOTE 2

// What the n bytes at s ask of the word that holds them.
static unsigned char word_flags(const char *s, size_t n) {
    unsigned char flags = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '"')
            flags |= HOLDS_QUOTE;
        else if (s[i] == ' ' || s[i] == '\t' || strchr("&|<>^(),;=", s[i]) != NULL)
            flags |= NEEDS_QUOTES;
    }
    return flags;
}

// Appends n bytes at s to text, as many as fit beside its terminating zero.
static unsigned char add_bytes(char *text, size_t size, const char *s, size_t n) {
    size_t used = strlen(text);
    size_t room = size - 1 - used;
    size_t take = n < room ? n : room;
    memcpy(text + used, s, take);
    text[used + take] = '\0';
    return take == n ? COMMAND_OK : COMMAND_TOO_LONG;
}

// Combines two results: a text too long counts over an unsafe word.
static unsigned char worse(unsigned char a, unsigned char b) {
    return a > b ? a : b;
}

// The result a word with these flags and this length gives, and its quote.
static unsigned char open_word(char *text, size_t size, unsigned char flags, size_t length,
                               unsigned char *quoted) {
    *quoted = (flags & NEEDS_QUOTES) != 0 || length == 0;
    unsigned char result = (flags & HOLDS_QUOTE) != 0 ? COMMAND_UNSAFE : COMMAND_OK;
    if (*quoted)
        result = worse(result, add_bytes(text, size, "\"", 1));
    return result;
}

unsigned char command_add_text(char *text, size_t size, const char *piece) {
    return add_bytes(text, size, piece, strlen(piece));
}

unsigned char command_add_word(char *text, size_t size, const char *first, const char *second) {
    size_t n1 = strlen(first);
    size_t n2 = strlen(second);
    unsigned char quoted;
    unsigned char flags = word_flags(first, n1) | word_flags(second, n2);
    unsigned char result = open_word(text, size, flags, n1 + n2, &quoted);
    result = worse(result, add_bytes(text, size, first, n1));
    result = worse(result, add_bytes(text, size, second, n2));
    if (quoted)
        result = worse(result, add_bytes(text, size, "\"", 1));
    return result;
}

// Whether the format holds "%s" at position i.
static int is_conversion(const char *format, size_t i) {
    return format[i] == '%' && format[i + 1] == 's';
}

// Whether c ends a word of a format.
static int is_separator(char c) {
    return c == ' ' || c == '\n' || c == '\0';
}

// The value of the next conversion, or the empty text when there is none.
static const char *value_at(const char *const *values, size_t count, size_t next) {
    return next < count ? values[next] : "";
}

// Looks over the format word at [start, end) with its values from next on:
// its flags, its length once expanded, and whether it holds a conversion.
static int look_over_word(const char *format, size_t start, size_t end, const char *const *values,
                          size_t count, size_t next, unsigned char *flags, size_t *length) {
    int converts = 0;
    *flags = 0;
    *length = 0;
    for (size_t i = start; i < end; i++) {
        const char *piece = format + i;
        size_t n = 1;
        if (is_conversion(format, i)) {
            piece = value_at(values, count, next++);
            n = strlen(piece);
            converts = 1;
            i++;
        }
        *flags |= word_flags(piece, n);
        *length += n;
    }
    return converts;
}

// Writes the format word at [start, end), its conversions filled from
// *next on, which it advances.
static unsigned char write_word(char *text, size_t size, const char *format, size_t start,
                                size_t end, const char *const *values, size_t count, size_t *next) {
    unsigned char result = COMMAND_OK;
    for (size_t i = start; i < end; i++) {
        if (is_conversion(format, i)) {
            result = worse(result, command_add_text(text, size, value_at(values, count, *next)));
            ++*next;
            i++;
        } else {
            result = worse(result, add_bytes(text, size, format + i, 1));
        }
    }
    return result;
}

// Writes one word of the format, quoted when it holds a conversion and
// its expansion asks for quotes.
static unsigned char format_word(char *text, size_t size, const char *format, size_t start,
                                 size_t end, const char *const *values, size_t count,
                                 size_t *next) {
    unsigned char flags;
    size_t length;
    unsigned char quoted = 0;
    unsigned char result = COMMAND_OK;
    if (look_over_word(format, start, end, values, count, *next, &flags, &length))
        result = open_word(text, size, flags, length, &quoted);
    result = worse(result, write_word(text, size, format, start, end, values, count, next));
    if (quoted)
        result = worse(result, add_bytes(text, size, "\"", 1));
    return result;
}

unsigned char command_format(char *text, size_t size, const char *format, const char *const *values,
                             size_t count) {
    unsigned char result = COMMAND_OK;
    size_t next = 0;
    size_t i = 0;
    text[0] = '\0';
    while (format[i] != '\0') {
        if (is_separator(format[i])) {
            result = worse(result, add_bytes(text, size, format + i, 1));
            i++;
            continue;
        }
        size_t end = i;
        while (!is_separator(format[end]))
            end++;
        result = worse(result, format_word(text, size, format, i, end, values, count, &next));
        i = end;
    }
    return result;
}
