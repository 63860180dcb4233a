// The host services on Windows, native: the C runtime for the console,
// Win32 for the environment block and child processes.  The command
// interpreter is the program that COMSPEC names, normally cmd.exe.  The
// file services are in host_files.cc, the plan of the copies in
// host_plan.cc, keeping in keep_windows.cc and the hold on a target in
// hold_windows.cc.
#include "host.h"

#include "env_table.h"
#include "reason.h"
#include "wide.h"
#include "windows_reason.h"
#include "windows_stop.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

void windows_reason(unsigned long code, const char *before) {
    wchar_t text[HOST_REASON_SIZE];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, HOST_REASON_SIZE, nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L'.'))
        n--;
    if (n == 0) {
        char number[48];
        snprintf(number, sizeof number, "system error %lu", code);
        set_reason(before, number);
        return;
    }
    set_reason(before, shown_ansi(std::wstring(text, n)).c_str());
}

void system_reason(unsigned long code) {
    windows_reason(code, "");
}

void last_error_reason() {
    system_reason(GetLastError());
}

namespace {

// The inherited entries, read once at start as the system keeps them
// (UTF-16), each beside its text in the ANSI code page, which the table
// points to; they live until exit.  An entry that the code page cannot
// hold is in the table with "?" for what it lacks, and is handed on as
// it came, in its own characters, while the table keeps it.
struct InheritedEntry {
    std::wstring wide;
    std::string ansi;
    bool exact;
};
std::vector<InheritedEntry> inherited_env;

bool input_ended = false;

// Whether standard input is a console, which gives characters, not bytes.
bool console_input = false;

// A console line in the ANSI code page, given out byte by byte.
std::string console_line;
size_t console_pos = 0;

const size_t kBlockSize = 512;

// cmd.exe's copy asks before it replaces a file unless told otherwise; a
// question behind "> nul" would wait unseen, so every child is told so.
const char kCopyCmdEntry[] = "COPYCMD=/Y";
const char kCopyCmdName[] = "COPYCMD";

// cmd.exe reads a command line of at most 8191 characters: its own path,
// its switches and the quoted text all count.
const size_t kMaxInterpreterLine = 8191;

// The largest block every Windows version hands to a child whole: Windows
// XP's limit for the whole block, and later versions' limit for the value
// of one entry.
const size_t kMaxEnvBlock = 32767;

// What interpreter_line() puts around the interpreter's path and the text.
const char kLineSwitches[] = "\" /v:off /d /s /c \"";
const size_t kLineAround = 1 + (sizeof kLineSwitches - 1) + 1;

// Copies the inherited environment block into the table, in its order.
void copy_inherited_env() {
    env_table.clear();
    inherited_env.clear();
    wchar_t *block = GetEnvironmentStringsW();
    if (block == nullptr)
        return;
    for (const wchar_t *entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        InheritedEntry e;
        e.wide = entry;
        e.exact = exact_ansi(e.wide, &e.ansi);
        if (!e.exact)
            e.ansi = shown_ansi(e.wide);
        inherited_env.push_back(e);
    }
    FreeEnvironmentStringsW(block);
    for (const InheritedEntry &e : inherited_env)
        env_table.push_back(e.ansi.c_str());
}

// The inherited entry whose text the table points to, or nullptr.
const InheritedEntry *inherited_of(const char *entry) {
    for (const InheritedEntry &e : inherited_env)
        if (e.ansi.c_str() == entry)
            return &e;
    return nullptr;
}

// An entry of the table as the system is to get it.  An inherited entry
// goes as it came.  One the run set is converted from the code page; when
// it ends in the value of an inherited entry of its name that the code
// page cannot hold (the search path with the tool's directory put in
// front of it), that value is handed on in its own characters.  False
// when the text is none of the code page.
bool wide_entry(const char *entry, std::wstring *out) {
    if (const InheritedEntry *e = inherited_of(entry)) {
        *out = e->wide;
        return true;
    }
    const char *equals = strchr(entry + 1, '=');
    for (const InheritedEntry &e : inherited_env) {
        if (e.exact || equals == nullptr)
            continue;
        size_t name_len = size_t(equals - entry);
        const char *old_value = strchr(e.ansi.c_str() + 1, '=');
        if (old_value == nullptr || size_t(old_value - e.ansi.c_str()) != name_len ||
            !env_name_equal(e.ansi.c_str(), entry, name_len))
            continue;
        old_value++;
        size_t len = strlen(entry), old_len = strlen(old_value);
        if (len < old_len || strcmp(entry + len - old_len, old_value) != 0)
            continue;
        std::string head(entry, len - old_len);
        if (!to_wide(head.c_str(), out))
            return false;
        out->append(e.wide.substr(e.wide.find(L'=', 1) + 1));
        return true;
    }
    return to_wide(entry, out);
}

// The value of the table's entry name as the system is to get it; false
// when there is none or it is no text of the code page.
bool wide_value(const char *name, std::wstring *out) {
    long i = env_find(name, strlen(name));
    if (i < 0 || !wide_entry(env_table[size_t(i)], out))
        return false;
    out->erase(0, out->find(L'=', 1) + 1);
    return true;
}

// Whether the entry's name is COPYCMD; the system compares names without
// regard to case, and so does the interpreter when it looks the entry up.
bool is_copycmd(const char *entry) {
    size_t len = sizeof kCopyCmdName - 1;
    return _strnicmp(entry, kCopyCmdName, len) == 0 && entry[len] == '=';
}

// The environment block a child gets, in UTF-16: the table in order, with
// COPYCMD=/Y in place of the first COPYCMD entry (or after the last
// entry), the other COPYCMD entries left out.  False, with the reason,
// when an entry is no text of the code page.
bool child_env_block(std::wstring *block, const std::vector<const char *> &table = env_table) {
    block->clear();
    bool copycmd_done = false;
    for (const char *entry : table) {
        if (is_copycmd(entry)) {
            if (copycmd_done)
                continue;
            entry = kCopyCmdEntry;
            copycmd_done = true;
        }
        std::wstring wide;
        if (!wide_entry(entry, &wide)) {
            windows_reason(GetLastError(), "an entry of the environment cannot be handed on: ");
            return false;
        }
        block->append(wide);
        block->push_back(L'\0');
    }
    if (!copycmd_done) {
        block->append(wide_or_empty(kCopyCmdEntry));
        block->push_back(L'\0');
    }
    block->push_back(L'\0');
    return true;
}

// The interpreter gets no line end: cmd.exe would keep a final line feed or
// carriage return as part of the last word of the command.
std::string without_line_end(const char *text) {
    std::string body(text);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    return body;
}

// The interpreter's command line.  With "/s /c" cmd.exe removes only the
// outer pair of quotes we add, so a text that begins with a quote (a
// program path holding a blank) stays whole.  "/v:off" keeps "!" literal
// whatever the registry says of delayed expansion, and "/d" keeps the
// registry's AutoRun commands from running before every copy.  False when
// the text is none of the code page.
bool interpreter_line(const std::wstring &comspec, const char *text, std::wstring *line) {
    std::wstring body;
    if (!to_wide(without_line_end(text).c_str(), &body))
        return false;
    *line = L"\"" + comspec + wide_or_empty(kLineSwitches) + body + L"\"";
    return true;
}

// Lets children inherit the standard handle, so their output joins ours.
void make_inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

void set_up_console() {
    DWORD mode;
    console_input = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    _setmode(_fileno(stdin), _O_BINARY);
    if (_isatty(_fileno(stdout)))
        setvbuf(stdout, nullptr, _IONBF, 0);
    else
        setvbuf(stdout, nullptr, _IOFBF, kBlockSize);
    make_inheritable(STD_INPUT_HANDLE);
    make_inheritable(STD_OUTPUT_HANDLE);
    make_inheritable(STD_ERROR_HANDLE);
}

// Starts the interpreter with the given line and block; 0 when it could
// not be started.
HANDLE start_interpreter(const std::wstring &comspec, std::wstring *line, std::wstring *block) {
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(comspec.c_str(), &(*line)[0], nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, &(*block)[0], nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the process and gives its exit status: 0 to 255, with any
// larger code (an exception's, say) given as 255 so it never reads as 0.
int wait_status(HANDLE process) {
    DWORD code = 0;
    bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
              GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!ok)
        return -1;
    return code > 255 ? 255 : int(code);
}

// The running program's path through the wide API, which names it whatever
// the code page; false with the system's error when it cannot be had.
bool own_path_wide(std::wstring *out) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD len = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (len == 0)
            return false;
        if (len < path.size()) {
            out->assign(path.data(), len);
            return true;
        }
        if (path.size() >= 32768) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        path.resize(path.size() * 2);
    }
}

// The short form of the path, when the system has one that the ANSI code
// page names exactly.
bool short_ansi(const std::wstring &wide, std::string *out) {
    DWORD len = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (len == 0)
        return false;
    std::vector<wchar_t> brief(len);
    DWORD got = GetShortPathNameW(wide.c_str(), brief.data(), len);
    if (got == 0 || got >= len)
        return false;
    return exact_ansi(std::wstring(brief.data(), got), out);
}

// The reason for a path the code page cannot name: the path with "?" for
// each character it lacks, and what to do.
void unnamed_path_reason(const std::wstring &wide) {
    std::string why = ": the ANSI code page " + std::to_string(GetACP()) +
                      " cannot name a character of this path (shown as ?), nor of its short "
                      "form; install the tool in a directory whose path it can name";
    set_reason(shown_ansi(wide).c_str(), why.c_str());
}

} // namespace

// The arguments converted exactly, and the list that points into them.
std::vector<std::string> argument_texts;
std::vector<char *> argument_list;

int host_arguments(int argc, char **argv, char ***args) {
    *args = argv;
    try {
        int count = 0;
        wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
        if (wide == nullptr) {
            last_error_reason();
            return -1;
        }
        argument_texts.assign(size_t(count), std::string());
        int bad = -1;
        // The program's own name is no value: the own path comes from the
        // system (host_program_path), so it is only shown, "?" for what the
        // code page lacks.
        for (int i = 0; i < count && bad < 0; i++)
            if (!exact_ansi(wide[i], &argument_texts[size_t(i)])) {
                if (i == 0)
                    argument_texts[0] = shown_ansi(wide[0]);
                else
                    bad = i;
            }
        if (bad >= 0)
            inexact_reason("the command-line value ", wide[bad]);
        LocalFree(wide);
        if (bad >= 0)
            return -1;
        argument_list.clear();
        for (std::string &text : argument_texts)
            argument_list.push_back(&text[0]);
        argument_list.push_back(nullptr);
        *args = argument_list.data();
        return count;
    } catch (const std::bad_alloc &) {
        (void)argc;
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

void host_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    input_ended = false;
    console_line.clear();
    console_pos = 0;
    set_up_console();
    copy_inherited_env();
}

// ---- Console ------------------------------------------------------------

// host_write, host_print, host_printf and host_flush: stdio_console.cc.

// Reads one line of the console as characters, up to its line feed or the
// end of input; false when nothing more comes.
bool read_console_line(std::wstring *line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    line->clear();
    wchar_t chunk[256];
    while (line->empty() || line->back() != L'\n') {
        DWORD got = 0;
        if (!ReadConsoleW(in, chunk, DWORD(sizeof chunk / sizeof chunk[0]), &got, nullptr) ||
            got == 0)
            break;
        line->append(chunk, got);
    }
    return !line->empty();
}

// The next byte of a console line; a line the code page cannot hold gives
// HOST_INEXACT, then only its line feed.
int console_char() {
    if (console_pos < console_line.size())
        return (unsigned char)console_line[console_pos++];
    try {
        std::wstring wide;
        if (!read_console_line(&wide)) {
            input_ended = true;
            return HOST_EOF;
        }
        console_pos = 0;
        if (!exact_ansi(wide, &console_line)) {
            while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r'))
                wide.pop_back();
            inexact_reason("the answer ", wide);
            console_line = "\n";
            return HOST_INEXACT;
        }
        return console_char();
    } catch (const std::bad_alloc &) {
        input_ended = true;
        return HOST_EOF;
    }
}

// Reads one byte at a time, so that no input is taken from a child's share.
int host_read_char(void) {
    if (input_ended)
        return HOST_EOF;
    host_flush();
    if (console_input)
        return console_char();
    unsigned char c;
    if (_read(_fileno(stdin), &c, 1) != 1) {
        input_ended = true;
        return HOST_EOF;
    }
    return c;
}

void host_end_input(void) {
    input_ended = true;
}

void host_exit(int status) {
    host_flush();
    end_if_stopped();
    exit(status);
}

// ---- Process environment table ------------------------------------------

// host_getenv and host_setenv: env_table.cc.

// ---- Own program and commands -------------------------------------------

int host_program_path(char *buf, size_t size) {
    if (size == 0)
        return -1;
    buf[0] = '\0';
    try {
        std::wstring wide;
        if (!own_path_wide(&wide)) {
            last_error_reason();
            return -1;
        }
        std::string path;
        if (!exact_ansi(wide, &path) && !short_ansi(wide, &path)) {
            unnamed_path_reason(wide);
            return -1;
        }
        if (path.size() > size - 1) {
            set_reason("the program's path is longer than the room for it: ", path.c_str());
            return -1;
        }
        memcpy(buf, path.c_str(), path.size() + 1);
        return 0;
    } catch (const std::bad_alloc &) {
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

int host_run_command(const char *text) {
    if (host_getenv("COMSPEC") == nullptr) {
        set_reason("COMSPEC is not set: it names the command interpreter");
        return -1;
    }
    try {
        std::wstring comspec, line;
        if (!wide_value("COMSPEC", &comspec) || !interpreter_line(comspec, text, &line)) {
            windows_reason(GetLastError(), "the command cannot be handed on: ");
            return -1;
        }
        if (strlen(text) > host_max_command() || line.size() > kMaxInterpreterLine) {
            set_reason("the command is over the 8191 characters of the command interpreter's "
                       "command line");
            return -1;
        }
        std::wstring block;
        if (!child_env_block(&block))
            return -1;
        if (block.size() > kMaxEnvBlock) {
            set_reason("the environment is over the 32767 characters that every Windows hands "
                       "over");
            return -1;
        }
        host_flush();
        stop_wait_begins();
        HANDLE process = start_interpreter(comspec, &line, &block);
        if (process == nullptr) {
            last_error_reason();
            stop_wait_ends();
            return -1;
        }
        int status = wait_status(process);
        stop_wait_ends();
        return status;
    } catch (const std::bad_alloc &) {
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

// cmd.exe's copy keeps nothing (the host moves each file first), has no
// syncs of its own to leave to its caller, and tells no one how far it has
// come: a copy runs as any command does.
int host_run_copy(const char *text, const host_copy_options *options) {
    (void)options;
    return host_run_command(text);
}

// A process on Windows ends with an exit code alone, whoever ends it.
int host_command_signal(char *name, size_t size) {
    if (size > 0)
        name[0] = '\0';
    return 0;
}

// The interpreter's line holds the text without its line feed; the line
// feed counts as one character of the text, as it stands for the line end.
size_t host_max_command(void) {
    const char *comspec = host_getenv("COMSPEC");
    size_t around = kLineAround + (comspec == nullptr ? 0 : strlen(comspec));
    return around >= kMaxInterpreterLine ? 0 : kMaxInterpreterLine - around + 1;
}

size_t host_max_env_block(void) {
    return kMaxEnvBlock;
}

// One entry is bounded by the block that holds it.
size_t host_max_env_entry(void) {
    return kMaxEnvBlock - 1;
}

size_t host_env_block_size(const char *const *entries, size_t count) {
    std::vector<const char *> after;
    try {
        std::wstring block;
        if (!env_table_after(entries, count, &after) || !child_env_block(&block, after))
            return SIZE_MAX;
        return block.size();
    } catch (const std::bad_alloc &) {
        return SIZE_MAX;
    }
}

// The attributes of what stands at path, or INVALID_FILE_ATTRIBUTES.
DWORD attributes_of(const std::wstring &path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
}

// Whether a program file of that name is there.
bool is_program_file(const std::wstring &path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int host_find_interpreter(void) {
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == nullptr) {
        set_reason("COMSPEC is not set: it names the command interpreter");
        return 0;
    }
    std::wstring wide;
    if (comspec[0] == '\0' || !wide_value("COMSPEC", &wide) || !is_program_file(wide)) {
        if (comspec[0] == '\0')
            set_reason("COMSPEC is empty");
        else
            last_error_reason();
        return 0;
    }
    return 1;
}

// The interpreter takes the first of the forms that stands, whatever it
// is: a directory TARVO.COM beside TARVO.EXE is what it tries to start,
// and fails.  So the first that stands must be a program file.
int host_find_program(const char *path) {
    static const wchar_t *const suffixes[] = {L".COM", L".EXE", L".BAT", L".CMD"};
    if (empty_path(path))
        return 0;
    try {
        std::wstring wide;
        if (!to_wide(path, &wide)) {
            last_error_reason();
            return 0;
        }
        for (const wchar_t *suffix : suffixes) {
            DWORD attributes = attributes_of(wide + suffix);
            if (attributes == INVALID_FILE_ATTRIBUTES)
                continue;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return 1;
            std::string form = std::string(path) + shown_ansi(suffix);
            set_reason(form.c_str(), " is a directory, which the command interpreter takes for "
                                     "the program before the others; move it away");
            return -1;
        }
    } catch (const std::bad_alloc &) {
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    set_reason("no program file ", path, " (.COM, .EXE, .BAT or .CMD); put the program there");
    return 0;
}

// Names are compared as the system compares them, without regard to case:
// Windows itself gives "ComSpec" and "Path", and a second "PATH" beside
// "Path" would leave the child with two search paths.
bool env_name_equal(const char *entry, const char *name, size_t len) {
    return _strnicmp(entry, name, len) == 0;
}

// cmd.exe hands the programs it starts the block it gets.
size_t host_env_entry_length(const char *entry) {
    return strlen(entry);
}

const char *host_help_note(void) {
    return "Directories are Windows paths with a drive (C:\\PROJECTS\\PUMPS).\n"
           "See doc\\kestra.html in the folder KESTRA was unpacked into.\n";
}
