// The fake host: host.h over an in-memory model, for unit tests.
#include "fake_host.h"

#include "host.h"
#include "wild_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace fake {
namespace {

// Lets a test run code written against host.h with no real files, environment or child processes.
// The test first arranges a model of paths, variables and command results through the fake::
// functions. The host_ functions then answer from that model, change it where a directory is made
// or a copy is carried out, and log what they were asked through record(), where fail_call() can
// turn a chosen call into a failure. All of it lives in the one State that state() gives, so tests
// in one process share it and need reset() between them.
struct State {
    std::string input;
    size_t input_pos = 0;
    // The index in input where host_read_char() gives HOST_INEXACT in place of the byte; SIZE_MAX
    // means nowhere.
    size_t inexact_at = SIZE_MAX;
    bool input_ended = false;
    std::string output;
    std::string errors;       // standard error
    bool output_lost = false; // a "write" or "flush" was made to fail
    std::string reason;
    // Drive roots need no entry, as is_dir() knows them by their form. Adding a path here or to
    // files does not add its parents.
    std::set<std::string> dirs;                      // upper-cased paths
    std::map<std::string, bool> files;               // upper-cased path -> normal
    std::map<std::string, unsigned long long> sizes; // upper-cased path -> size, when set
    // host_setenv() puts the caller's own pointer in here, so that text must live for as long as
    // the table is read.
    std::vector<const char *> table;                 // pointers, as the real host keeps them
    // A deque, because push_back() leaves its existing elements where they are, and table points
    // into these strings.
    std::deque<std::string> owned_env;               // texts that set_env() supplied
    std::string program_path;
    long long free_space = -1;                  // what host_free_space() gives; -1: it cannot tell
    std::map<std::string, std::string> not_own; // upper-cased path -> the reason
    std::map<std::string, std::string> owners;  // upper-cased path -> another user who owns it
    // Runs in step with command_signals: both are pushed together and popped together, one entry
    // for each prepared command.
    std::deque<int> command_results;
    std::deque<std::pair<int, std::string>> command_signals; // of each result, 0 for none
    std::pair<int, std::string> last_signal;                 // of the command run last
    // Service name -> the calls of it that are to fail, numbered from 1 and counted whatever the
    // argument.
    std::map<std::string, std::set<int>> failures;
    std::map<std::string, int> counts;
    std::vector<Call> calls;
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> env_at_commands;
    std::vector<CopyOptions> options_at_commands;
    std::vector<std::string> dirs_made;
    bool copies_bring_files = true;
    std::map<std::string, int> copy_leaves; // upper-cased path -> the copies that still write it
    // Zero is never handed out and means that no identity was given yet; id_of() relies on this.
    std::map<std::string, unsigned long long> ids; // upper-cased path -> the file's identity
    unsigned long long last_id = 0;
    std::set<std::string> read_only; // upper-cased paths
    long long free_files = -1;       // what host_free_files() gives; -1: it cannot tell
    bool copy_in_place = false;
    size_t copy_batch = 16384;
    struct Volume {
        unsigned long long id;
        long long free_bytes, free_files;
    };
    std::map<std::string, Volume> volumes; // upper-cased directory -> its volume
    size_t path_growth = 0;
    std::map<std::string, std::string> dir_links; // upper-cased link -> its target
    std::set<std::string> dir_mounts;             // those of dir_links that are mounts
    // A shared_ptr<void> keeps the deleter of the type it was made from, so State can own plans
    // whose type is declared only further down.
    std::vector<std::shared_ptr<void>> plans;     // every plan formed, given back at reset
    int keep_way = HOST_KEEP_LINK;                // what host_keep_way() and host_keep_file() give
    bool keeps_in_copy = false;                   // whether host_copy_can_keep() says yes
    unsigned char lead_ranges[4] = {0, 0, 0, 0};  // host_char_bytes(): lead bytes, two ranges
    std::string time_stamp = "20261225-063000";   // what host_time_stamp() gives
    std::map<std::string, unsigned long> held;    // upper-cased target -> holder, 0 unknown
    void (*stop_report)(void *) = nullptr;        // what host_on_stop() named
    void *stop_context = nullptr;
    // Zero stops nothing, since the count of commands is at least 1 when it is compared.
    int stop_at = 0; // the run_command a signal stops, from 1
    int stop_signal = 0;
};

// The object is built at first use and keeps its address. reset() assigns over the contents, so a
// State reference survives it, but pointers into its strings and containers do not.
State &state() {
    static State s;
    return s;
}

// Records a call and says whether it is to fail.
bool record(const char *service, const std::string &arg) {
    State &s = state();
    // The call is logged before its fate is decided, so a call made to fail still shows in
    // calls().
    s.calls.push_back({service, arg});
    // A new counter starts at 0, so the first call gets n = 1. After fail_call("write", 2) the
    // first write works, the second fails and the third works again.
    int n = ++s.counts[service];
    auto it = s.failures.find(service);
    return it != s.failures.end() && it->second.count(n) != 0;
}

// Also turns '/' into '\', so "c:/dos" and "C:\DOS" become the same text.
std::string upper(std::string text) {
    // toupper() is undefined for negative values, which a plain char above 127 can have; hence the
    // cast to unsigned char.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// A path without its trailing separators, upper-cased.
std::string key(const std::string &path) {
    std::string k = upper(path);
    // Stopping at three characters keeps the separator of a root: "C:\" stays as it is, while
    // "C:\DOS\" becomes "C:\DOS". Applying key() to a key changes nothing, so callers may pass
    // either form.
    while (k.size() > 3 && k.back() == '\\')
        k.pop_back();
    return k;
}

// Takes both "C:" and "C:\", but not a longer path such as "C:\DOS".
bool is_drive_root(const std::string &k) {
    return (k.size() == 2 || (k.size() == 3 && k[2] == '\\')) && k[1] == ':';
}

// Expects a key. "C:\A\B" gives "C:\A", "C:\A" gives "C:\", and a bare "A" gives "". A root gives
// itself, so a loop that climbs must stop when the result no longer changes.
std::string parent_of(const std::string &k) {
    size_t slash = k.find_last_of('\\');
    if (slash == std::string::npos)
        return k.size() >= 2 && k[1] == ':' ? k.substr(0, 2) : "";
    // The separator after the drive is kept here, since "C:\" is the root and "C:" is a different
    // key.
    if (slash == 2 && k[1] == ':')
        return k.substr(0, 3);
    return k.substr(0, slash);
}

// The real host's wildcard rule, shared with it.
bool wild(const char *p, const char *n) {
    return dos::wild_match(p, n);
}

// Copies the texts and not the pointers, so the result is not altered when host_setenv() later
// puts another pointer into the table.
std::vector<std::string> table_copy() {
    std::vector<std::string> out;
    for (const char *e : state().table)
        out.emplace_back(e);
    return out;
}

} // namespace

void set_copies_bring_files(bool bring) {
    state().copies_bring_files = bring;
}

// With after = 1 the next copy onto path writes it and the ones after that leave it alone; with 0
// no copy writes it. carry_out_copy() counts the number down.
void set_copy_leaves(const std::string &path, int after) {
    state().copy_leaves[key(path)] = after;
}

void set_free_files(long long files) {
    state().free_files = files;
}

void set_copy_in_place(bool in_place) {
    state().copy_in_place = in_place;
}

void set_copy_batch(size_t files) {
    state().copy_batch = files;
}

// Holds for dir and what lies below it, unless a deeper directory has a volume of its own; see
// volume_of().
void set_volume(const std::string &dir, unsigned long long id, long long free_bytes,
                long long free_files) {
    state().volumes[key(dir)] = {id, free_bytes, free_files};
}

// Adds this many characters to a PATH entry wherever host_env_block_size() and
// host_env_entry_length() measure one.
void set_path_growth(size_t characters) {
    state().path_growth = characters;
}

// The volume set for path or the nearest directory above it, or NULL.
const State::Volume *volume_of(const std::string &path) {
    std::string k = key(path);
    // Climbs one directory at a time, so the deepest volume set wins. "C:\A\B" tries "C:\A\B",
    // "C:\A" and "C:\"; there parent_of() returns its own argument and the search ends with NULL.
    for (;;) {
        auto it = state().volumes.find(k);
        if (it != state().volumes.end())
            return &it->second;
        std::string up = parent_of(k);
        if (up.empty() || up == k)
            return nullptr;
        k = up;
    }
}

// The target is stored as a key because host_same_dir() compares it with keys directly.
void link_dir(const std::string &link, const std::string &target) {
    state().dir_links[key(link)] = key(target);
}

void set_owner(const std::string &path, const std::string &owner) {
    state().owners[key(path)] = owner;
}

// A mount is a link that also carries a mark, which lets host_same_dir() tell the two apart.
void mount_dir(const std::string &place, const std::string &dir) {
    link_dir(place, dir);
    state().dir_mounts.insert(key(place));
}

void set_read_only(const std::string &path) {
    state().read_only.insert(key(path));
}

void reset() {
    // Also drops the plans still held and the environment texts, so pointers a test got from them
    // must not be used afterwards.
    state() = State();
}

void set_input(const std::string &bytes) {
    state().input = bytes;
    state().input_pos = 0;
    state().input_ended = false;
    state().inexact_at = SIZE_MAX;
}

void set_input_inexact(const std::string &bytes, size_t pos) {
    set_input(bytes);
    // Must follow set_input(), which puts the mark back to nowhere. The byte at pos is consumed
    // but never given to the reader.
    state().inexact_at = pos;
}

void add_dir(const std::string &path) {
    state().dirs.insert(key(path));
}
// Gives a new identity even when the path is already there, as if the file had been written anew.
// Only normal files are matched by wildcards; is_file() accepts both kinds.
void add_file(const std::string &path, bool normal) {
    state().files[key(path)] = normal;
    state().ids[key(path)] = ++state().last_id;
}

// Takes a key, not a raw path. A file without an identity gets the next one here and keeps it, so
// asking twice gives the same number.
unsigned long long id_of(const std::string &k) {
    unsigned long long &id = state().ids[k];
    if (id == 0)
        id = ++state().last_id;
    return id;
}
bool is_dir(const std::string &path) {
    std::string k = key(path);
    return is_drive_root(k) || state().dirs.count(k) != 0;
}
bool is_file(const std::string &path) {
    return state().files.count(key(path)) != 0;
}

void set_env(const std::vector<std::string> &entries) {
    State &s = state();
    // Only the pointers are dropped. The old texts stay in owned_env, so a value that
    // host_getenv() returned earlier can still be read until reset().
    s.table.clear();
    for (const std::string &e : entries) {
        s.owned_env.push_back(e);
        s.table.push_back(s.owned_env.back().c_str());
    }
}
std::vector<std::string> env() {
    return table_copy();
}

void set_program_path(const std::string &path) {
    state().program_path = path;
}
void set_not_own(const std::string &path, const std::string &reason) {
    // Uses upper() and not key(), as host_is_own_dir() does when it looks the path up, so a
    // trailing separator makes a different path.
    state().not_own[upper(path)] = reason;
}

void set_free_space(long long bytes) {
    state().free_space = bytes;
}
// Prepares one command; results are used up in the order they were pushed. A command run with none
// left fails the test.
void push_command_result(int status) {
    state().command_results.push_back(status);
    state().command_signals.emplace_back(0, "");
}
void push_command_signal(int sig, const std::string &name) {
    // The status is the shell's form for a command ended by a signal: signal 2 gives 130.
    // host_command_signal() reports the signal itself.
    state().command_results.push_back(128 + sig);
    state().command_signals.emplace_back(sig, name);
}
void push_command_results(int status, int count) {
    for (int i = 0; i < count; i++)
        push_command_result(status);
}
// nth counts from the last reset(), so calls made before this one count too. Several numbers may
// be set for one service.
void fail_call(const std::string &service, int nth) {
    state().failures[service].insert(nth);
}

std::string output() {
    return state().output;
}
std::string errors() {
    return state().errors;
}
// Refers to the live log: later host calls lengthen it, and reset() empties it. calls_of() gives a
// copy that stays as it was.
const std::vector<Call> &calls() {
    return state().calls;
}
std::vector<Call> calls_of(const std::string &service) {
    std::vector<Call> out;
    for (const Call &c : state().calls)
        if (c.service == service)
            out.push_back(c);
    return out;
}
std::vector<std::string> commands() {
    return state().commands;
}
std::vector<std::vector<std::string>> env_at_commands() {
    return state().env_at_commands;
}
std::vector<CopyOptions> options_at_commands() {
    return state().options_at_commands;
}
std::vector<std::string> dirs_made() {
    return state().dirs_made;
}

} // namespace fake

using fake::record;
using fake::state;

static void fake_reason(const char *service, const char *arg);

void host_init(int, char **) {}

int host_arguments(int argc, char **argv, char ***args) {
    *args = argv;
    return argc;
}

void host_write(const char *text, size_t len) {
    std::string piece(text, len);
    // Text of a failed write does not reach output, but the log still shows it. The loss stays
    // marked until reset(), whatever later writes do.
    if (!record("write", piece))
        state().output += piece;
    else
        state().output_lost = true;
}

void host_print(const char *text) {
    host_write(text, std::strlen(text));
}

void host_printf(const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_LT(n, static_cast<int>(sizeof buffer)) << "fake host: formatted text too long";
    // A negative n is a formatting error and zero is empty text; neither is passed on, so no
    // "write" is recorded for them.
    if (n > 0)
        host_write(buffer, static_cast<size_t>(n));
}

void host_flush(void) {
    if (record("flush", ""))
        state().output_lost = true;
}

int host_output_lost(void) {
    // Flushes first, so a "flush" made to fail counts as lost output too. The call therefore shows
    // as "flush" in the log.
    host_flush();
    if (state().output_lost)
        fake_reason("write", "standard output");
    return state().output_lost ? 1 : 0;
}

void host_print_error(const char *text) {
    if (!record("write_error", text))
        state().errors += text;
}

// The pointer is into the stored reason, and the next failure may replace that text. Read or copy
// it before making another host call.
const char *host_reason(void) {
    return state().reason.c_str();
}

// Leaves the reason a failed fake call gives.
static void fake_reason(const char *service, const char *arg) {
    state().reason = std::string("fake ") + service + " failed: " + arg;
}

// Gives a byte, HOST_INEXACT or HOST_EOF. The call is recorded even after the end of the input, so
// the log shows how often the reader asked.
int host_read_char(void) {
    fake::State &s = state();
    bool fail = record("read_char", "");
    if (s.input_ended)
        return HOST_EOF;
    // The end is remembered: a read made to fail ends the input for good, even when bytes are
    // left, until set_input() is called.
    if (fail || s.input_pos >= s.input.size()) {
        s.input_ended = true;
        return HOST_EOF;
    }
    if (s.input_pos == s.inexact_at) {
        // Steps over the marked place, so the next read goes on with the byte after it and does
        // not report the same place again.
        s.input_pos++;
        s.reason = "fake console line is inexact";
        return HOST_INEXACT;
    }
    // Goes through unsigned char so that a byte such as 0xE9 comes back as 233 and not as a
    // negative number.
    return static_cast<unsigned char>(s.input[s.input_pos++]);
}

void host_end_input(void) {
    record("end_input", "");
    state().input_ended = true;
}

void host_exit(int status) {
    record("exit", std::to_string(status));
    // Throwing takes the place of ending the process: control never returns to the caller, and a
    // test can catch the status. The "exit" is recorded first, so the log has it.
    throw fake::Exited{status};
}

int host_is_dir(const char *path) {
    // record() stands first, so the call is logged and counted even for an empty path. Each way to
    // 0 leaves a reason behind.
    if (record("is_dir", path) || path[0] == '\0' || !fake::is_dir(path)) {
        fake_reason("is_dir", path);
        return 0;
    }
    return 1;
}

// The fake's files hold no links.
int host_is_dangling_link(const char *path) {
    (void)path;
    return 0;
}

int host_exists(const char *path) {
    if (record("exists", path) || path[0] == '\0' ||
        (!fake::is_dir(path) && !fake::is_file(path))) {
        fake_reason("exists", path);
        return 0;
    }
    return 1;
}

int host_find_interpreter(void) {
    if (record("find_interpreter", "")) {
        fake_reason("find_interpreter", "");
        return 0;
    }
    return 1;
}

// Gives 1 for a program that can run, -1 for a batch file and 0 for nothing found; both other
// answers leave a reason.
int host_find_program(const char *path) {
    if (record("find_program", path)) {
        fake_reason("find_program", path);
        return 0;
    }
    // As the interpreter's lookup (host/posix/program_lookup.cc): the name
    // as given, then with .COM, .EXE and .BAT; the first file is the one,
    // and a batch file is not run.
    for (const char *suffix : {"", ".COM", ".EXE", ".BAT"}) {
        if (!fake::is_file(std::string(path) + suffix))
            continue;
        // The order of the suffixes decides: with both FOO.COM and FOO.BAT present, "FOO" finds
        // FOO.COM and gives 1. With FOO.BAT alone it gives -1.
        if (std::strcmp(suffix, ".BAT") != 0)
            return 1;
        state().reason = std::string(path) + suffix + ": batch files are not supported";
        return -1;
    }
    fake_reason("find_program", path);
    return 0;
}

size_t host_max_command(void) {
    return fake::kMaxCommand;
}

size_t host_max_env_block(void) {
    return fake::kMaxEnvBlock;
}

size_t host_max_env_entry(void) {
    return fake::kMaxEnvEntry;
}

// Measures the block as it would be after entries were set, without changing the table: they are
// laid over a copy of it.
size_t host_env_block_size(const char *const *entries, size_t count) {
    record("env_block_size", "");
    std::vector<std::string> table = fake::table_copy();
    for (size_t i = 0; i < count; i++) {
        std::string entry = entries[i];
        // The name keeps its '=', so "PATH=" cannot match an entry that starts with "PATHX=".
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (std::string &e : table)
            if (e.compare(0, name.size(), name) == 0) {
                e = entry;
                replaced = true;
                break;
            }
        if (!replaced)
            table.push_back(entry);
    }
    // Starts at 1 for the zero byte that ends the block, and each entry adds one for its own.
    // "A=1" and "B=22" give 1 + 4 + 5 = 10.
    size_t size = 1;
    for (const std::string &e : table)
        size += e.size() + 1 + (e.compare(0, 5, "PATH=") == 0 ? fake::state().path_growth : 0);
    return size;
}

// Counts without the closing zero byte, unlike host_env_block_size().
size_t host_env_entry_length(const char *entry) {
    return strlen(entry) + (strncmp(entry, "PATH=", 5) == 0 ? fake::state().path_growth : 0);
}

int host_make_dir(const char *path) {
    if (record("make_dir", path)) {
        fake_reason("make_dir", path);
        return -1;
    }
    std::string k = fake::key(path);
    // Makes one level only: the parent must already be a directory, and the path must be free of
    // both a directory and a file. With no "C:\A", making "C:\A\B" fails.
    if (k.empty() || fake::is_dir(k) || fake::is_file(k) || !fake::is_dir(fake::parent_of(k))) {
        fake_reason("make_dir", path);
        return -1;
    }
    state().dirs.insert(k);
    // Keeps the path as the caller wrote it, while dirs holds the key.
    state().dirs_made.push_back(path);
    return 0;
}

int host_find_first(const char *pattern) {
    if (record("find_first", pattern))
        return 0;
    std::string k = fake::upper(pattern);
    size_t slash = k.find_last_of('\\');
    // Keeps the separator in the cut so that a root stays "C:\"; key() then strips it from deeper
    // directories. The files' directories are treated the same way, so the two can be compared.
    std::string dir = slash == std::string::npos ? "" : fake::key(k.substr(0, slash + 1));
    std::string name = slash == std::string::npos ? k : k.substr(slash + 1);
    for (const auto &f : state().files) {
        size_t fs = f.first.find_last_of('\\');
        std::string fdir = fs == std::string::npos ? "" : fake::key(f.first.substr(0, fs + 1));
        std::string fname = fs == std::string::npos ? f.first : f.first.substr(fs + 1);
        // The directories must be equal, so files in subdirectories do not match.
        if (f.second && fdir == dir && fake::wild(name.c_str(), fname.c_str()))
            return 1;
    }
    return 0;
}

const char *host_getenv(const char *name) {
    if (record("getenv", name))
        return nullptr;
    size_t n = std::strlen(name);
    // Case counts here. The test for '=' after the name keeps "PATH" from matching "PATHX=...".
    // The result points into the entry itself and is not a copy.
    for (const char *e : state().table)
        if (std::strncmp(e, name, n) == 0 && e[n] == '=')
            return e + n + 1;
    return nullptr;
}

// Stores the pointer and not the text: the caller must keep entry alive and unchanged while it is
// in the table.
int host_setenv(const char *entry) {
    if (record("setenv", entry)) {
        fake_reason("setenv", entry);
        return -1;
    }
    const char *eq = std::strchr(entry, '=');
    if (eq == nullptr)
        return -1;
    // Counts the '=' as part of the name, so that only an entry of exactly this name is replaced.
    size_t n = static_cast<size_t>(eq - entry) + 1;
    for (const char *&e : state().table)
        if (std::strncmp(e, entry, n) == 0) {
            // Replacing in place keeps the position of the variable in the table; a new name goes
            // to the end.
            e = entry;
            return 0;
        }
    state().table.push_back(entry);
    return 0;
}

int host_program_path(char *buf, size_t size) {
    const std::string &path = state().program_path;
    // The path needs one byte more than its length for the zero byte. On failure the buffer is
    // made empty, unless it has no room at all.
    if (record("program_path", path) || path.size() + 1 > size) {
        if (size > 0)
            buf[0] = '\0';
        return -1;
    }
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return 0;
}

namespace fake {
namespace {

// The words of a command text: blanks separate them, double quotes hold
// blanks in; a redirection ends the words.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // Remembers that quotes were seen, so that "" counts as an empty word instead of
            // vanishing.
            any = true;
        } else if (!quoted && (c == ' ' || c == '\n' || c == '>')) {
            // Inside quotes none of these characters ends a word. COPY "C:\MY DIR\*.*" D: >NUL
            // gives three words: COPY, C:\MY DIR\*.* and D:.
            if (any || !word.empty())
                words.push_back(word);
            // Cleared before the break at '>', or the push after the loop would add the last word
            // a second time.
            word.clear();
            any = false;
            if (c == '>')
                break;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        words.push_back(word);
    return words;
}

// The directory key and the upper-cased last component of a path.
void split_key(const std::string &path, std::string *dir, std::string *name) {
    // "c:\data\*.dbf" gives the directory "C:\DATA" and the name "*.DBF"; a path without a
    // separator gives an empty directory.
    std::string k = upper(path);
    size_t slash = k.find_last_of('\\');
    *dir = slash == std::string::npos ? "" : key(k.substr(0, slash + 1));
    *name = slash == std::string::npos ? k : k.substr(slash + 1);
}

// The normal files in dir whose names match the pattern, by name.
std::vector<std::string> matches_in(const std::string &dir, const std::string &pattern) {
    // The map is ordered by path, so the names of one directory come out in byte order.
    std::vector<std::string> names;
    for (const auto &f : state().files) {
        std::string fdir, fname;
        split_key(f.first, &fdir, &fname);
        if (f.second && fdir == dir && wild(pattern.c_str(), fname.c_str()))
            names.push_back(fname);
    }
    return names;
}

// A root already ends in a separator, so "C:\" and "A" give "C:\A" without a doubled one.
std::string join_key(const std::string &dir, const std::string &name) {
    return dir.empty() || dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

unsigned long long size_of(const std::string &k) {
    auto it = state().sizes.find(k);
    return it == state().sizes.end() ? 0 : it->second;
}

} // namespace

// A copy command, keeping each file it replaces in keep_dir ("" for none).
void carry_out_copy(const std::string &text, const std::string &keep_dir) {
    std::vector<std::string> words = words_of(text);
    // Only a COPY of exactly three words is carried out; other commands succeed without touching
    // the model. A redirection does not count, as words_of() stops there.
    if (words.size() != 3 || upper(words[0]) != "COPY")
        return;
    std::string dir, pattern;
    split_key(words[1], &dir, &pattern);
    std::string dest = key(words[2]);
    bool into_dir = is_dir(dest);
    // The names are collected before the loop adds files, so a file this copy creates is not
    // itself copied. If the destination is not a directory, each match writes the same target and
    // the last one remains.
    for (const std::string &name : matches_in(dir, pattern)) {
        std::string target = into_dir ? join_key(dest, name) : dest;
        // The interpreter keeps what it replaces, where it was asked to.
        std::string kept, target_name, target_dir;
        split_key(target, &target_dir, &target_name);
        if (!keep_dir.empty())
            kept = join_key(key(keep_dir), target_name);
        // Counts down at each copy onto this target. From 1 the test sees 1 and writes; the next
        // time it sees 0 and skips. A skipped target is not kept either.
        auto leaves = state().copy_leaves.find(target);
        if (leaves != state().copy_leaves.end() && leaves->second-- <= 0)
            continue;
        // Must come before the target is overwritten below, as its old size and identity are lost
        // then. A file already kept is left alone, so the first original survives repeated copies.
        if (!kept.empty() && is_file(target) && !is_file(kept)) {
            state().files[kept] = true;
            state().sizes[kept] = size_of(target);
            state().ids[kept] = id_of(target); // a link: the old file itself
        }
        state().files[target] = true;
        // The written file is a new one: its identity differs from that of the file it replaced,
        // and from the source's.
        state().ids[target] = ++state().last_id;
        state().sizes[target] = size_of(join_key(dir, name));
    }
}

namespace {

// A command run, a copy with the options it runs with.
int run_interpreter(const char *text, const CopyOptions &options) {
    State &s = state();
    // Cleared first, so that a command that fails to start does not leave the signal of the one
    // before it.
    s.last_signal = {0, ""};
    bool fail = record("run_command", text);
    // These three lists grow together before any failure is decided, so the same index in each
    // speaks of the same command, even one that did not run.
    s.commands.push_back(text);
    s.env_at_commands.push_back(table_copy());
    s.options_at_commands.push_back(options);
    // Keeping during a copy is allowed only after set_keeps_in_copy(true); the test fails
    // otherwise, but the run goes on.
    if (!options.keep_dir.empty() && !s.keeps_in_copy)
        ADD_FAILURE() << "fake host: a copy asked to keep in " << options.keep_dir
                      << ", where host_copy_can_keep() says no: " << text;
    if (fail || std::strlen(text) > fake::kMaxCommand) {
        fake_reason("run_command", text);
        return -1;
    }
    // The real host's limits on what a child gets: the block and each entry.
    size_t block = 1;
    // Counts as host_env_block_size() does: one byte for each entry's end and one for the block's.
    // The limit of a single entry is compared without its zero byte.
    for (const char *e : s.table) {
        block += std::strlen(e) + 1;
        if (std::strlen(e) > fake::kMaxEnvEntry) {
            s.reason = "the environment entry " + std::string(e).substr(0, std::strcspn(e, "=")) +
                       " is over the limit of one entry";
            return -1;
        }
    }
    if (block > fake::kMaxEnvBlock) {
        s.reason = "the environment is " + std::to_string(block) + " bytes, over the limit of " +
                   std::to_string(fake::kMaxEnvBlock);
        return -1;
    }
    // This command is already in commands, so the first has number 1. The stop comes before a
    // result is taken, so a stopped command needs none prepared.
    if (s.stop_at != 0 && static_cast<int>(s.commands.size()) == s.stop_at) {
        // The command ends by the signal, and so does the process after it.
        if (s.stop_report != nullptr)
            s.stop_report(s.stop_context);
        // The report runs before the exit is recorded, so what it does stands earlier in the log.
        // Signal 15 gives status 143.
        record("exit", std::to_string(128 + s.stop_signal));
        throw fake::Exited{128 + s.stop_signal};
    }
    if (s.command_results.empty()) {
        ADD_FAILURE() << "fake host: unprepared command run: " << text;
        return -1;
    }
    int result = s.command_results.front();
    s.command_results.pop_front();
    // Taken along with the result to keep the two queues in step; host_command_signal() reads it
    // afterwards.
    s.last_signal = s.command_signals.front();
    s.command_signals.pop_front();
    if (result < 0)
        fake_reason("run_command", text);
    // Only status 0 changes the files. A command prepared to fail leaves the model as it was.
    if (result == 0 && s.copies_bring_files)
        carry_out_copy(text, options.keep_dir);
    return result;
}

} // namespace
} // namespace fake

int host_run_command(const char *text) {
    return fake::run_interpreter(text, fake::CopyOptions());
}

// The copy uses the same queue of results as host_run_command(); only the recorded options differ.
// A NULL keep_dir becomes "", which means that nothing is kept.
int host_run_copy(const char *text, const host_copy_options *options) {
    fake::CopyOptions recorded;
    recorded.copy = true;
    recorded.keep_dir = options->keep_dir != nullptr ? options->keep_dir : "";
    recorded.defer_syncs = options->defer_syncs != 0;
    recorded.show_progress = options->show_progress != 0;
    return fake::run_interpreter(text, recorded);
}

// ---- One run into a target -------------------------------------------------

void fake::set_target_held(const std::string &path, unsigned long holder) {
    // A holder of 0 still makes the target busy; only the number is unknown.
    state().held[fake::key(path)] = holder;
}

void fake::stop_at_command(int nth, int sig) {
    state().stop_at = nth;
    state().stop_signal = sig;
}

int host_hold_target(const char *path, unsigned long *holder) {
    *holder = 0;
    if (record("hold_target", path)) {
        fake_reason("hold_target", path);
        return HOST_HOLD_FAILED;
    }
    auto it = state().held.find(fake::key(path));
    // Only set_target_held() makes a target busy. Taking one leaves no mark, so a second call for
    // the same path takes it again.
    if (it == state().held.end())
        return HOST_HOLD_TAKEN;
    *holder = it->second;
    return HOST_HOLD_BUSY;
}

// The last call wins, and a NULL report withdraws the earlier one. context is kept as a bare
// pointer and must live until then.
void host_on_stop(void (*report)(void *context), void *context) {
    record("on_stop", report == nullptr ? "-" : "report");
    state().stop_report = report;
    state().stop_context = context;
}

// Gives the signal that ended the last command, or 0 with an empty name. A name too long for the
// buffer is cut, and a size of 0 writes nothing.
int host_command_signal(char *name, size_t size) {
    fake::State &s = state();
    if (size > 0)
        name[0] = '\0';
    if (record("command_signal", "") || s.last_signal.first == 0)
        return 0;
    if (size > 0)
        snprintf(name, size, "%s", s.last_signal.second.c_str());
    return s.last_signal.first;
}

// ---- Listings -------------------------------------------------------------

void fake::set_file_size(const std::string &path, unsigned long long size) {
    state().sizes[fake::key(path)] = size;
}

namespace {

// An open listing: the matching files, found at once, and the next to give.
struct FakeListing {
    // Names and sizes as they were when the listing was opened; files added later do not appear.
    std::vector<std::pair<std::string, unsigned long long>> files;
    size_t next = 0;
};

// The normal files that match pattern, as host_find_first() matches them,
// in byte order of their upper-cased paths.
FakeListing *list_matches(const char *pattern) {
    std::string k = fake::upper(pattern);
    size_t slash = k.find_last_of('\\');
    std::string dir = slash == std::string::npos ? "" : fake::key(k.substr(0, slash + 1));
    std::string name = slash == std::string::npos ? k : k.substr(slash + 1);
    // Passes to the caller, who keeps it in host_found::search; host_find_close() deletes it.
    FakeListing *listing = new FakeListing;
    for (const auto &f : state().files) {
        size_t fs = f.first.find_last_of('\\');
        std::string fdir = fs == std::string::npos ? "" : fake::key(f.first.substr(0, fs + 1));
        std::string fname = fs == std::string::npos ? f.first : f.first.substr(fs + 1);
        // Names of HOST_NAME_SIZE characters or more are left out here because next_listed()
        // copies a name and its zero byte without checking the length.
        if (!f.second || fdir != dir || !fake::wild(name.c_str(), fname.c_str()) ||
            fname.size() >= HOST_NAME_SIZE)
            continue;
        auto size = state().sizes.find(f.first);
        listing->files.emplace_back(fname, size == state().sizes.end() ? 0 : size->second);
    }
    return listing;
}

bool next_listed(host_found *found) {
    FakeListing *listing = static_cast<FakeListing *>(found->search);
    // A closed listing has a null search, so asking it for more gives nothing instead of reading
    // freed memory.
    if (listing == nullptr || listing->next >= listing->files.size())
        return false;
    const auto &file = listing->files[listing->next++];
    std::memcpy(found->name, file.first.c_str(), file.first.size() + 1);
    found->size = file.second;
    return true;
}

} // namespace

int host_find_first_file(const char *pattern, host_found *found) {
    // Set before anything can fail, so that host_find_close() has a null pointer to work on even
    // after a failed call.
    found->search = nullptr;
    if (record("find_first_file", pattern)) {
        fake_reason("find_first_file", pattern);
        return 0;
    }
    found->search = list_matches(pattern);
    if (next_listed(found))
        return 1;
    // With no match the listing is closed here, and the caller has nothing to free.
    host_find_close(found);
    fake_reason("find_first_file", pattern);
    return 0;
}

int host_find_next_file(host_found *found) {
    // The end of the listing and a call made to fail look alike: both close the listing and give
    // 0, and neither sets a reason.
    if (!record("find_next_file", "") && next_listed(found))
        return 1;
    host_find_close(found);
    return 0;
}

void host_find_close(host_found *found) {
    // Deleting a null pointer does nothing, so closing twice, or after the listing ended by
    // itself, does no harm.
    delete static_cast<FakeListing *>(found->search);
    found->search = nullptr;
}

int host_free_space(const char *path, unsigned long long *bytes) {
    const fake::State::Volume *volume = fake::volume_of(path);
    // A volume found for the path takes precedence even when its own figure is negative; the
    // general figure is not tried then.
    long long space = volume != nullptr ? volume->free_bytes : fake::state().free_space;
    if (fake::record("free_space", path) || space < 0) {
        fake_reason("free_space", path);
        return -1;
    }
    *bytes = (unsigned long long)space;
    return 0;
}

int host_sync_volume(const char *path) {
    if (fake::record("sync_volume", path)) {
        fake_reason("sync_volume", path);
        return -1;
    }
    return 0;
}

const char *host_help_note(void) {
    return "See the fake host's manual.\n";
}

int host_check_value(const char *value, int from) {
    // The log tells the two origins apart: a typed X is recorded as "typed X", any other as
    // "argument X".
    std::string arg = std::string(from == HOST_VALUE_TYPED ? "typed " : "argument ") + value;
    if (fake::record("check_value", arg)) {
        fake_reason("check_value", arg.c_str());
        return 0;
    }
    return 1;
}

int host_keeps_name(const char *path) {
    if (fake::record("keeps_name", path)) {
        fake_reason("keeps_name", path);
        return 0;
    }
    return 1;
}

// Gives 0 and the owner's name only for a path given to set_owner(). A call made to fail gives 1
// here, with the name empty.
int host_may_change(const char *path, char *owner, size_t size) {
    if (size > 0)
        owner[0] = '\0';
    auto it = fake::state().owners.find(fake::key(path));
    if (fake::record("may_change", path) || it == fake::state().owners.end())
        return 1;
    if (size > 0)
        snprintf(owner, size, "%s", it->second.c_str());
    return 0;
}

int host_is_own_dir(const char *path, int scope) {
    (void)scope;
    const auto &not_own = fake::state().not_own;
    auto it = not_own.find(fake::upper(path));
    if (fake::record("is_own_dir", path)) {
        fake_reason("is_own_dir", path);
        return 0;
    }
    if (it == not_own.end())
        return 1;
    // Replaces the stored reason with the text given to set_not_own(), not with the usual "fake
    // ... failed".
    fake::state().reason = it->second;
    return 0;
}
// ---- The plan of the copies ---------------------------------------------------

namespace {

// One planned file as the fake host holds it: host_planned_file with its
// texts of any length.
struct FakeFile {
    std::string source, dest;
    unsigned char stands = HOST_STANDS_NOTHING;
    unsigned short refused = 0;
    // The index in the plan's files of the earlier planned file this one overwrites; -1 for none,
    // as 0 is a valid index.
    long replaces = -1;
    unsigned long long size = 0, blocks = 0, old_size = 0, old_blocks = 0;
    // Stays empty when the file to be replaced is itself still to be written; host_plan_file()
    // then takes the identity from that file's left.
    host_file_id was = {};  // what the plan saw there
    host_file_id left = {}; // what its copy left, as host_plan_note_file() found it
    // Only files with this mark get their left filled in by host_plan_note_file().
    bool replaced_later = false;
};

// The plan as the fake host holds it.
struct FakePlan {
    // Each copy owns the run of files that starts at its first and is count long.
    std::vector<host_planned_copy> copies;
    std::vector<FakeFile> files;
    // When several copies write one path, this holds the last of them.
    std::map<std::string, long> written; // key of each file written -> its planned file
};

// A DOS path's directory part, with its separator, as given.
std::string dir_part(const std::string &path) {
    size_t cut = path.find_last_of("\\/");
    // "C:A.TXT" has no separator, so the cut falls after the colon and gives "C:"; "C:\D\A.TXT"
    // gives "C:\D\" and "A.TXT" gives "".
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// Nothing is put after a colon: "C:" and "A" must give "C:A", as "C:\A" would mean the root
// instead of the drive's current directory.
std::string join_given(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':')
        return dir + name;
    return dir + "\\" + name;
}

// Room in whole blocks of 4096 bytes, as a file system gives it.
unsigned long long in_blocks(unsigned long long size) {
    // Rounds up: 0 stays 0, 1 and 4096 give 4096, and 4097 gives 8192.
    return (size + 4095) / 4096 * 4096;
}

void plan_one(FakePlan *plan, const std::set<std::string> &made, const host_copy_order &order) {
    host_planned_copy copy = {};
    copy.first = plan->files.size();
    std::string dir, pattern;
    fake::split_key(order.source, &dir, &pattern);
    std::vector<std::string> matched = fake::matches_in(dir, pattern);
    // A set, since a name may both exist now and be written by an earlier copy; it must be planned
    // once. If copy 1 brings A.DBF to D:\X, copy 2 from D:\X\*.* finds it although it is not there
    // yet.
    std::set<std::string> found(matched.begin(), matched.end());
    for (const auto &w : plan->written) {
        std::string wdir, wname;
        fake::split_key(w.first, &wdir, &wname);
        if (wdir == dir && fake::wild(pattern.c_str(), wname.c_str()))
            found.insert(wname);
    }
    std::vector<std::string> names(found.begin(), found.end());
    copy.runs = !names.empty();
    std::string dest = fake::key(order.dest);
    // Directories that are still to be made count as well, or files meant for them would be
    // planned onto one single path.
    bool into_dir = fake::is_dir(dest) || made.count(dest) != 0;
    copy.into_dir = into_dir;
    for (const std::string &name : names) {
        std::string from = fake::join_key(dir, name);
        std::string to = into_dir ? fake::join_key(dest, name) : dest;
        FakeFile file;
        file.source = join_given(dir_part(order.source), name);
        file.dest = into_dir ? join_given(order.dest, name) : order.dest;
        // An earlier planned file settles the size of the source, since the file now at that path
        // will have been overwritten by then.
        auto earlier = plan->written.find(from);
        file.size = earlier != plan->written.end() ? plan->files[size_t(earlier->second)].size
                                                   : fake::size_of(from);
        file.blocks = in_blocks(file.size);
        // Planned files are looked at before the model, because they will stand there when this
        // copy runs. Only a path that no earlier file writes is judged by what exists now.
        auto there = plan->written.find(to);
        if (there != plan->written.end()) {
            file.replaces = there->second;
            plan->files[size_t(there->second)].replaced_later = true;
            file.stands = HOST_STANDS_FILE;
            file.old_size = plan->files[size_t(there->second)].size;
        } else if (fake::is_dir(to)) {
            file.stands = HOST_STANDS_DIR;
            file.refused |= HOST_REFUSED_NOT_FILE;
        } else if (fake::is_file(to)) {
            file.stands = HOST_STANDS_FILE;
            file.old_size = fake::size_of(to);
            file.was = host_file_id{0, fake::id_of(to), 0};
            if (state().read_only.count(to) != 0)
                file.refused |= HOST_REFUSED_READ_ONLY;
        }
        file.old_blocks = in_blocks(file.old_size);
        // Stored before the push, so the size of files is the index this file is about to get.
        // Both lookups above must come first, or the file would appear to replace itself.
        plan->written[to] = long(plan->files.size());
        plan->files.push_back(file);
    }
    copy.count = plan->files.size() - copy.first;
    plan->copies.push_back(copy);
}

} // namespace

int host_plan_copies(const host_copy_order *orders, size_t count, const char *const *made,
                     size_t made_count, host_plan *plan) {
    *plan = host_plan{};
    if (record("plan_copies", "")) {
        fake_reason("plan_copies", "");
        return -1;
    }
    // Keys, so that the destinations in plan_one() are found here whatever their case or trailing
    // separator.
    std::set<std::string> made_dirs;
    for (size_t i = 0; i < made_count; i++)
        made_dirs.insert(fake::key(made[i]));
    // Held in the State, so the plan lives until host_plan_free() or reset(); the caller's
    // host_plan only points into it.
    auto held = std::make_shared<FakePlan>();
    state().plans.push_back(held);
    FakePlan *own = held.get();
    // The order matters: each copy is planned against what the ones before it will have written.
    for (size_t i = 0; i < count; i++)
        plan_one(own, made_dirs, orders[i]);
    // Filled in only after the last copy is planned, since a growing vector may move its data and
    // leave copies pointing at freed memory.
    plan->own = own;
    plan->copy_count = own->copies.size();
    plan->copies = own->copies.data();
    plan->file_count = own->files.size();
    return 0;
}

// Made to fail, it reports a file the copy brought beyond the plan.
int host_plan_extra(const host_plan *plan, size_t copy, char *path, size_t size) {
    (void)plan;
    std::string what = "copy " + std::to_string(copy);
    // Works the other way round from the other services: fail_call("plan_extra", n) is how a test
    // makes an extra file appear. Otherwise the answer is 0 and path is left alone.
    if (!record("plan_extra", what))
        return 0;
    snprintf(path, size, "X:\\EXTRA.DBD");
    return 1;
}

int host_plan_file(const host_plan *plan, size_t k, host_planned_file *file) {
    *file = host_planned_file{};
    // Set apart from the zeroed rest, because 0 would name the plan's first file.
    file->replaces = -1;
    const FakePlan *own = static_cast<const FakePlan *>(plan->own);
    if (own == nullptr || k >= own->files.size())
        return -1;
    const FakeFile &f = own->files[k];
    // The plan holds texts of any length; here they are cut to fit the fixed fields.
    snprintf(file->source, sizeof file->source, "%s", f.source.c_str());
    snprintf(file->dest, sizeof file->dest, "%s", f.dest.c_str());
    file->stands = f.stands;
    file->refused = f.refused;
    file->replaces = f.replaces;
    file->size = f.size;
    file->blocks = f.blocks;
    file->old_size = f.old_size;
    file->old_blocks = f.old_blocks;
    // For a file that replaces a planned one, the answer depends on when it is asked: it is empty
    // until host_plan_note_file() has noted the earlier file.
    file->was = f.replaces >= 0 ? own->files[size_t(f.replaces)].left : f.was;
    return 0;
}

void host_plan_note_file(host_plan *plan, size_t k, const char *dir, const char *name) {
    FakePlan *own = static_cast<FakePlan *>(plan->own);
    record("plan_note_file", std::to_string(k));
    // The call is recorded in any case, but an identity is stored only for a file that a later
    // copy replaces. It must be noted after its own copy and before that later one, which gives
    // the path a new identity.
    if (own == nullptr || k >= own->files.size() || !own->files[k].replaced_later)
        return;
    // The look is the note's own: it records no "file_in".
    std::string path = fake::key(std::string(dir) + "\\" + name);
    own->files[k].left =
        fake::is_file(path) ? host_file_id{0, fake::id_of(path), 0} : host_file_id{};
}

void host_plan_free(host_plan *plan) {
    auto &plans = state().plans;
    // Finds the plan by its address. Clearing the caller's plan afterwards makes a second free
    // match nothing, as no held plan is null.
    for (size_t i = 0; i < plans.size(); i++)
        if (plans[i].get() == plan->own)
            plans.erase(plans.begin() + long(i));
    *plan = host_plan{};
}

int host_file_size(const char *path, unsigned long long *size) {
    std::string k = fake::key(path);
    // On failure size is left untouched, so the caller must look at the result first.
    if (record("file_size", path) || !fake::is_file(k)) {
        fake_reason("file_size", path);
        return 0;
    }
    *size = fake::size_of(k);
    return 1;
}

int host_file_id_in(const char *dir, const char *name, host_file_id *id) {
    std::string path = std::string(dir) + "\\" + name;
    // Recorded as "file_in", the name under which host_file_in() shows as well, since it calls
    // this function. One fail_call("file_in", n) counts the calls of both.
    if (record("file_in", path) || !fake::is_file(fake::key(path))) {
        fake_reason("file_in", path.c_str());
        return 0;
    }
    *id = host_file_id{0, fake::id_of(fake::key(path)), 0};
    return 1;
}

int host_file_in(const char *dir, const char *name) {
    host_file_id id;
    return host_file_id_in(dir, name, &id);
}

int host_own_copy(const char *dir, const char *name) {
    std::string path = std::string(dir) + "\\" + name;
    if (record("own_copy", path)) {
        fake_reason("own_copy", path.c_str());
        return -1;
    }
    return 0;
}

int host_free_files(const char *path, unsigned long long *files) {
    const fake::State::Volume *volume = fake::volume_of(path);
    // Chosen as in host_free_space(): the nearest volume first, then the general figure, and a
    // negative count fails.
    long long count = volume != nullptr ? volume->free_files : fake::state().free_files;
    if (fake::record("free_files", path) || count < 0) {
        fake_reason("free_files", path);
        return -1;
    }
    *files = (unsigned long long)count;
    return 0;
}

int host_copy_in_place(void) {
    return fake::state().copy_in_place ? 1 : 0;
}

size_t host_copy_batch(void) {
    return fake::state().copy_batch;
}

int host_volume_id(const char *path, unsigned long long *id) {
    // Only a directory of the model has a volume, so a path still to be made fails.
    if (fake::record("volume_id", path) || !fake::is_dir(fake::key(path))) {
        fake_reason("volume_id", path);
        return -1;
    }
    // Without a set volume the identity is 0, so two such directories appear to lie on the same
    // volume.
    const fake::State::Volume *volume = fake::volume_of(path);
    *id = volume != nullptr ? volume->id : 0;
    return 0;
}

int host_same_dir(const char *a, const char *b) {
    // Follows a single link and no chain; a path that is not a link stands for itself.
    auto resolved = [](const char *path) {
        std::string k = fake::key(path);
        auto it = fake::state().dir_links.find(k);
        return it == fake::state().dir_links.end() ? k : it->second;
    };
    std::string ka = resolved(a), kb = resolved(b);
    record("same_dir", std::string(a) + "|" + b);
    // Both must come to the same directory, and that directory must exist in the model: a link to
    // a missing target is not the same as anything.
    if (ka.empty() || ka != kb || !fake::is_dir(ka))
        return 0;
    // Compares the names as given, before links are followed. "c:\data\" and "C:\DATA" are one
    // name; a link and its target are not.
    if (fake::key(a) == fake::key(b))
        return HOST_SAME_NAME;
    return fake::state().dir_mounts.count(fake::key(a)) != 0 ? HOST_SAME_BY_MOUNT
                                                             : HOST_SAME_BY_LINK;
}

int host_takes_entries(const char *path) {
    if (fake::record("takes_entries", path)) {
        fake_reason("takes_entries", path);
        return 0;
    }
    return 1;
}

// ---- Keeping replaced files ---------------------------------------------------

void fake::set_keep_way(int way) {
    fake::state().keep_way = way;
}

void fake::set_keeps_in_copy(bool on) {
    fake::state().keeps_in_copy = on;
}

void fake::set_time_stamp(const std::string &stamp) {
    fake::state().time_stamp = stamp;
}

int host_time_stamp(char *buf, size_t size) {
    const std::string &stamp = fake::state().time_stamp;
    // The stamp needs room for its zero byte, so a stamp of 15 characters takes a buffer of at
    // least 16.
    if (fake::record("time_stamp", "") || stamp.size() >= size) {
        fake_reason("time_stamp", "");
        return -1;
    }
    std::memcpy(buf, stamp.c_str(), stamp.size() + 1);
    return 0;
}

// Gives what set_keep_way() chose, whatever the directories; record()'s answer is not used, so
// fail_call() has no effect here.
int host_keep_way(const char *dir, const char *under) {
    fake::record("keep_way", std::string(dir) + " " + under);
    return fake::state().keep_way;
}

// Gives -1 on failure, 0 when a file of that name is already kept, and otherwise the way in which
// it was kept. keep_dir must exist as a directory.
int host_keep_file(const char *dir, const char *name, const char *keep_dir) {
    std::string from = std::string(dir) + "\\" + name;
    std::string to = std::string(keep_dir) + "\\" + name;
    if (fake::record("keep_file", from) || !fake::is_file(from) || !fake::is_dir(keep_dir)) {
        fake_reason("keep_file", from.c_str());
        return -1;
    }
    // The first file kept stays: a later one of the same name must not take the place of the
    // original.
    if (fake::is_file(to))
        return 0;
    fake::State &s = fake::state();
    s.files[fake::key(to)] = s.files[fake::key(from)];
    // Only a copy is a new file. A link and a move keep the identity of the original, which is
    // read here before a move erases it below.
    s.ids[fake::key(to)] =
        s.keep_way == HOST_KEEP_COPY ? ++s.last_id : fake::id_of(fake::key(from));
    if (s.keep_way == HOST_KEEP_MOVE) {
        s.files.erase(fake::key(from));
        s.ids.erase(fake::key(from));
    }
    return s.keep_way;
}

int host_copy_can_keep(const char *dir, const char *keep_dir) {
    // The answer binds the test: when it is no, a later host_run_copy() with a keep_dir fails the
    // test in run_interpreter().
    fake::record("copy_can_keep", std::string(dir) + " " + keep_dir);
    return fake::state().keeps_in_copy ? 1 : 0;
}

int host_keep_sync(const char *keep_dir) {
    if (fake::record("keep_sync", keep_dir)) {
        fake_reason("keep_sync", keep_dir);
        return -1;
    }
    return 0;
}

int host_keep_mend(const char *dir, const char *name, unsigned long long size,
                   const char *keep_dir) {
    (void)size;
    std::string path = std::string(dir) + "\\" + name;
    // Logged as "dir\name from keep_dir", with "-" for a NULL keep_dir. The model itself is not
    // changed.
    if (fake::record("keep_mend", path + " from " + (keep_dir != NULL ? keep_dir : "-"))) {
        fake_reason("keep_mend", path.c_str());
        return -1;
    }
    return 0;
}

size_t host_full_path_length(const char *path) {
    record("full_path_length", path);
    // The path is taken to be full already, so its length is the one given.
    return std::strlen(path);
}

size_t host_max_copy_path(void) {
    return fake::kMaxCopyPath;
}

// Sets both ranges, ends included; a range whose first byte is 0 is switched off. Both are off
// after reset().
void fake::set_lead_bytes(unsigned char first, unsigned char last, unsigned char first2,
                          unsigned char last2) {
    fake::state().lead_ranges[0] = first;
    fake::state().lead_ranges[1] = last;
    fake::state().lead_ranges[2] = first2;
    fake::state().lead_ranges[3] = last2;
}

size_t host_char_bytes(const char *text) {
    if (text[0] == '\0')
        return 0;
    const unsigned char *r = fake::state().lead_ranges;
    unsigned char c = (unsigned char)text[0];
    bool lead = (r[0] != 0 && c >= r[0] && c <= r[1]) || (r[2] != 0 && c >= r[2] && c <= r[3]);
    // A lead byte at the very end counts as one, so that a caller who steps by the result does not
    // jump over the zero byte. With the range 0x81 to 0x9F, the bytes 81 40 give 2 and a lone 81
    // gives 1.
    return lead && text[1] != '\0' ? 2 : 1;
}
