// Forming command texts word by word, so that every value reaches the
// command interpreter, and the program it starts, as one word.
//
// How a word is written into a command text is the host's to say
// (host_add_word in host.h): on the POSIX host a word that holds a blank,
// a tab or one of & | < > ^ ( ) , ; = goes in double quotes, an empty word
// is given as "", and a double quote cannot be passed.  A word that cannot
// be passed is written unchanged, so that a message can show it, and the
// text counts as one that cannot be run.  Plain words leave the texts
// exactly as a plain printf of the same format would give them.
#ifndef KESTRA_COMMAND_H
#define KESTRA_COMMAND_H

#include "host.h"

#include <stddef.h>

// Results of the functions below; a text too long counts over an unsafe
// word.
#define COMMAND_OK HOST_WORD_OK
#define COMMAND_UNSAFE HOST_WORD_UNSAFE     // a word holds what the host cannot pass
#define COMMAND_TOO_LONG HOST_WORD_TOO_LONG // the text did not fit; it holds what fit

// Appends piece to text (a field of size bytes) unchanged.
unsigned char command_add_text(char *text, size_t size, const char *piece);

// Appends the word made of first followed directly by second, of the given
// kind (HOST_WORD_PATH, HOST_WORD_ARGUMENT or HOST_WORD_PROGRAM).  *bad, when the result is
// COMMAND_UNSAFE and it was clear, receives the character that cannot be
// passed.
unsigned char command_add_word(char *text, size_t size, const char *first, const char *second,
                               int kind, char *bad);

// Forms text from a format whose only conversion is "%s", taking the
// values in order.  Each run of non-blank characters of the format that
// holds a "%s" is one word: the program to start when it is the text's
// first (HOST_WORD_PROGRAM), an argument otherwise (HOST_WORD_ARGUMENT); literal words
// and the blanks and line feed between them are copied unchanged.
unsigned char command_format(char *text, size_t size, const char *format, const char *const *values,
                             size_t count, char *bad);

#endif
