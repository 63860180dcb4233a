// Running an outside program named as a DOS path.
#include "commands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace cmd {

namespace {

// Whether a host name ends in ".bat", in any case.
bool is_batch_file(const std::string &host_path) {
    return host_path.size() >= 4 &&
           strcasecmp(host_path.c_str() + host_path.size() - 4, ".bat") == 0;
}

// Finds the program file: the name as given, then with .COM, .EXE and
// .BAT, each looked up without regard to case.
bool find_program(const dos::DriveMap &map, const std::string &name, std::string *host_path) {
    if (name.empty())
        return false;
    static const char *const suffixes[] = {"", ".COM", ".EXE", ".BAT"};
    for (const char *suffix : suffixes) {
        struct stat st;
        if (dos::to_host(map, name + suffix, host_path) && stat(host_path->c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// The environment a program gets: this interpreter's, in its order, with
// PATH in host terms, so that a host program finds by name what lies in
// the directories of the DOS search path.  path_entry holds the new entry
// (for the first entry named exactly PATH, the one a program reads).
std::vector<char *> program_environment(const dos::DriveMap &map, std::string *path_entry) {
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) == 0 && path_entry->empty()) {
            *path_entry = "PATH=" + dos::host_search_path(map, *entry + 5);
            envp.push_back(&(*path_entry)[0]);
        } else {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    return envp;
}

// Starts the program with SIGPIPE at its default action, as programs
// expect it, even when this interpreter was started with it ignored (an
// ignored signal stays ignored across exec).  Returns 0 or an error number.
int spawn(pid_t *pid, const std::string &host_path, char *const *argv, char *const *envp) {
    posix_spawnattr_t attr;
    int err = posix_spawnattr_init(&attr);
    if (err != 0)
        return err;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    if (err == 0)
        err = posix_spawn(pid, host_path.c_str(), nullptr, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return err;
}

// Waits for the child and turns its end into an exit status.
int wait_for(pid_t pid, const std::string &name) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "Cannot wait for %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::fprintf(stderr, "%s ended by signal %d (%s)\n", name.c_str(), sig, strsignal(sig));
        return 128 + sig;
    }
    return WEXITSTATUS(status);
}

} // namespace

int run_program(const dos::DriveMap &map, const std::vector<std::string> &words) {
    std::string host_path;
    if (!find_program(map, words[0], &host_path)) {
        std::fputs("Bad command or file name\n", stdout);
        return 1;
    }
    std::string name = shown_path(map, host_path);
    if (is_batch_file(host_path)) {
        std::fprintf(stderr, "Batch files are not supported - %s\n", name.c_str());
        return 1;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(host_path.c_str()));
    for (size_t i = 1; i < words.size(); ++i)
        argv.push_back(const_cast<char *>(words[i].c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::string path_entry;
    std::vector<char *> envp = program_environment(map, &path_entry);
    pid_t pid;
    int err = spawn(&pid, host_path, argv.data(), envp.data());
    if (err != 0) {
        std::fprintf(stderr, "Cannot run %s: %s\n", name.c_str(), std::strerror(err));
        return 1;
    }
    return wait_for(pid, name);
}

} // namespace cmd
