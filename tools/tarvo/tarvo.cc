// tarvo: a stand-in for the outside converter.  It checks what it is
// given, says what it would convert, records its arguments and environment
// in a log file in the database directory, and converts nothing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <stdlib.h>
#define tarvo_environ _environ
#else
#include "dospath.h"
extern char **environ;
#define tarvo_environ environ
#endif

namespace {

const char usage_text[] =
    "Usage: TARVO -p|-l SOURCE REVISION DBDIR\n"
    "\n"
    "A stand-in for the converter: it checks its arguments and environment,\n"
    "prints what it would convert, and appends a record to DBDIR\\TARVO.LOG.\n"
    "It converts nothing.\n"
    "\n"
    "  -p        DBDIR is the type database\n"
    "  -l        DBDIR is the instance database\n"
    "  SOURCE    the source project directory; it must exist\n"
    "  REVISION  the source revision, recorded as given\n"
    "  DBDIR     the database directory; it must exist and hold NUVDB.DBD\n"
    "\n"
    "The environment entries WD and IMP must be set.  WD, IMP and PATH, and\n"
    "the names of all entries in their order, go into the record.\n"
    "\n"
    "Exit status: 0, or 1 when a check fails (a message names it).  When\n"
    "TARVO_EXIT is set to a number from 0 to 255, tarvo does all of the above\n"
    "and then exits with that status; tests use it to play a converter that\n"
    "failed.  When TARVO_CONVERT is set, tarvo also appends the line\n"
    "\"converted from REVISION\" to DBDIR\\NUVDB.DBD, as a converter writes its\n"
    "database.\n";

// Reports a failed check and gives the status for it.
int refuse(const std::string &message) {
    std::fprintf(stderr, "TARVO: %s\n", message.c_str());
    return 1;
}

#ifdef _WIN32
// Paths are native here: the system resolves them.
bool host_path(const std::string &dos_path, std::string *out) {
    *out = dos_path;
    return true;
}
#else
// Resolves a DOS path through the same drive map as the tool's host.
bool host_path(const std::string &dos_path, std::string *out) {
    static dos::DriveMap map = dos::drive_map_from_env(tarvo_environ);
    return dos::to_host(map, dos_path, out);
}
#endif

// Whether the DOS path names an entry of the kind asked for.
bool exists_as(const std::string &dos_path, bool want_dir) {
    std::string path;
    struct stat info;
    if (!host_path(dos_path, &path) || stat(path.c_str(), &info) != 0)
        return false;
    return want_dir ? (info.st_mode & S_IFMT) == S_IFDIR : (info.st_mode & S_IFMT) == S_IFREG;
}

// The requested exit status from TARVO_EXIT: -1 when unset, -2 when invalid.
int requested_status() {
    const char *value = std::getenv("TARVO_EXIT");
    if (value == nullptr)
        return -1;
    char *end = nullptr;
    long status = std::strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || status < 0 || status > 255)
        return -2;
    return static_cast<int>(status);
}

// The name part of an environment entry.
std::string entry_name(const char *entry) {
    const char *eq = std::strchr(entry, '=');
    return eq == nullptr ? std::string(entry) : std::string(entry, eq);
}

// The record of one run: one key=value a line, a blank line after it.
std::string record(char **argv) {
    std::string text = "mode=" + std::string(argv[1]) + "\n";
    text += "source=" + std::string(argv[2]) + "\n";
    text += "revision=" + std::string(argv[3]) + "\n";
    text += "dbdir=" + std::string(argv[4]) + "\n";
    for (const char *name : {"WD", "IMP", "PATH"}) {
        const char *value = std::getenv(name);
        if (value != nullptr)
            text += std::string(name) + "=" + value + "\n";
    }
    for (char **e = tarvo_environ; e != nullptr && *e != nullptr; e++)
        text += "entry=" + entry_name(*e) + "\n";
    return text + "\n";
}

// Appends text to the file at a DOS path; returns 0 or a failure's status.
int append_to(const std::string &dos_path, const std::string &text) {
    std::string path;
    if (!host_path(dos_path, &path))
        return refuse("cannot resolve file '" + dos_path + "'");
    std::FILE *file = std::fopen(path.c_str(), "ab");
    int open_error = errno;
    if (file == nullptr)
        return refuse("cannot open file '" + dos_path + "': " + std::strerror(open_error));
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        return refuse("cannot write file '" + dos_path + "'");
    return 0;
}

// Appends the record to DBDIR\TARVO.LOG, and with TARVO_CONVERT the
// conversion's line to DBDIR\NUVDB.DBD; returns 0 or a failure's status.
int append_log(char **argv) {
    int status = append_to(std::string(argv[4]) + "\\TARVO.LOG", record(argv));
    if (status == 0 && std::getenv("TARVO_CONVERT") != nullptr)
        status = append_to(std::string(argv[4]) + "\\NUVDB.DBD",
                           "converted from " + std::string(argv[3]) + "\r\n");
    return status;
}

// Every check on the arguments and environment; returns 0 or a failure's status.
int check(int argc, char **argv) {
    if (argc != 5)
        return refuse("expected 4 arguments (-p|-l SOURCE REVISION DBDIR), got " +
                      std::to_string(argc - 1));
    std::string mode = argv[1];
    if (mode != "-p" && mode != "-l")
        return refuse("unknown mode '" + mode + "' (expected -p or -l)");
    for (const char *name : {"WD", "IMP"})
        if (std::getenv(name) == nullptr)
            return refuse(std::string("environment entry ") + name + " is not set");
    if (!exists_as(argv[2], true))
        return refuse("source directory '" + std::string(argv[2]) + "' does not exist");
    if (!exists_as(argv[4], true))
        return refuse("database directory '" + std::string(argv[4]) + "' does not exist");
    if (!exists_as(std::string(argv[4]) + "\\NUVDB.DBD", false))
        return refuse("database directory '" + std::string(argv[4]) + "' holds no NUVDB.DBD");
    if (requested_status() == -2)
        return refuse("TARVO_EXIT must be a number from 0 to 255");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    int status = check(argc, argv);
    if (status != 0)
        return status;
    const char *kind = std::strcmp(argv[1], "-p") == 0 ? "type" : "instance";
    std::printf("TARVO: would convert %s revision %s into %s (%s database)\n", argv[2], argv[3],
                argv[4], kind);
    std::fflush(stdout);
    status = append_log(argv);
    if (status != 0)
        return status;
    int requested = requested_status();
    return requested >= 0 ? requested : 0;
}
