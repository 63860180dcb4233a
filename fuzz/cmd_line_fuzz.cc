// kestra-cmd's reading of a command line.  For any text: the words and
// redirection files hold exactly the characters that are not syntax
// (quotes, and outside quotes blanks, tabs, "<" and ">"), none of them a
// double quote; each redirection sign gives one redirection of its kind;
// writing the command out again with quotes gives the same command; and
// the line end is stripped as the characters "\r" and "\n" only.
#include "cmd_line.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The number of characters of text that are neither quotes nor, outside
// quotes, blanks, tabs or redirection signs.
size_t content_length(const std::string &text) {
    size_t n = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (quoted || (c != ' ' && c != '\t' && c != '<' && c != '>'))
            ++n;
    }
    return n;
}

// The kinds of the redirection signs outside quotes, in order, ">>" taken
// whole.
std::vector<cmd::Redirection::Kind> sign_kinds(const std::string &text) {
    std::vector<cmd::Redirection::Kind> kinds;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (text[i] == '<')
            kinds.push_back(cmd::Redirection::input);
        else if (text[i] == '>' && i + 1 < text.size() && text[i + 1] == '>')
            kinds.push_back(cmd::Redirection::append), ++i;
        else if (text[i] == '>')
            kinds.push_back(cmd::Redirection::output);
    }
    return kinds;
}

std::string quote(const std::string &word) {
    return "\"" + word + "\"";
}

// The command written out again: every word quoted, then every redirection.
std::string written_out(const cmd::CommandLine &line) {
    std::string text;
    for (const std::string &word : line.words)
        text += quote(word) + " ";
    for (const cmd::Redirection &r : line.redirections) {
        const char *sign = r.kind == cmd::Redirection::input    ? "<"
                           : r.kind == cmd::Redirection::append ? ">>"
                                                                : ">";
        text += sign + quote(r.file) + " ";
    }
    return text;
}

bool same(const cmd::CommandLine &a, const cmd::CommandLine &b) {
    if (a.words != b.words || a.redirections.size() != b.redirections.size())
        return false;
    for (size_t i = 0; i < a.redirections.size(); ++i)
        if (a.redirections[i].kind != b.redirections[i].kind ||
            a.redirections[i].file != b.redirections[i].file)
            return false;
    return true;
}

// NUL in any case, with or without a colon, after a drive or a directory.
bool reference_null_device(const std::string &name) {
    size_t sep = name.find_last_of("\\/");
    std::string last = name;
    if (sep != std::string::npos)
        last = name.substr(sep + 1);
    else if (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0])))
        last = name.substr(2);
    if (!last.empty() && last.back() == ':')
        last.pop_back();
    return last.size() == 3 && toupper(static_cast<unsigned char>(last[0])) == 'N' &&
           toupper(static_cast<unsigned char>(last[1])) == 'U' &&
           toupper(static_cast<unsigned char>(last[2])) == 'L';
}

void check_strip(const std::string &text) {
    std::string stripped = cmd::strip_line_end(text);
    if (text.compare(0, stripped.size(), stripped) != 0)
        abort(); // not a prefix
    if (text.find_first_not_of("\r\n", stripped.size()) != std::string::npos)
        abort(); // dropped more than a line end
    if (!stripped.empty() && (stripped.back() == '\n' || stripped.back() == '\r'))
        abort(); // left part of the line end
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    check_strip(text);
    cmd::CommandLine line;
    std::string error;
    if (!cmd::parse_command_line(text, &line, &error)) {
        if (error.empty())
            abort(); // refused without a message
        return 0;
    }
    std::vector<cmd::Redirection::Kind> kinds;
    for (const cmd::Redirection &r : line.redirections)
        kinds.push_back(r.kind);
    if (kinds != sign_kinds(text))
        abort(); // a redirection of the wrong kind, or one too many or too few
    std::vector<std::string> pieces = line.words;
    for (const cmd::Redirection &r : line.redirections)
        pieces.push_back(r.file);
    size_t held = 0;
    for (const std::string &piece : pieces) {
        held += piece.size();
        if (piece.find('"') != std::string::npos)
            abort(); // a word or file name holds a double quote
    }
    if (held != content_length(text))
        abort(); // a character lost or invented
    std::string again = written_out(line);
    cmd::CommandLine reparsed;
    if (!cmd::parse_command_line(again, &reparsed, &error) || !same(line, reparsed))
        abort(); // written out again, it reads as a different command
    // A command text comes from the argument list, which never holds a zero byte.
    for (const std::string &piece : pieces)
        if (piece.find('\0') == std::string::npos &&
            cmd::is_null_device(piece) != reference_null_device(piece))
            abort(); // the null device taken for a file, or a file for it
    return 0;
}
