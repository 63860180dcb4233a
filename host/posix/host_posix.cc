// The host services on a POSIX system, through the DOS personality of
// dospath.h: the start, the console streams, the process environment
// table and the commands it runs, with the drive map that every service
// maps its paths by.  The file services are in host_files.cc, the plan of
// the copies in host_plan.cc, keeping in keep_posix.cc and the hold on a
// target in hold_posix.cc.
#include "host.h"

#include "child_run.h"
#include "console.h"
#include "copy_rule.h"
#include "dospath.h"
#include "env_table.h"
#include "posix_host.h"
#include "program_lookup.h"
#include "progress_line.h"
#include "reason.h"
#include "terminal_line.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

extern char **environ;

using posix_host::errno_reason;

namespace {

// The COMSPEC entry added at start; it lives until exit.
std::string comspec_entry;

bool input_ended = false;

const char kInterpreterName[] = "kestra-cmd";

// The system's limits, not DOS's: kestra-cmd takes the command text as
// one argument, so a text of up to 8191 characters runs, as on Windows.
const size_t kMaxCommand = 8191;

// The longest single string the kernel copies into a new program: one
// environment entry with its zero (Linux's MAX_ARG_STRLEN).
const size_t kMaxEntryBytes = 131072;

// Linux hands a new program at most three quarters of the default 8 MiB
// stack limit for its arguments and environment, however large the stack
// limit is; sysconf() then gives more than it would take.
const long kMaxArgSpace = 6L * 1024 * 1024;

// What the arguments of an interpreter run may take of that space: the
// interpreter's file name (at most PATH_MAX), its name as COMSPEC gives it,
// "/c" and a command text of kMaxCommand characters, with their pointers.
const size_t kArgumentReserve = 16384;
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

// The entry that asks kestra-cmd to leave its directory syncs to kestra.
// It takes a few bytes of the reserve that host_max_env_block() keeps for
// the arguments.
const char kDeferSyncs[] = "KESTRA_CMD_SYNC=caller";

// The entry that has kestra-cmd keep what its copy replaces.  Its DOS path
// fits in a few hundred bytes of the same reserve.
const char kKeepName[] = "KESTRA_CMD_KEEP=";

// The environment a command gets: the table, without any entry named like
// the ones that defer the syncs, keep replaced files or hand over the
// progress socket, which a copy gets only where its options ask for them,
// so that no other run of the interpreter gets them.  progress_entry is
// that last one, or empty.  Throws std::bad_alloc.
std::vector<const char *> child_env(const host_copy_options *options, std::string *keep_entry,
                                    const std::string &progress_entry) {
    std::vector<const char *> envp;
    const size_t name = sizeof "KESTRA_CMD_SYNC=" - 1;
    for (const char *entry : env_table)
        if (strncmp(entry, kDeferSyncs, name) != 0 &&
            strncmp(entry, kKeepName, sizeof kKeepName - 1) != 0 &&
            strncmp(entry, progress::kEntryName, strlen(progress::kEntryName)) != 0)
            envp.push_back(entry);
    if (options != nullptr && options->defer_syncs)
        envp.push_back(kDeferSyncs);
    if (options != nullptr && options->keep_dir != nullptr) {
        *keep_entry = std::string(kKeepName) + options->keep_dir;
        envp.push_back(keep_entry->c_str());
    }
    if (!progress_entry.empty())
        envp.push_back(progress_entry.c_str());
    envp.push_back(nullptr);
    return envp;
}

// The watch of a command's progress socket, for child::run_and_wait.
bool take_progress(void *channel) {
    return progress::take(static_cast<progress::Channel *>(channel));
}

void end_progress(void *channel) {
    progress::close(static_cast<progress::Channel *>(channel));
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

// The running program's file as a DOS path.  False when it cannot be
// read (*unread then holds the system's reason) or is on no mapped drive.
bool program_dos_path(std::string *dos_path, std::string *unread = nullptr) {
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) {
        if (unread != nullptr)
            *unread = len < 0 ? strerror(errno) : "it is empty";
        return false;
    }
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

// What one entry takes of a child's argument and environment space: its
// text, its zero and the pointer to it, as the kernel counts them.
size_t entry_space(const char *entry) {
    return strlen(entry) + 1 + sizeof(char *);
}

// Size of the environment a child would get, as entry_space() counts it,
// with the array's final null pointer.
size_t env_block_size(const std::vector<const char *> &table = env_table) {
    size_t size = sizeof(char *);
    for (const char *entry : table)
        size += entry_space(entry);
    return size;
}

// An entry in the form kestra-cmd hands it to the programs it starts:
// PATH in host terms, by the conversion its run_program.cc makes; any
// other entry as it is.  Throws std::bad_alloc.
std::string program_form(const char *entry) {
    if (strncmp(entry, "PATH=", 5) != 0)
        return entry;
    return "PATH=" + dos::host_search_path(drive_map(), entry + 5);
}

// The larger of the block the interpreter gets and the one it hands to a
// program it starts, which differs from it in PATH alone.  Throws
// std::bad_alloc.
size_t largest_block_size(const std::vector<const char *> &table) {
    size_t size = env_block_size(table);
    for (const char *entry : table)
        if (strncmp(entry, "PATH=", 5) == 0) {
            size_t host_len = program_form(entry).size();
            if (host_len > strlen(entry))
                size += host_len - strlen(entry);
            break; // the first PATH is the one kestra-cmd converts
        }
    return size;
}

// The first entry too long for the system to hand to a child, or NULL.
const char *overlong_entry(const std::vector<const char *> &table = env_table) {
    for (const char *entry : table)
        if (strlen(entry) >= kMaxEntryBytes)
            return entry;
    return nullptr;
}

// Why the entry set for a drive maps nothing: its value is no absolute
// directory.  A value that begins with "~" is shown as it would be with
// HOME put in its place, as a shell would have put it.  Throws
// std::bad_alloc.
std::string unmapping_entry(unsigned char letter, const char *entry) {
    const char *value = strchr(entry, '=') + 1;
    std::string name(entry, size_t(value - 1 - entry));
    std::string why = std::string("drive ") + char(toupper(letter)) + ": is not mapped: " + name +
                      " is \"" + value + "\", which is not an absolute directory";
    const char *home = nullptr;
    for (size_t i = 0; home == nullptr && i < env_table.size(); ++i)
        if (strncmp(env_table[i], "HOME=", 5) == 0)
            home = env_table[i] + 5;
    if (value[0] == '~')
        why += " (a ~ is not expanded in it)";
    why += "; set " + name + " to the directory's full path, beginning with /";
    if ((strcmp(value, "~") == 0 || strncmp(value, "~/", 2) == 0) && home != nullptr &&
        home[0] == '/')
        why += std::string(", such as ") + name + "=" + home + (value + 1);
    return why;
}

// Resolves a DOS path, leaving the reason when it cannot be: an empty
// path, a drive that is not mapped, a working directory on no drive.
bool map_path(const char *path, std::string *host_path) {
    if (path[0] == '\0') {
        set_reason("the path is empty");
        return false;
    }
    try {
        const dos::DriveMap &map = drive_map();
        if (dos::to_host(map, path, host_path))
            return true;
        unsigned char letter = (unsigned char)path[0];
        const char *entry = path[1] == ':' && isalpha(letter)
                                ? dos::drive_entry(env_array().data(), toupper(letter) - 'A')
                                : nullptr;
        if (entry != nullptr) {
            set_reason(unmapping_entry(letter, entry).c_str());
        } else if (path[1] == ':' && isalpha(letter)) {
            char why[96];
            snprintf(why, sizeof why,
                     "drive %c: is not mapped: set KESTRA_DRIVE_%c to the directory it stands for",
                     toupper(letter), toupper(letter));
            set_reason(why);
        } else if (path[1] == ':') {
            set_reason("no such drive: ", path);
        } else {
            set_reason("the working directory is on no mapped drive: set KESTRA_DRIVE_<L> to a "
                       "directory that holds it");
        }
    } catch (const std::bad_alloc &) {
        set_reason(strerror(ENOMEM));
    }
    return false;
}

// The reason for a host path given where a DOS path goes: the DOS path it
// is on the drive whose directory holds it, or the drive entry to set.
void host_path_reason(const char *value) {
    std::string dos_path;
    const dos::DriveMap &map = drive_map();
    if (!dos::to_dos(map, value, &dos_path)) {
        set_reason(value, " is a host path on no mapped drive: set KESTRA_DRIVE_<L> to a "
                          "directory that holds it and give the DOS path on drive <L>:");
        return;
    }
    // Z: stands for the whole file system unless mapped elsewhere: a drive
    // nearer to the path says more, where the site keeps one.
    if (dos_path[0] == 'Z' && map.root['Z' - 'A'] == "/") {
        set_reason(value,
                   (" is a host path: give it as the DOS path " + dos_path +
                    ", or set KESTRA_DRIVE_<L> to a directory above it and give it on drive <L>:")
                       .c_str());
        return;
    }
    set_reason(value, " is a host path: give it as the DOS path ", dos_path.c_str());
}

// The host path of the program COMSPEC names, or false when it names none.
bool interpreter_path(const char *comspec, std::string *host_path) {
    struct stat st;
    if (!map_path(comspec, host_path))
        return false;
    if (stat(host_path->c_str(), &st) != 0) {
        errno_reason(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        set_reason("not a program file: ", comspec);
        return false;
    }
    return true;
}

// The signal that ended the command run last, or 0.
int last_signal = 0;

// Turns the end of the interpreter into the command's result: its exit
// status, 128 plus the number of a signal that ended it, or -1 with the
// reason for the statuses by which kestra-cmd, like a shell, says that it
// did not start the program its command names.
int command_result(int status) {
    if (WIFSIGNALED(status)) {
        last_signal = WTERMSIG(status);
        return 128 + WTERMSIG(status);
    }
    if (!WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    if (code == 127)
        set_reason("the command interpreter's status 127: it found no program of that name, or "
                   "the program itself ended so; its message above says which");
    else if (code == 126)
        set_reason("the command interpreter's status 126: it found the program but could not "
                   "start it, or the program itself ended so; its message above says which");
    return code == 126 || code == 127 ? -1 : code;
}

} // namespace

// The system hands the arguments over as bytes, which are the values.
int host_arguments(int argc, char **argv, char ***args) {
    *args = argv;
    return argc;
}

int host_check_value(const char *value, int from) {
    try {
        if (value[0] == '/') {
            host_path_reason(value);
            return 0;
        }
        // A drive, then a name with no separator anywhere: what a shell
        // leaves of a DOS path unquoted, its backslashes taken as escapes.
        bool drive = isalpha((unsigned char)value[0]) && value[1] == ':';
        if (from == HOST_VALUE_ARGUMENT && drive && value[2] != '\0' &&
            strpbrk(value + 2, "\\/") == nullptr) {
            std::string letter(value, 1);
            set_reason(value,
                       " has a drive and no backslash, as a shell leaves a DOS path whose "
                       "backslashes it took: put the value in single quotes ('F:\\DIR\\NAME'); "
                       "for a directory in the current one of drive ",
                       (letter + ":, give " + letter + ":.\\" + (value + 2)).c_str());
            return 0;
        }
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return 0;
    }
    return 1;
}

// Opens the null device on each of the descriptors 0 to 2 that is closed
// at the start, before anything else is opened: else the first file or
// directory the run opens would take its number, and what is written to
// the standard stream, or read from it, would be that file.  Output meant
// for a closed standard output is lost, and is reported at the end so.
static void open_closed_standard() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open, so the null device takes this one.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
        if (fd == STDOUT_FILENO)
            console_output_lost(EBADF);
    }
}

void host_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    open_closed_standard();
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

// A line read at a terminal, and how much of it has been handed out.
static std::string terminal_line;
static size_t terminal_next = 0;

// The next byte of a line read whole at a terminal, with its editing.
static int terminal_char() {
    if (terminal_next == terminal_line.size()) {
        terminal_line.clear();
        terminal_next = 0;
        if (!terminal::read_line(&terminal_line)) {
            input_ended = true;
            return HOST_EOF;
        }
    }
    return (unsigned char)terminal_line[terminal_next++];
}

// Whether a user types the answers at a terminal that shows them:
// standard input is a terminal, which echoes a line as it is typed,
// whatever standard output is (a pipe to a log as well).  A terminal with
// echo off (a program driving it, or a secret typed) is read as it is,
// byte by byte.
static bool typed_at_terminal() {
    struct termios t;
    return isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) &&
           (t.c_lflag & ICANON);
}

// At a terminal, reads a whole line with its editing and hands it out a
// byte at a time; elsewhere reads one byte at a time, so that no input is
// taken from a child's share.
int host_read_char(void) {
    if (input_ended)
        return HOST_EOF;
    host_flush();
    static const bool at_terminal = typed_at_terminal() && terminal::usable();
    if (at_terminal) {
        try {
            return terminal_char();
        } catch (const std::bad_alloc &) {
            input_ended = true;
            return HOST_EOF;
        }
    }
    unsigned char c;
    ssize_t got;
    do
        got = read(STDIN_FILENO, &c, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) {
        input_ended = true;
        // Ctrl-D at a terminal read byte by byte leaves the cursor after
        // the question: its line is ended, as the editor ends it.
        if (got == 0 && isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
            console_line_tail()[0] != '\0')
            host_print("\n");
        return HOST_EOF;
    }
    return c;
}

void host_end_input(void) {
    input_ended = true;
}

void host_exit(int status) {
    host_flush();
    child::end_if_signalled();
    posix_host::let_go_of_target();
    exit(status);
}

// ---- Process environment table ------------------------------------------

// host_getenv and host_setenv: env_table.cc.

// ---- Own program and commands -------------------------------------------

int host_program_path(char *buf, size_t size) {
    if (size == 0)
        return -1;
    buf[0] = '\0';
    std::string path;
    try {
        std::string unread;
        bool found = program_dos_path(&path, &unread);
        if (!found && !unread.empty()) {
            set_reason("the program's own file cannot be read from /proc/self/exe (",
                       unread.c_str(), "): the system's /proc must be mounted");
            return -1;
        }
        if (!found) {
            set_reason("the program's own file is on no mapped drive (Z: is / unless "
                       "KESTRA_DRIVE_Z says otherwise)");
            return -1;
        }
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return -1;
    }
    if (path.size() > size - 1) {
        set_reason("the program's own path is too long");
        return -1;
    }
    memcpy(buf, path.c_str(), path.size() + 1);
    return 0;
}

// Whether the program at host_path is one of the system's shells, as
// /etc/shells lists them (links followed on both sides): a shell reads
// POSIX commands, never the DOS commands kestra hands its interpreter.
static bool is_posix_shell(const std::string &host_path) {
    char real[PATH_MAX];
    if (realpath(host_path.c_str(), real) == nullptr)
        return false;
    FILE *shells = fopen("/etc/shells", "re");
    if (shells == nullptr)
        return false;
    char line[PATH_MAX];
    bool found = false;
    while (!found && fgets(line, sizeof line, shells) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        char listed[PATH_MAX];
        found = line[0] == '/' && realpath(line, listed) != nullptr && strcmp(listed, real) == 0;
    }
    fclose(shells);
    return found;
}

// The next step for a COMSPEC the user set that names no interpreter here.
const char kUnsetComspec[] = "unset COMSPEC, and kestra runs its commands through the "
                             "kestra-cmd beside it";

// Where the interpreter COMSPEC names is, or false with the reason.  A
// COMSPEC the user set that names a program on a drive not mapped here
// (one kept from Windows, C:\WINDOWS\SYSTEM32\CMD.EXE), or a shell of the
// system, which is no DOS command interpreter, is refused with what to do.
bool find_interpreter(std::string *program) {
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == nullptr) {
        set_reason("COMSPEC is not set: it names the command interpreter");
        return false;
    }
    bool ours = !comspec_entry.empty() && comspec == comspec_entry.c_str() + strlen("COMSPEC=");
    unsigned char letter = (unsigned char)comspec[0];
    bool unmapped = false;
    try {
        unmapped =
            isalpha(letter) && comspec[1] == ':' && drive_map().root[toupper(letter) - 'A'].empty();
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return false;
    }
    if (!ours && unmapped) {
        char drive[] = {char(toupper(letter)), ':', '\0'};
        set_reason((std::string("it is on drive ") + drive +
                    ", which is not mapped: a COMSPEC kept from Windows names no "
                    "interpreter here, and the one here is kestra-cmd; " +
                    kUnsetComspec)
                       .c_str());
        return false;
    }
    if (interpreter_path(comspec, program)) {
        if (ours || !is_posix_shell(*program))
            return true;
        set_reason("it is a shell of this system, not kestra-cmd, and reads no DOS command; ",
                   kUnsetComspec);
        return false;
    }
    std::string why = host_reason();
    if (ours) // the user never named it: say where kestra looked and why
        set_reason(why.c_str(), "; COMSPEC is not set, so kestra runs its commands through the "
                                "kestra-cmd beside it: install the two together");
    else
        set_reason(why.c_str(),
                   "; COMSPEC names the command interpreter, kestra-cmd: set it "
                   "to where that is, or ",
                   kUnsetComspec);
    return false;
}

namespace {

// Runs text through the interpreter, a copy with its options (NULL for a
// command that is no copy).
int run_interpreter(const char *text, const host_copy_options *options) {
    posix_host::forget_looked_in();
    last_signal = 0;
    std::string program;
    size_t len = strlen(text);
    if (len > kMaxCommand) {
        char why[96];
        snprintf(why, sizeof why, "the command is %zu characters long, over the limit of %zu", len,
                 kMaxCommand);
        set_reason(why);
        return -1;
    }
    if (!find_interpreter(&program))
        return -1;
    size_t block = env_block_size();
    size_t limit = host_max_env_block();
    if (block > limit) {
        char why[96];
        snprintf(why, sizeof why, "the environment is %zu bytes, over the limit of %zu", block,
                 limit);
        set_reason(why);
        return -1;
    }
    if (const char *entry = overlong_entry()) {
        char why[160];
        snprintf(why, sizeof why,
                 "the environment entry %.*s is %zu characters long, over the system's limit "
                 "of %zu for one entry",
                 int(strcspn(entry, "=")), entry, strlen(entry), host_max_env_entry());
        set_reason(why);
        return -1;
    }
    const char *comspec = host_getenv("COMSPEC");
    progress::Channel channel;
    try {
        // A copy's progress line is asked for only where it can be shown.
        child::Watch watch;
        std::string progress_entry;
        if (options != nullptr && options->show_progress && progress::can_show() &&
            progress::open(&channel)) {
            progress_entry = progress::entry(channel);
            watch.fd = channel.ours;
            watch.child_end = channel.theirs;
            watch.take = take_progress;
            watch.ended = end_progress;
            watch.context = &channel;
        }
        // kestra-cmd syncs the kept folder itself before it replaces a file.
        if (options != nullptr && options->keep_dir != nullptr)
            posix_host::let_go_of_kept();
        std::string keep_entry;
        std::vector<const char *> envp = child_env(options, &keep_entry, progress_entry);
        const char *argv[] = {comspec, "/c", text, nullptr};
        host_flush();
        int status = 0;
        int err = child::run_and_wait(program.c_str(), const_cast<char **>(argv),
                                      const_cast<char **>(envp.data()), &status,
                                      watch.fd >= 0 ? &watch : nullptr);
        // run_and_wait closed the interpreter's end and ended the watch.
        channel.theirs = -1;
        progress::close(&channel);
        if (err != 0) {
            set_reason(child::start_failure(program, err).c_str());
            return -1;
        }
        return command_result(status);
    } catch (const std::bad_alloc &) {
        progress::close(&channel);
        errno_reason(ENOMEM);
        return -1;
    }
}

} // namespace

int host_run_command(const char *text) {
    return run_interpreter(text, nullptr);
}

int host_run_copy(const char *text, const host_copy_options *options) {
    return run_interpreter(text, options);
}

int host_command_signal(char *name, size_t size) {
    if (size > 0)
        name[0] = '\0';
    if (last_signal == 0)
        return 0;
    const char *abbrev = sigabbrev_np(last_signal);
    const char *words = strsignal(last_signal);
    if (size > 0)
        snprintf(name, size, "SIG%s, \"%s\"", abbrev != nullptr ? abbrev : "?",
                 words != nullptr ? words : "");
    return last_signal;
}

size_t host_max_command(void) {
    return kMaxCommand;
}

namespace {

void (*stop_report)(void *) = nullptr;
void *stop_context = nullptr;

// The front end's report first, then the hold on the target goes with
// what was made for it, as at any exit.
void report_stop() {
    if (stop_report != nullptr)
        stop_report(stop_context);
    posix_host::let_go_of_target();
}

} // namespace

void host_on_stop(void (*report)(void *context), void *context) {
    stop_report = report;
    stop_context = context;
    child::on_end_by_signal(report == nullptr ? nullptr : report_stop);
    if (report != nullptr)
        child::defer_signals();
}

// The space the system gives a new program's arguments and environment,
// less what the interpreter's arguments may take.
size_t host_max_env_block(void) {
    long space = sysconf(_SC_ARG_MAX);
    if (space <= 0 || space > kMaxArgSpace)
        space = space <= 0 ? long(kMaxEntryBytes) : kMaxArgSpace; // the least Linux gives
    return size_t(space) > kArgumentReserve ? size_t(space) - kArgumentReserve : 0;
}

size_t host_max_env_entry(void) {
    return kMaxEntryBytes - 1;
}

size_t host_env_block_size(const char *const *entries, size_t count) {
    std::vector<const char *> after;
    try {
        if (!env_table_after(entries, count, &after))
            return SIZE_MAX;
        return largest_block_size(after);
    } catch (const std::bad_alloc &) {
        return SIZE_MAX;
    }
}

size_t host_env_entry_length(const char *entry) {
    try {
        return std::max(strlen(entry), program_form(entry).size());
    } catch (const std::bad_alloc &) {
        return SIZE_MAX;
    }
}

int host_find_interpreter(void) {
    std::string program;
    try {
        return find_interpreter(&program) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
        return 0;
    }
}

// The extensions the interpreter tries after the name as given.

// The reason for a program that is not there, with the command that puts
// it there: at the target of a link that stands in its place (a package
// installs such a link to a site's own copy), else at the name itself.
static void missing_program(const char *path, const std::string &host_path) {
    std::string place = host_path;
    char target[PATH_MAX];
    ssize_t len = readlink(host_path.c_str(), target, sizeof target - 1);
    if (len > 0) {
        target[len] = '\0';
        place = target[0] == '/' ? std::string(target)
                                 : host_path.substr(0, host_path.rfind('/') + 1) + target;
    }
    std::string base = host_path.substr(host_path.rfind('/') + 1);
    std::string install = "install -m 755 YOUR-" + base + " " + place;
    if (len > 0)
        set_reason(path, (" is a link to " + place +
                          ", which does not exist; put the program "
                          "there: " +
                          install)
                             .c_str());
    else
        set_reason("no program file ", path,
                   (" (as given, .COM, .EXE or .BAT); put the program there: " + install).c_str());
}

int host_find_program(const char *path) {
    try {
        std::string given, found;
        if (!map_path(path, &given))
            return 0;
        // The file the interpreter's own lookup takes is the one judged.
        if (!dos::find_program_file(drive_map(), path, &found)) {
            missing_program(path, given);
            return 0;
        }
        std::string why = dos::is_batch_file(found) ? "batch files are not supported"
                                                    : child::why_not_runnable(found);
        if (why.empty())
            return 1;
        set_reason(dos::shown_dos_path(drive_map(), found).c_str(), ": ", why.c_str());
        return -1;
    } catch (const std::bad_alloc &) {
        errno_reason(ENOMEM);
    }
    return 0;
}

// Entry names compare byte for byte, with case.
bool env_name_equal(const char *entry, const char *name, size_t len) {
    return strncmp(entry, name, len) == 0;
}

const char *host_help_note(void) {
    return "Directories are DOS paths; KESTRA_DRIVE_<L> maps drive L: to a directory.\n"
           "See kestra(1).\n";
}

size_t host_char_bytes(const char *text) {
    return text[0] == '\0' ? 0 : 1;
}

// The drive map hands every name to the system as it is given.
int host_keeps_name(const char *path) {
    (void)path;
    return 1;
}

const dos::DriveMap &posix_host::table_drive_map() {
    return drive_map();
}

bool posix_host::map_dos_path(const char *path, std::string *host_path) {
    return map_path(path, host_path);
}

void posix_host::errno_reason(int err) {
    set_reason(strerror(err));
}
