// Words of a command text for cmd.exe, and for the programs it starts,
// which split their command line by the C runtime's rules.
//
// cmd.exe replaces %NAME% wherever it stands, in quotes or not, before it
// reads anything else, and leaves a name it does not know as it is.  So
// every percent sign is written here with a double quote right after it:
// the name that follows it then begins with a quote, which no entry's name
// does, and the quote is one that the interpreter's copy and the C runtime
// both remove.  Delayed expansion of !NAME! is switched off on the
// interpreter's own command line (host_windows.cc), so "!" stays literal.
//
// The quotes come in pairs around the runs between percent signs, so that
// the interpreter and the C runtime agree at every point on whether they
// are inside quotes: "A B"%"C" is one word, A B%C, to both.
//
// The program's own path (HOST_WORD_PROGRAM) is read by other
// rules: the C runtime ends a quoted argv[0] at the next double quote,
// whatever stands before it, and takes no backslash as special there.  So
// it stands in one pair of quotes when it needs them, backslashes as they
// are.  A percent sign in it then has no quote after it; one alone is
// safe, since every later percent sign of the text has one, so no name
// that the interpreter could look up between them lacks a quote.  Two of
// them would enclose a name the interpreter may know, and so would a
// colon after one (%NAME:A=B% is a substitution of NAME): both are refused.
#include "host.h"

#include "env_table.h"

#include <string.h>

namespace {

// The characters that put a word in quotes.  Besides those that the
// interpreter reads as operators or separators, "+" (copy joins files at
// it) and the brackets, which may end the name of the command to start.
const char kQuoted[] = " \t&|<>^(),;=+[]";

// A text being appended to, as much as fits beside its terminating zero.
struct Output {
    char *text;
    size_t size;
    size_t used;
    bool fit;
};

void put(Output *out, char c) {
    if (out->used + 1 >= out->size) {
        out->fit = false;
        return;
    }
    out->text[out->used++] = c;
    out->text[out->used] = '\0';
}

// Whether an entry of the table has a name that holds a double quote: a
// percent sign could then expand after all.
bool quote_named_entry() {
    for (const char *entry : env_table) {
        // A name may begin with "="; it ends at the next one.
        for (const char *s = entry; *s != '\0' && (s == entry || *s != '=');
             s += host_char_bytes(s))
            if (*s == '"')
                return true;
    }
    return false;
}

// Whether the program's path, first then second, holds a percent sign
// that the interpreter could read as the start of a name: a second one,
// or a colon after it, before which the name would end (%NAME:A=B% is a
// substitution), the quotes of the later words then outside the name.
bool program_percent(const char *first, const char *second) {
    bool seen = false;
    for (const char *part : {first, second})
        for (const char *s = part; *s != '\0'; s += host_char_bytes(s)) {
            if (seen && (*s == '%' || *s == ':'))
                return true;
            seen = seen || *s == '%';
        }
    return false;
}

// The first character of the word that cannot be passed, or '\0'.  A
// double quote would end the interpreter's quoting; a control character
// (a line feed, say) ends the command line itself.
char unpassable(const char *s) {
    for (; *s != '\0'; s += host_char_bytes(s)) {
        unsigned char c = (unsigned char)*s;
        if (c == '"' || (c < 0x20 && c != '\t'))
            return *s;
        if (c == '%' && quote_named_entry())
            return '%';
    }
    return '\0';
}

bool needs_quotes(const char *s) {
    for (; *s != '\0'; s += host_char_bytes(s))
        if (host_char_bytes(s) == 1 && (*s == '%' || strchr(kQuoted, *s) != nullptr))
            return true;
    return false;
}

// Writes the word's characters, inside quotes when quoted.  A percent
// sign closes the quotes before it and opens them after it.  For a
// program's argument the backslashes right before a closing quote are
// doubled, so that the C runtime reads them as themselves and the quote
// as a quote.
struct Writer {
    Output *out;
    bool quoted;
    bool argument;
    bool path;
    bool program;       // argv[0]: one pair of quotes, backslashes as they are
    size_t backslashes; // the run of them just written inside quotes
};

void close_quotes(Writer *w) {
    if (w->argument && !w->program)
        for (size_t i = 0; i < w->backslashes; i++)
            put(w->out, '\\');
    put(w->out, '"');
    w->backslashes = 0;
}

// Walks the text character by character: the second byte of a double-byte
// character (0x5C in many of code page 932's) is no backslash, and is
// never doubled nor turned.
void write_chars(Writer *w, const char *s) {
    for (size_t n; (n = host_char_bytes(s)) != 0; s += n) {
        if (n == 2) {
            put(w->out, s[0]);
            put(w->out, s[1]);
            w->backslashes = 0;
            continue;
        }
        char c = *s;
        if (w->path && c == '/')
            c = '\\'; // copy would read a slash as the start of a switch
        if (w->quoted && c == '%' && !w->program) {
            close_quotes(w);
            put(w->out, '%');
            put(w->out, '"');
            continue;
        }
        put(w->out, c);
        w->backslashes = c == '\\' ? w->backslashes + 1 : 0;
    }
}

} // namespace

int host_add_word(char *text, size_t size, const char *first, const char *second, int kind,
                  char *bad) {
    char wrong = unpassable(first);
    if (wrong == '\0')
        wrong = unpassable(second);
    bool program = kind == HOST_WORD_PROGRAM;
    if (wrong == '\0' && program && program_percent(first, second))
        wrong = '%';
    Output out = {text, size, strlen(text), true};
    Writer w = {&out, false, kind != HOST_WORD_PATH, kind == HOST_WORD_PATH, program, 0};
    if (wrong != '\0') {
        // Unchanged, so that a message can show it as the user gave it.
        w.argument = w.path = w.program = false;
    } else {
        w.quoted =
            needs_quotes(first) || needs_quotes(second) || (first[0] == '\0' && second[0] == '\0');
    }
    if (w.quoted)
        put(&out, '"');
    write_chars(&w, first);
    write_chars(&w, second);
    if (w.quoted)
        close_quotes(&w);
    if (!out.fit)
        return HOST_WORD_TOO_LONG;
    if (wrong != '\0') {
        if (bad != nullptr)
            *bad = wrong;
        return HOST_WORD_UNSAFE;
    }
    return HOST_WORD_OK;
}
