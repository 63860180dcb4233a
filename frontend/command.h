// Forming command texts word by word, so that every value reaches the
// command interpreter, and the program it starts, as one word.
//
// A word that holds a blank, a tab or one of & | < > ^ ( ) , ; = goes in
// double quotes, and an empty word is given as "".  A word that holds a
// double quote cannot be passed safely: it is written unchanged, so that a
// message can show it, and the text counts as one that cannot be run.
// Words without such characters leave the texts exactly as a plain
// printf of the same format would give them.
#ifndef KESTRA_COMMAND_H
#define KESTRA_COMMAND_H

#include <stddef.h>

// Results of the functions below.
#define COMMAND_OK 0
#define COMMAND_UNSAFE 1   // a word holds a double quote
#define COMMAND_TOO_LONG 2 // the text did not fit its buffer; it holds what fit

// Appends piece to text (a field of size bytes) unchanged.
unsigned char command_add_text(char *text, size_t size, const char *piece);

// Appends the word made of first followed directly by second, quoted as
// the rules above say.
unsigned char command_add_word(char *text, size_t size, const char *first, const char *second);

// Forms text from a format whose only conversion is "%s", taking the
// values in order.  Each run of non-blank characters of the format that
// holds a "%s" is one word and is quoted as a whole; literal words and the
// blanks and line feed between them are copied unchanged.
unsigned char command_format(char *text, size_t size, const char *format, const char *const *values,
                             size_t count);

#endif
