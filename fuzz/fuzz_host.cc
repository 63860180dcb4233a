// The fuzz host: host.h over the fuzzer's bytes, with no file system.
#include "fuzz_host.h"

#include "host.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace fuzz_host {
namespace {

// One instance serves the host functions and the accessors alike. Input and table entries are
// borrowed pointers, so their memory must outlive their use here.
struct State {
    const uint8_t *input = nullptr;
    size_t size = 0;
    size_t pos = 0;
    // Once set, it stays set until reset(), even with bytes left unread.
    bool ended = false;
    std::string output;
    std::vector<const char *> table;
};

State &state() {
    static State s;
    return s;
}

// The length of an entry's name: the text before its first "=".
size_t name_length(const char *entry) {
    // The first "=" counts: "PATH=C:\W" gives 4, and "=C:=C:\" gives 0, an empty name.
    const char *eq = strchr(entry, '=');
    return eq == nullptr ? strlen(entry) : size_t(eq - entry);
}

} // namespace

// The state is static and outlives a single run, so each run must start here or it would see the
// last one's output and stale table pointers.
void reset(const uint8_t *input, size_t size) {
    State &s = state();
    s.input = input;
    s.size = size;
    s.pos = 0;
    s.ended = false;
    s.output.clear();
    s.table.clear();
}

bool input_ended() {
    // True as soon as the last byte is taken, before host_read_char() has returned HOST_EOF.
    return state().ended || state().pos == state().size;
}

size_t input_taken() {
    return state().pos;
}

const std::string &output() {
    return state().output;
}

std::vector<const char *> &table() {
    return state().table;
}

} // namespace fuzz_host

using fuzz_host::state;

void host_init(int, char **) {}

void host_write(const char *text, size_t len) {
    state().output.append(text, len);
}

void host_print(const char *text) {
    state().output += text;
}

void host_printf(const char *format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so a text of 5000 characters adds the 4095 that
    // fit; a negative result adds nothing.
    if (n > 0)
        state().output.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void host_flush(void) {}

// Standard error is not looked at under fuzzing; no reason is ever left.
void host_print_error(const char *) {}

const char *host_reason(void) {
    return "";
}

int host_read_char(void) {
    auto &s = state();
    if (s.ended || s.pos == s.size) {
        s.ended = true;
        return HOST_EOF;
    }
    // Bytes are unsigned, so 0xFF comes back as 255, not as a negative number.
    return s.input[s.pos++];
}

void host_end_input(void) {
    state().ended = true;
}

void host_exit(int) {
    abort(); // no code under fuzzing may end the process
}

// Every value is the DOS path meant, as on the Windows host.
int host_check_value(const char *, int) {
    return 1;
}

// Names are bytes, as on the POSIX host.
size_t host_char_bytes(const char *text) {
    return text[0] == '\0' ? 0 : 1;
}

int host_is_dir(const char *) {
    return 0;
}

int host_make_dir(const char *) {
    return -1;
}

int host_find_first(const char *) {
    return 0;
}

const char *host_getenv(const char *name) {
    size_t len = strlen(name);
    for (const char *entry : state().table) {
        // Comparing lengths first keeps "PATH" from matching "PATHEXT=". Case counts, so "Path" is
        // another entry.
        if (fuzz_host::name_length(entry) == len && strncmp(entry, name, len) == 0)
            return entry + len + 1;
    }
    return nullptr;
}

int host_setenv(const char *entry) {
    // host_getenv() steps over the "=", so an entry without one is refused.
    if (strchr(entry, '=') == nullptr)
        return -1;
    size_t len = fuzz_host::name_length(entry);
    for (const char *&slot : state().table) {
        if (fuzz_host::name_length(slot) == len && strncmp(slot, entry, len) == 0) {
            // The pointer itself is stored, in the old entry's place, so the table's order holds.
            slot = entry;
            return 0;
        }
    }
    state().table.push_back(entry);
    return 0;
}

int host_program_path(char *buf, size_t size) {
    if (size > 0)
        buf[0] = '\0';
    return -1;
}

int host_run_command(const char *) {
    return -1;
}
