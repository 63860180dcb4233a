// Command texts formed word by word, each value one word for the interpreter.
#include "command.h"

#include "run_state.h"

#include <string.h>

// Combines two results: a text too long counts over an unsafe word.
static unsigned char worse(unsigned char a, unsigned char b) {
    return a > b ? a : b;
}

unsigned char command_add_text(char *text, size_t size, const char *piece) {
    size_t used = strlen(text);
    size_t room = size - 1 - used;
    size_t n = strlen(piece);
    size_t take = n < room ? n : room;
    memcpy(text + used, piece, take);
    text[used + take] = '\0';
    return take == n ? COMMAND_OK : COMMAND_TOO_LONG;
}

unsigned char command_add_word(char *text, size_t size, const char *first, const char *second,
                               int kind, char *bad) {
    char found = '\0';
    int result = host_add_word(text, size, first, second, kind, &found);
    if (result == COMMAND_UNSAFE && bad != NULL && *bad == '\0')
        *bad = found;
    return (unsigned char)result;
}

// Whether the format holds "%s" at position i.
static int is_conversion(const char *format, size_t i) {
    return format[i] == '%' && format[i + 1] == 's';
}

// Whether c ends a word of a format.
static int ends_word(char c) {
    return c == ' ' || c == '\n' || c == '\0';
}

// Expands the format word at [start, end) into word (size bytes), its
// conversions filled from *next on, which it advances.  Returns whether it
// held a conversion; *result records a word that did not fit.
static int expand_word(char *word, size_t size, const char *format, size_t start, size_t end,
                       const char *const *values, size_t count, size_t *next,
                       unsigned char *result) {
    int converts = 0;
    word[0] = '\0';
    for (size_t i = start; i < end; i++) {
        char piece[2] = {format[i], '\0'};
        const char *add = piece;
        if (is_conversion(format, i)) {
            add = *next < count ? values[*next] : "";
            ++*next;
            converts = 1;
            i++;
        }
        *result = worse(*result, command_add_text(word, size, add));
    }
    return converts;
}

unsigned char command_format(char *text, size_t size, const char *format, const char *const *values,
                             size_t count, char *bad) {
    unsigned char result = COMMAND_OK;
    char word[COMMAND_SIZE];
    size_t next = 0;
    size_t i = 0;
    text[0] = '\0';
    while (format[i] != '\0') {
        size_t end = i;
        while (!ends_word(format[end]))
            end++;
        if (end == i) {
            char piece[2] = {format[i], '\0'};
            result = worse(result, command_add_text(text, size, piece));
            i++;
            continue;
        }
        if (expand_word(word, sizeof word, format, i, end, values, count, &next, &result)) {
            // The first word names the program to start, the others its arguments.
            int kind = text[0] == '\0' ? HOST_WORD_PROGRAM : HOST_WORD_ARGUMENT;
            result = worse(result, command_add_word(text, size, word, "", kind, bad));
        } else
            result = worse(result, command_add_text(text, size, word));
        i = end;
    }
    return result;
}
