// Running an outside program named as a DOS path.
#include "commands.h"
#include "program_lookup.h"

#include "child_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace cmd {

namespace {

// The statuses of a program that was not started, as shells give them:
// none found, and one found that could not be started.
const int kNotFound = 127;
const int kNotStarted = 126;

// Finds the program file by the interpreter's one rule (program_lookup.h).
bool find_program(const dos::DriveMap &map, const std::string &name, std::string *host_path) {
    return dos::find_program_file(map, name, host_path);
}

bool is_batch_file(const std::string &host_path) {
    return dos::is_batch_file(host_path);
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

// Turns the end of a program into an exit status.  A program ended by a
// signal ends this interpreter by the same signal, after its message, so
// that the caller can tell it from a program that exited with a status
// of 128 or more (a shell shows both as 128 plus the number).
int exit_status(int status, const std::string &name) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::fprintf(stderr, "%s ended by signal %d (%s)\n", name.c_str(), sig, strsignal(sig));
        child::end_as_signalled(sig);
    }
    return WEXITSTATUS(status);
}

} // namespace

int run_program(const dos::DriveMap &map, const std::vector<std::string> &words) {
    std::string host_path;
    if (!find_program(map, words[0], &host_path)) {
        std::fputs("Bad command or file name\n", stderr);
        return kNotFound;
    }
    std::string name = shown_path(map, host_path);
    if (is_batch_file(host_path)) {
        std::fprintf(stderr, "Batch files are not supported - %s\n", name.c_str());
        return kNotStarted;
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
    int status = 0;
    int err = child::run_and_wait(host_path.c_str(), argv.data(), envp.data(), &status);
    if (err != 0) {
        std::fprintf(stderr, "Cannot run %s: %s\n", name.c_str(),
                     child::start_failure(host_path, err).c_str());
        return kNotStarted;
    }
    return exit_status(status, name);
}

} // namespace cmd
