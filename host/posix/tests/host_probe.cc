// A small program over the host services for tests that need a fresh
// process.  Each argument is one step, run in order:
//   set=ENTRY  get=NAME  print=TEXT  chars=N (N single 'a' prints)
//   raw=TEXT (written past the console buffer)  read  end
//   run=TEXT (a line feed is added)  self=SIZE  is_dir=PATH  mkdir=PATH
//   find=PATTERN
// Called as "host_probe /c TEXT" it acts as a command interpreter that
// reports its arguments and environment and exits with the status that a
// text "exit N" asks for.
#include "host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace {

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

bool starts(const char *arg, const char *prefix, const char **value) {
    size_t len = strlen(prefix);
    if (strncmp(arg, prefix, len) != 0)
        return false;
    *value = arg + len;
    return true;
}

void run_step(const char *arg) {
    const char *v = nullptr;
    if (starts(arg, "set=", &v)) {
        host_printf("set %d\n", host_setenv(v));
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
        host_printf("status %d\n", host_run_command((std::string(v) + "\n").c_str()));
    } else if (starts(arg, "self=", &v)) {
        std::string buf(size_t(atoi(v)), 'x');
        int r = host_program_path(&buf[0], buf.size());
        host_printf("self %d [%s]\n", r, buf.c_str());
    } else if (starts(arg, "is_dir=", &v)) {
        host_printf("is_dir %d\n", host_is_dir(v));
    } else if (starts(arg, "mkdir=", &v)) {
        host_printf("mkdir %d\n", host_make_dir(v));
    } else if (starts(arg, "find=", &v)) {
        host_printf("find %d\n", host_find_first(v));
    } else {
        host_printf("unknown step %s\n", arg);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "/c") == 0)
        return interpreter(argc, argv);
    host_init(argc, argv);
    for (int i = 1; i < argc; ++i)
        run_step(argv[i]);
    host_exit(0);
}
