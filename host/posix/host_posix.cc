// The host services on a POSIX system, through the DOS personality of
// dospath.h: console streams, files, the process environment table and
// child processes.
#include "host.h"

#include "dospath.h"
#include "env_table.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The COMSPEC entry added at start; it lives until exit.
std::string comspec_entry;

bool input_ended = false;

const char kInterpreterName[] = "kestra-cmd";
const size_t kBlockSize = 512;

// The block buffer of standard output; setvbuf needs one of its own for
// the size to hold.
char out_buffer[kBlockSize];

// The table as a NULL-terminated envp array.
std::vector<const char *> env_array() {
    std::vector<const char *> envp(env_table);
    envp.push_back(nullptr);
    return envp;
}

// The drive map, built at the first call and again only when the table's
// drive entries have changed since, as each build resolves every root.
// Throws std::bad_alloc.
const dos::DriveMap &drive_map() {
    static dos::DriveMap map;
    static std::vector<const char *> built_from;
    static bool built = false;
    std::vector<const char *> entries;
    for (const char *entry : env_table)
        if (strncmp(entry, "KESTRA_DRIVE_", 13) == 0)
            entries.push_back(entry);
    if (!built || entries != built_from) {
        map = dos::drive_map_from_env(env_array().data());
        built_from.swap(entries);
        built = true;
    }
    return map;
}

bool program_dos_path(std::string *dos_path) {
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0)
        return false;
    exe[len] = '\0';
    return dos::to_dos(drive_map(), exe, dos_path);
}

// Adds COMSPEC naming the interpreter beside this program, when absent.
void add_comspec() {
    if (host_getenv("COMSPEC") != nullptr)
        return;
    std::string self;
    if (!program_dos_path(&self))
        return;
    comspec_entry = "COMSPEC=" + self.substr(0, self.rfind('\\') + 1) + kInterpreterName;
    host_setenv(comspec_entry.c_str());
}

void set_up_console() {
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, out_buffer, _IOFBF, kBlockSize);
}

// Size of the environment block a child would get.
size_t env_block_size() {
    size_t size = 1;
    for (const char *entry : env_table)
        size += strlen(entry) + 1;
    return size;
}

// The host path of the program COMSPEC names, or false when it names none.
bool interpreter_path(const char *comspec, std::string *host_path) {
    struct stat st;
    return dos::to_host(drive_map(), comspec, host_path) && stat(host_path->c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// Starts the interpreter with SIGPIPE back at its default action: this
// process ignores it, and an ignored signal would stay ignored across exec.
int spawn_interpreter(pid_t *pid, const std::string &program, const char *const *argv,
                      const char *const *envp) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    int err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    if (err == 0)
        err = posix_spawn(pid, program.c_str(), nullptr, &attr, const_cast<char **>(argv),
                          const_cast<char **>(envp));
    posix_spawnattr_destroy(&attr);
    return err;
}

// Waits for the child and turns its end into a status.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

void host_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    set_up_console();
    // A reader that has gone makes a write fail (EPIPE, ignored like any
    // failed write) instead of ending the run part-way.
    signal(SIGPIPE, SIG_IGN);
    env_table.clear();
    try {
        for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            env_table.push_back(*entry);
        add_comspec();
    } catch (const std::bad_alloc &) {
        // No part of an environment: without COMSPEC no command is run.
        env_table.clear();
    }
}

// ---- Console ------------------------------------------------------------

// host_write, host_print, host_printf and host_flush: stdio_console.cc.

// Reads one byte at a time, so that no input is taken from a child's share.
int host_read_char(void) {
    if (input_ended)
        return HOST_EOF;
    fflush(stdout);
    unsigned char c;
    ssize_t got;
    do
        got = read(STDIN_FILENO, &c, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) {
        input_ended = true;
        return HOST_EOF;
    }
    return c;
}

void host_end_input(void) {
    input_ended = true;
}

void host_exit(int status) {
    fflush(stdout);
    exit(status);
}

// ---- Files --------------------------------------------------------------

// Each service that allocates gives its failure result when memory runs
// out, and an empty path fails in dos::to_host.

int host_is_dir(const char *path) {
    try {
        std::string host_path;
        struct stat st;
        return dos::to_host(drive_map(), path, &host_path) && stat(host_path.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int host_make_dir(const char *path) {
    try {
        std::string host_path;
        if (!dos::to_host(drive_map(), path, &host_path))
            return -1;
        return mkdir(host_path.c_str(), 0777) == 0 ? 0 : -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int host_find_first(const char *pattern) {
    try {
        return dos::find_first(drive_map(), pattern);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

// ---- Process environment table ------------------------------------------

// host_getenv and host_setenv: env_table.cc.

// ---- Own program and commands -------------------------------------------

int host_program_path(char *buf, size_t size) {
    if (size == 0)
        return -1;
    buf[0] = '\0';
    try {
        std::string path;
        if (!program_dos_path(&path) || path.size() > size - 1)
            return -1;
        memcpy(buf, path.c_str(), path.size() + 1);
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int host_run_command(const char *text) {
    const char *comspec = host_getenv("COMSPEC");
    try {
        std::string program;
        if (strlen(text) > HOST_MAX_COMMAND || comspec == nullptr ||
            !interpreter_path(comspec, &program) || env_block_size() >= HOST_MAX_ENV_BLOCK)
            return -1;
        std::vector<const char *> envp = env_array();
        const char *argv[] = {comspec, "/c", text, nullptr};
        fflush(stdout);
        pid_t pid;
        if (spawn_interpreter(&pid, program, argv, envp.data()) != 0)
            return -1;
        return wait_status(pid);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Entry names compare byte for byte, with case.
bool env_name_equal(const char *entry, const char *name, size_t len) {
    return strncmp(entry, name, len) == 0;
}
