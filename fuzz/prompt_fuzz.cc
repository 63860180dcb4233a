// The directory prompt over any bytes of standard input.  An accepted
// answer names a drive, holds no wildcard in its last component, fits its
// field and its length limit, and is exactly the line typed less its
// carriage returns; the dialogue, question by question and message by
// message, is the one a plain reading of the prompt's rules gives.
#include "fuzz_host.h"
#include "line_reference.h"
#include "prompt.h"
#include "run_state.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

namespace {

const char label[] = "Wendle project directory";
const char question[] = "Wendle project directory (<CR> to exit): ";

// Leading blanks (0x20 only) are passed over by the drive rule.
size_t spaces(const std::string &answer) {
    size_t n = 0;
    while (n < answer.size() && answer[n] == ' ')
        ++n;
    return n;
}

bool names_drive(const std::string &answer) {
    size_t start = spaces(answer);
    return answer.size() >= start + 2 && answer[start + 1] == ':';
}

// After the last separator; else after the drive; else the whole answer.
std::string last_component(const std::string &answer) {
    size_t sep = answer.find_last_of("\\/");
    if (sep != std::string::npos)
        return answer.substr(sep + 1);
    if (names_drive(answer))
        return answer.substr(spaces(answer) + 2);
    return answer;
}

bool has_wildcard(const std::string &answer) {
    return last_component(answer).find_first_of("*?") != std::string::npos;
}

// A byte below 0x20 other than the tab, or DEL: what a terminal's keys
// leave in a line where no line editing takes them.
bool has_control(const std::string &answer) {
    for (char ch : answer) {
        unsigned char c = (unsigned char)ch;
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    return false;
}

// The answer as the prompt sees it: the text up to its first zero byte.
std::string as_text(const std::string &line) {
    return line.substr(0, line.find('\0'));
}

// What the prompt must do with this input: its result, the accepted
// answer and everything it writes.
struct Outcome {
    unsigned char result = PROMPT_EMPTY;
    std::string answer;
    std::string output;
};

Outcome expected_outcome(const uint8_t *data, size_t size, size_t max_length) {
    reference::LineReader input(data, size);
    Outcome out;
    for (;;) {
        out.output += question;
        reference::Line line = input.next(DIR_SIZE);
        std::string answer = as_text(line.text);
        if (!line.over && line.ended && line.text.empty()) {
            out.result = PROMPT_ENDED;
            return out;
        }
        if (!line.over && answer.empty())
            return out;
        if (line.over || answer.size() > max_length) {
            out.output += "Directory name is too long.\n";
            continue;
        }
        bool drive = names_drive(answer);
        bool wild = has_wildcard(answer);
        if (!drive)
            out.output += "Directory must include the drive.\n";
        if (wild)
            out.output += "Directory name cannot include wildcards.\n";
        bool control = has_control(answer);
        if (control)
            out.output += "Directory name cannot include control characters.\n";
        if (drive && !wild && !control) {
            out.result = 0;
            out.answer = line.text;
            return out;
        }
    }
}

// The limit the driver passes: 79 for a source, 71 for a target, or any.
size_t limit_from(uint8_t byte) {
    if (byte < 128)
        return DIR_SIZE - 1;
    if (byte < 192)
        return MAX_TARGET_LENGTH;
    return byte % DIR_SIZE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    size_t max_length = limit_from(data[0]);
    fuzz_host::reset(data + 1, size - 1);
    std::unique_ptr<char[]> dir(new char[DIR_SIZE]); // exactly the field
    memset(dir.get(), 0x55, DIR_SIZE);
    unsigned char result = prompt_directory(label, dir.get(), max_length);
    Outcome expected = expected_outcome(data + 1, size - 1, max_length);

    if (result != expected.result || fuzz_host::output() != expected.output)
        abort(); // a different dialogue from the rules'
    if (result != 0 && dir[0] != '\0')
        abort(); // left the prompt with text in the buffer
    if (result == 0) {
        std::string answer(dir.get(), strnlen(dir.get(), DIR_SIZE));
        if (answer.size() >= DIR_SIZE || answer.size() > max_length)
            abort(); // does not fit its field or its limit
        if (!names_drive(answer) || has_wildcard(answer) || has_control(as_text(answer)))
            abort();                                // breaks a rule
        const std::string &typed = expected.answer; // zero bytes and all
        if (memcmp(dir.get(), typed.data(), typed.size()) != 0 || dir[typed.size()] != '\0')
            abort(); // not the line that was typed, less its carriage returns
    }
    return 0;
}
