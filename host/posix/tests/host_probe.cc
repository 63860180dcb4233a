// A small program over the host services for tests that need a fresh
// process.  Each argument is one step, run in order:
//   set=ENTRY  get=NAME  print=TEXT  chars=N (N single 'a' prints)
//   fullpath=PATH (host_full_path_length)
//   raw=TEXT (written past the console buffer)  read  end
//   run=TEXT (a line feed is added)  copy=FLAGS|KEEP|TEXT (host_run_copy:
//   FLAGS holds s to defer the syncs, p to show progress; KEEP the folder,
//   empty for none)  self=SIZE  is_dir=PATH  mkdir=PATH
//   file_in=DIR|NAME  value=TEXT (host_check_value from the command line)
//   typed=TEXT (the same, typed at a question)
//   find=PATTERN  program=PATH (host_find_program)  fill=NAME=N (NAME=
//   and N letters f)  fillto=D (entries that make the block
//   host_max_env_block() + D bytes)
//   hold=PATH (host_hold_target: its result and the holder)  pid
//   entry_len=ENTRY (host_env_entry_length)  block (host_env_block_size
//   of the table)  volume=PATH (host_volume_id and the number)
//   failnew=N (allocation N, from 0, of the next service call fails)
//   canfail (whether failnew works: not where a memory
//   checker has replaced the allocator)
// A first argument failinit=N does the same for host_init.
// Called as "host_probe /c TEXT" it acts as a command interpreter that
// reports its arguments and environment and exits with the status that a
// text "exit N" asks for.
#include "host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <new>
#include <string>

extern char **environ;

namespace {

// Fault injection: while a host service runs, allocation number
// fail_at (from 0) throws std::bad_alloc, as when memory runs out.
long fail_at = -1;
bool armed = false;

// Runs one host service with the injection armed, and disarms it.
template <typename Call> auto in_service(Call call) -> decltype(call()) {
    armed = fail_at >= 0;
    auto result = call();
    armed = false;
    fail_at = -1;
    return result;
}

// Shows a text with its line feeds and carriage returns made visible.
std::string visible(const char *text) {
    std::string out;
    for (; *text != '\0'; ++text)
        out += *text == '\n' ? "\\n" : *text == '\r' ? "\\r" : std::string(1, *text);
    return out;
}

int interpreter(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        printf("arg %s\n", visible(argv[i]).c_str());
    for (char **entry = environ; *entry != nullptr; ++entry)
        printf("env %s\n", *entry);
    const char *text = argc > 2 ? argv[2] : "";
    return strncmp(text, "exit ", 5) == 0 ? atoi(text + 5) : 0;
}

// A text of the entry NAME= followed by count letters f, alive until exit
// since the table keeps the pointer.
// The table keeps the pointers it is given until exit, so the texts live in
// a list that lives as long (a deque never moves what it holds).
const char *filled_entry(const std::string &name, size_t count) {
    static std::deque<std::string> entries;
    entries.push_back(name + "=" + std::string(count, 'f'));
    return entries.back().c_str();
}

// Adds entries of at most 100,000 letters until the block the host counts
// is its limit plus delta bytes; an entry's name, zero and pointer count.
void fill_to(long delta) {
    size_t want = size_t(long(host_max_env_block()) + delta);
    for (int i = 0;; ++i) {
        size_t now = host_env_block_size(nullptr, 0);
        std::string name = "FILL" + std::to_string(i);
        size_t overhead = name.size() + 2 + sizeof(char *);
        if (now + overhead > want)
            break;
        size_t count = want - now - overhead < 100000 ? want - now - overhead : 100000;
        host_setenv(filled_entry(name, count));
    }
    host_printf("block %zu of %zu\n", host_env_block_size(nullptr, 0), host_max_env_block());
}

// Where the probe of the fault injection keeps what it allocates.
int *volatile allocation = nullptr;

bool starts(const char *arg, const char *prefix, const char **value) {
    size_t len = strlen(prefix);
    if (strncmp(arg, prefix, len) != 0)
        return false;
    *value = arg + len;
    return true;
}

void run_step(const char *arg) {
    const char *v = nullptr;
    if (starts(arg, "failnew=", &v)) {
        fail_at = atol(v);
    } else if (strcmp(arg, "canfail") == 0) {
        fail_at = 0;
        host_printf("canfail %d\n", in_service([] {
                        try {
                            // Through a volatile pointer, so that no
                            // optimiser drops the allocation as unused.
                            allocation = new int(0);
                            delete allocation;
                            return 0;
                        } catch (const std::bad_alloc &) {
                            return 1;
                        }
                    }));
    } else if (starts(arg, "set=", &v)) {
        host_printf("set %d\n", host_setenv(v));
    } else if (starts(arg, "fill=", &v)) {
        const char *equals = strchr(v, '=');
        std::string name(v, equals == nullptr ? strlen(v) : size_t(equals - v));
        host_printf("set %d\n",
                    host_setenv(filled_entry(name, size_t(atol(equals ? equals + 1 : "0")))));
    } else if (starts(arg, "fillto=", &v)) {
        fill_to(atol(v));
    } else if (starts(arg, "get=", &v)) {
        const char *value = host_getenv(v);
        host_printf("get %s %s\n", value ? "=" : "none", value ? value : "");
    } else if (starts(arg, "print=", &v)) {
        host_print(v);
    } else if (starts(arg, "chars=", &v)) {
        for (int i = atoi(v); i > 0; --i)
            host_write("a", 1);
    } else if (starts(arg, "raw=", &v)) {
        ssize_t ignored = write(STDOUT_FILENO, v, strlen(v));
        (void)ignored;
    } else if (strcmp(arg, "read") == 0) {
        int c = host_read_char();
        host_printf("read %d\n", c);
    } else if (strcmp(arg, "end") == 0) {
        host_end_input();
    } else if (starts(arg, "run=", &v)) {
        std::string text = std::string(v) + "\n";
        host_printf("status %d\n", in_service([&] { return host_run_command(text.c_str()); }));
    } else if (starts(arg, "copy=", &v)) {
        std::string flags(v, strcspn(v, "|"));
        std::string rest = v[flags.size()] == '|' ? v + flags.size() + 1 : "";
        std::string keep = rest.substr(0, rest.find('|'));
        std::string text = rest.substr(keep.size() + (keep.size() < rest.size() ? 1 : 0)) + "\n";
        host_copy_options options;
        options.keep_dir = keep.empty() ? nullptr : keep.c_str();
        options.defer_syncs = flags.find('s') != std::string::npos;
        options.show_progress = flags.find('p') != std::string::npos;
        host_printf("status %d\n",
                    in_service([&] { return host_run_copy(text.c_str(), &options); }));
    } else if (starts(arg, "self=", &v)) {
        std::string buf(size_t(atoi(v)), 'x');
        int r = in_service([&] { return host_program_path(&buf[0], buf.size()); });
        host_printf("self %d [%s]\n", r, buf.c_str());
    } else if (starts(arg, "fullpath=", &v)) {
        host_printf("fullpath %zu\n", in_service([&] { return host_full_path_length(v); }));
    } else if (starts(arg, "value=", &v) || starts(arg, "typed=", &v)) {
        int from = arg[0] == 'v' ? HOST_VALUE_ARGUMENT : HOST_VALUE_TYPED;
        int r = in_service([&] { return host_check_value(v, from); });
        host_printf("%.5s %d [%s]\n", arg, r, r ? "" : host_reason());
    } else if (starts(arg, "is_dir=", &v)) {
        host_printf("is_dir %d\n", in_service([&] { return host_is_dir(v); }));
    } else if (starts(arg, "file_in=", &v)) {
        std::string dir(v, strcspn(v, "|"));
        const char *name = v[dir.size()] == '|' ? v + dir.size() + 1 : "";
        host_printf("file_in %d\n", in_service([&] { return host_file_in(dir.c_str(), name); }));
    } else if (starts(arg, "mkdir=", &v)) {
        host_printf("mkdir %d\n", in_service([&] { return host_make_dir(v); }));
    } else if (starts(arg, "own=", &v)) {
        host_printf("own %d\n", in_service([&] { return host_is_own_dir(v, HOST_OWN_DIR); }));
    } else if (starts(arg, "ownlinks=", &v)) {
        host_printf("own %d\n", in_service([&] { return host_is_own_dir(v, HOST_OWN_LINKS); }));
    } else if (starts(arg, "hold=", &v)) {
        unsigned long holder = 0;
        int held = in_service([&] { return host_hold_target(v, &holder); });
        host_printf("hold %d %lu\n", held, holder);
    } else if (strcmp(arg, "pid") == 0) {
        host_printf("pid %ld\n", long(getpid()));
    } else if (strcmp(arg, "reason") == 0) {
        host_printf("reason %s\n", host_reason());
    } else if (starts(arg, "find=", &v)) {
        host_printf("find %d\n", in_service([&] { return host_find_first(v); }));
    } else if (starts(arg, "entry_len=", &v)) {
        host_printf("entry_len %zu\n", host_env_entry_length(v));
    } else if (strcmp(arg, "block") == 0) {
        host_printf("block %zu\n", host_env_block_size(nullptr, 0));
    } else if (starts(arg, "volume=", &v)) {
        unsigned long long id = 0;
        int r = host_volume_id(v, &id);
        host_printf("volume %d %llu\n", r, id);
    } else if (starts(arg, "program=", &v)) {
        host_printf("program %d\n", in_service([&] { return host_find_program(v); }));
    } else {
        host_printf("unknown step %s\n", arg);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "/c") == 0)
        return interpreter(argc, argv);
    const char *v = nullptr;
    int first = 1;
    if (argc > 1 && starts(argv[1], "failinit=", &v)) {
        fail_at = atol(v);
        first = 2;
    }
    in_service([&] {
        host_init(argc, argv);
        return 0;
    });
    for (int i = first; i < argc; ++i)
        run_step(argv[i]);
    host_exit(0);
}

// Every allocation of the probe and the host goes through these, so that
// the injection can make one fail.
void *operator new(size_t size) {
    if (armed && fail_at-- == 0)
        throw std::bad_alloc();
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void operator delete(void *p) noexcept {
    free(p);
}

void operator delete(void *p, size_t) noexcept {
    free(p);
}
