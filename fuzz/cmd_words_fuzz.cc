// The Windows host's words of a command text, read back the way they are
// read on Windows.  For any values: each word that host_add_word() writes
// is either refused or reaches its reader as exactly that value, byte for
// byte.  The readers are modelled here: cmd.exe taking a "/s /c" line
// (%NAME% replaced where NAME is an entry of its environment, then quotes
// and carets, operators outside quotes), then for a converter command the
// C runtime's splitting of the command line (argv[0] up to the next quote
// or blank, then the backslash and quote rules, in the classic and the
// later form of a doubled quote), and for a copy command cmd.exe's own
// reading of copy's words.
//
// Input: NUL-separated fields: an entry name for the environment, the
// converter's directory, an argument, a path, and the second part of the
// path; missing fields are empty.
#include "env_table.h"
#include "host.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

std::vector<const char *> env_table;

bool env_name_equal(const char *entry, const char *name, size_t len) {
    return strncasecmp(entry, name, len) == 0;
}

// A single-byte code page: the readers modelled here read bytes.
size_t host_char_bytes(const char *text) {
    return text[0] == '\0' ? 0 : 1;
}

namespace {

bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Whether the interpreter knows the name: an entry of the table, as it
// compares names, without regard to case.
bool defined(const std::string &name) {
    for (const char *entry : env_table) {
        const char *eq = strchr(entry + 1, '=');
        if (eq != nullptr && same_name(std::string(entry, size_t(eq - entry)), name))
            return true;
    }
    return false;
}

// cmd.exe's first reading of a command line: at each percent sign, the
// text up to the next one names an entry (before a colon, which starts a
// substitution); a known name would be replaced.  An unknown one stays,
// and its closing sign may open the next name.  Any replacement here is
// a value changed.
bool expands(const std::string &line) {
    size_t i = line.find('%');
    while (i != std::string::npos) {
        size_t j = line.find('%', i + 1);
        if (j == std::string::npos)
            return false;
        std::string name = line.substr(i + 1, j - i - 1);
        name = name.substr(0, name.find(':'));
        if (!name.empty() && defined(name))
            return true;
        i = j;
    }
    return false;
}

// cmd.exe's second reading: quotes toggle; outside them a caret takes the
// next character as it is, and an operator would end the command.
// Returns false for a line that is not one plain command; *out is the
// line with the carets gone, which the program is handed.
bool plain_command(const std::string &line, std::string *out) {
    bool quoted = false;
    out->clear();
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '^') {
            if (++i == line.size())
                return false;
            c = line[i];
        } else if (!quoted && strchr("&|<>()", c) != nullptr)
            return false;
        out->push_back(c);
    }
    return true;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The C runtime's splitting of a command line.  argv[0] ends at the next
// quote when it begins with one, else at a blank, backslashes taken as
// they are.  Then 2n backslashes before a quote give n and the quote
// toggles, 2n+1 give n and a quote; a doubled quote inside quotes gives a
// quote, and then stays inside quotes (later runtimes) or leaves them
// (classic).
std::vector<std::string> crt_split(const std::string &line, bool classic) {
    std::vector<std::string> argv;
    size_t i = 0;
    std::string arg;
    if (i < line.size() && line[i] == '"') {
        size_t end = line.find('"', 1);
        arg = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        i = end == std::string::npos ? line.size() : end + 1;
    }
    while (i < line.size() && !blank(line[i]))
        arg.push_back(line[i++]);
    argv.push_back(arg);
    for (;;) {
        while (i < line.size() && blank(line[i]))
            i++;
        if (i == line.size())
            return argv;
        arg.clear();
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                backslashes++;
                i++;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    i++;
                    if (classic)
                        quoted = false;
                } else {
                    quoted = !quoted;
                }
                i++;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || !blank(line[i])))
                    arg.push_back(line[i++]);
            }
        }
        argv.push_back(arg);
    }
}

// cmd.exe's reading of copy's words: blanks outside quotes separate, the
// quotes go; outside quotes a "+" joins files, "," ";" "=" separate and a
// "/" starts a switch, and inside them a "/" is still taken for a switch,
// so none of these may stand in a word.  Returns false when one does.
bool copy_words(const std::string &line, std::vector<std::string> *words) {
    bool quoted = false;
    bool in_word = false;
    words->clear();
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            if (!in_word)
                words->emplace_back();
            in_word = true;
            continue;
        }
        if (!quoted && blank(c)) {
            in_word = false;
            continue;
        }
        if (c == '/' || (!quoted && strchr("+,;=", c) != nullptr))
            return false;
        if (!in_word)
            words->emplace_back();
        in_word = true;
        words->back().push_back(c);
    }
    return true;
}

// Writes the word onto text; false when it was refused.
bool add(std::string *text, const std::string &first, const std::string &second, int kind) {
    std::vector<char> buf(8192, '\0');
    memcpy(buf.data(), text->c_str(), text->size() + 1);
    char bad = '\0';
    int result = host_add_word(buf.data(), buf.size(), first.c_str(), second.c_str(), kind, &bad);
    if (result != HOST_WORD_OK)
        return false;
    *text = buf.data();
    return true;
}

void fail(const char *what, const std::string &text) {
    fprintf(stderr, "%s: [%s]\n", what, text.c_str());
    abort();
}

// What cmd.exe hands to the program it starts, or a failure.
std::string handed(const std::string &text) {
    if (expands(text))
        fail("the interpreter would replace a name in", text);
    std::string line;
    if (!plain_command(text, &line))
        fail("the interpreter would not read one plain command in", text);
    return line;
}

std::string with_backslashes(std::string s) {
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> field(5);
    size_t n = 0;
    for (size_t i = 0; i < size && n < field.size(); i++) {
        if (data[i] == '\0')
            n++;
        else
            field[n].push_back(char(data[i]));
    }
    const std::string &name = field[0], &dir = field[1], &arg = field[2], &path = field[3],
                      &second = field[4];
    if (name.find('=') != std::string::npos)
        return 0; // no entry name holds one
    std::string entry = name + "=x";
    env_table = {"OS=Windows_NT", "PATH=C:\\WINDOWS", "Path=C:\\W", "=C:=C:\\", entry.c_str()};

    // A converter command: its own path as argv[0], then the arguments.
    std::string text;
    if (add(&text, dir, "TARVO", HOST_WORD_PROGRAM)) {
        text += " -p ";
        if (add(&text, arg, "", HOST_WORD_ARGUMENT)) {
            text += " ";
            if (add(&text, path + second, "", HOST_WORD_ARGUMENT)) {
                std::string line = handed(text);
                const std::vector<std::string> expected = {dir + "TARVO", "-p", arg, path + second};
                for (bool classic : {false, true})
                    if (crt_split(line, classic) != expected)
                        fail(classic ? "the classic runtime splits otherwise"
                                     : "the runtime splits otherwise",
                             text);
            }
        }
    }

    // A copy command: the source joined with its pattern, the destination.
    text = "copy ";
    if (add(&text, path, second, HOST_WORD_PATH)) {
        text += " ";
        if (add(&text, arg, "", HOST_WORD_PATH)) {
            std::vector<std::string> words;
            if (!copy_words(handed(text), &words))
                fail("copy would read a switch or a join in", text);
            const std::vector<std::string> expected = {"copy", with_backslashes(path + second),
                                                       with_backslashes(arg)};
            if (words != expected)
                fail("copy reads other words in", text);
        }
    }
    return 0;
}
