// Splitting of a kestra-cmd command text into words and redirections.
#include "cmd_line.h"

#include <cctype>
#include <strings.h>

namespace cmd {

namespace {

const char syntax_error[] = "The syntax of the command is incorrect.";

// The state of the splitter between characters.
struct Splitter {
    CommandLine *out;
    std::string word;
    bool have_word = false; // a word has begun, possibly an empty quoted one
    bool pending = false;   // a redirection waits for its file name
    Redirection::Kind kind = Redirection::output;
};

// Ends the current word, giving it to a waiting redirection or to the words.
void finish_word(Splitter *s) {
    if (!s->have_word)
        return;
    if (s->pending)
        s->out->redirections.push_back(Redirection{s->kind, s->word});
    else
        s->out->words.push_back(s->word);
    s->pending = false;
    s->have_word = false;
    s->word.clear();
}

// Starts a redirection at text[i]; returns the index of its last character,
// or npos when an earlier redirection still lacks its file name.
size_t start_redirection(Splitter *s, const std::string &text, size_t i) {
    finish_word(s);
    if (s->pending)
        return std::string::npos;
    s->pending = true;
    if (text[i] == '<') {
        s->kind = Redirection::input;
    } else if (i + 1 < text.size() && text[i + 1] == '>') {
        s->kind = Redirection::append;
        ++i;
    } else {
        s->kind = Redirection::output;
    }
    return i;
}

} // namespace

std::string strip_line_end(const std::string &text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return text.substr(0, end);
}

bool parse_command_line(const std::string &text, CommandLine *out, std::string *error) {
    *out = CommandLine();
    Splitter s;
    s.out = out;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                s.word += c;
        } else if (c == '"') {
            quoted = true;
            s.have_word = true;
        } else if (c == ' ' || c == '\t') {
            finish_word(&s);
        } else if (c == '<' || c == '>') {
            i = start_redirection(&s, text, i);
            if (i == std::string::npos)
                break;
        } else {
            s.word += c;
            s.have_word = true;
        }
    }
    finish_word(&s);
    if (s.pending) {
        *error = syntax_error;
        return false;
    }
    return true;
}

bool is_null_device(const std::string &name) {
    size_t start = 0;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        start = 2;
    size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos && sep + 1 > start)
        start = sep + 1;
    std::string last = name.substr(start);
    if (!last.empty() && last.back() == ':')
        last.pop_back();
    return strcasecmp(last.c_str(), "nul") == 0;
}

} // namespace cmd
