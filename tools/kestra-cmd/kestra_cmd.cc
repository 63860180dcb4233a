// kestra-cmd: the DOS-style command interpreter that the POSIX host runs
// as COMSPEC.  It runs one command given after /c and exits with its status.
#include "cmd_line.h"
#include "commands.h"
#include "copy_rule.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

extern char **environ;

namespace {

const char usage_text[] =
    "usage: kestra-cmd /c COMMAND\n"
    "Runs one command and exits with its status.  COMMAND is\n"
    "  copy SOURCE [DESTINATION]   copy the files that match SOURCE\n"
    "  PROGRAM [ARGUMENT...]       run a program (tried as given, then .COM, .EXE\n"
    "                              and .BAT; a batch file is refused)\n"
    "Words are separated by blanks; double quotes group a word.  \"> FILE\",\n"
    "\">> FILE\" and \"< FILE\" redirect; NUL is the null device.  Drives are\n"
    "mapped by KESTRA_DRIVE_<L>=<host directory>; Z: is / unless mapped.\n";

// Opens one redirection's file and puts it in place of its standard stream.
bool redirect(const dos::DriveMap &map, const cmd::Redirection &r) {
    std::string host_path = "/dev/null";
    if (!cmd::is_null_device(r.file) && !dos::to_host(map, r.file, &host_path)) {
        std::fprintf(stderr, "Invalid drive - %s\n", r.file.c_str());
        return false;
    }
    int flags = O_RDONLY;
    if (r.kind == cmd::Redirection::output)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (r.kind == cmd::Redirection::append)
        flags = O_WRONLY | O_CREAT | O_APPEND;
    int fd = open(host_path.c_str(), flags, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot open %s: %s\n", r.file.c_str(), std::strerror(errno));
        return false;
    }
    int target = r.kind == cmd::Redirection::input ? STDIN_FILENO : STDOUT_FILENO;
    std::fflush(stdout);
    // With the standard stream closed, the file is opened on its number
    // and is already in place.
    if (fd == target)
        return true;
    bool ok = dup2(fd, target) >= 0;
    if (!ok)
        std::fprintf(stderr, "Cannot redirect to %s: %s\n", r.file.c_str(), std::strerror(errno));
    close(fd);
    return ok;
}

// Joins the words after /c into one command text.
std::string command_text(int argc, char **argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            text += ' ';
        text += argv[i];
    }
    return cmd::strip_line_end(text);
}

// Parses and runs one command text.
int run_text(const std::string &text) {
    cmd::CommandLine line;
    std::string error;
    if (!cmd::parse_command_line(text, &line, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    dos::DriveMap map = dos::drive_map_from_env(environ);
    for (const cmd::Redirection &r : line.redirections) {
        if (!redirect(map, r))
            return 1;
    }
    if (line.words.empty())
        return 0;
    if (strcasecmp(line.words[0].c_str(), "copy") == 0)
        return cmd::run_copy(map,
                             std::vector<std::string>(line.words.begin() + 1, line.words.end()));
    return cmd::run_program(map, line.words);
}

} // namespace

namespace cmd {

std::string shown_path(const dos::DriveMap &map, const std::string &host_path) {
    return dos::shown_dos_path(map, host_path);
}

} // namespace cmd

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kestra-cmd version %d.%02d build %03d\n", KESTRA_VERSION_MAJOR,
                    KESTRA_VERSION_MINOR, KESTRA_VERSION_BUILD);
        return 0;
    }
    if (argc < 2 || (std::strcmp(argv[1], "/c") != 0 && std::strcmp(argv[1], "/C") != 0)) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    // A reader that has gone fails a write of this interpreter's own, as on
    // DOS, and does not end it: a copy whose count cannot be shown has still
    // copied.  The programs it runs get SIGPIPE back at its default.
    std::signal(SIGPIPE, SIG_IGN);
    int status = run_text(command_text(argc, argv));
    std::fflush(stdout);
    return status;
}
