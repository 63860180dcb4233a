// peak_rss: runs a program and prints the peak resident memory of that one
// process, not of its children.  The program is traced only to stop it as
// it exits, while its memory is still there to read.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The VmHWM line of a process's status, in KiB; -1 when unreadable.
long high_water_kib(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// Starts the program stopped under trace; -1 when it cannot be started.
pid_t start_traced(char **argv) {
    pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[0], argv);
        std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Follows the traced program to its end; records its peak as it exits.
int follow(pid_t pid, long *peak_kib) {
    int status = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(pid, &status, 0) < 0)
            return 127;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        int sig = WSTOPSIG(status);
        if (!options_set) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            options_set = true;
            sig = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            *peak_kib = high_water_kib(pid);
            sig = 0;
        } else if (sig == SIGTRAP) {
            sig = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
    }
}

// Appends "peak_rss_kib N" to the log file, or to standard error.
void report(const char *log_path, long peak) {
    std::FILE *out = log_path != nullptr ? std::fopen(log_path, "a") : stderr;
    if (out == nullptr) {
        std::perror(log_path);
        return;
    }
    std::fprintf(out, "peak_rss_kib %ld\n", peak);
    if (out != stderr)
        std::fclose(out);
}

} // namespace

int main(int argc, char **argv) {
    const char *log_path = nullptr;
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "-o") == 0) {
        log_path = argv[2];
        first = 3;
    }
    if (argc <= first) {
        std::fputs("usage: peak_rss [-o LOG] PROGRAM [ARGUMENT...]\n"
                   "Runs PROGRAM and reports \"peak_rss_kib N\", the peak resident memory of\n"
                   "that process alone, on standard error or appended to LOG.\n",
                   stderr);
        return 2;
    }
    pid_t pid = start_traced(argv + first);
    if (pid < 0) {
        std::perror("peak_rss: fork");
        return 127;
    }
    long peak = -1;
    int status = follow(pid, &peak);
    report(log_path, peak);
    return status;
}
