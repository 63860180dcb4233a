// The host services on Windows, native: the C runtime for the console,
// Win32 for files, the environment block and child processes.  The command
// interpreter is the program that COMSPEC names, normally cmd.exe.
#include "host.h"

#include "file_identity.h"

#include "env_table.h"
#include "reason.h"
#include "windows_reason.h"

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
    char text[HOST_REASON_SIZE];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
        n--;
    text[n] = '\0';
    if (n == 0)
        snprintf(text, sizeof text, "system error %lu", code);
    set_reason(before, text);
}

namespace {

// The inherited entries, copied once at start; they live until exit.
std::vector<char> inherited_env;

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

// Leaves the system's own text for an error code as the reason.
void system_reason(DWORD code) {
    windows_reason(code, "");
}

// Leaves the reason for the last failed system call.
void last_error_reason() {
    system_reason(GetLastError());
}

// Copies the inherited environment block into the table, in its order.
void copy_inherited_env() {
    env_table.clear();
    char *block = GetEnvironmentStringsA();
    if (block == nullptr)
        return;
    const char *start = block;
    const char *end = block;
    while (*end != '\0')
        end += strlen(end) + 1;
    inherited_env.assign(start, end + 1);
    FreeEnvironmentStringsA(block);
    for (const char *entry = inherited_env.data(); *entry != '\0'; entry += strlen(entry) + 1)
        env_table.push_back(entry);
}

// Whether the entry's name is COPYCMD; the system compares names without
// regard to case, and so does the interpreter when it looks the entry up.
bool is_copycmd(const char *entry) {
    size_t len = sizeof kCopyCmdName - 1;
    return _strnicmp(entry, kCopyCmdName, len) == 0 && entry[len] == '=';
}

// The environment block a child gets: the table in order, with COPYCMD=/Y
// in place of the first COPYCMD entry (or after the last entry), the other
// COPYCMD entries left out.
std::string child_env_block(const std::vector<const char *> &table = env_table) {
    std::string block;
    bool copycmd_done = false;
    for (const char *entry : table) {
        if (is_copycmd(entry)) {
            if (copycmd_done)
                continue;
            entry = kCopyCmdEntry;
            copycmd_done = true;
        }
        block.append(entry, strlen(entry) + 1);
    }
    if (!copycmd_done)
        block.append(kCopyCmdEntry, sizeof kCopyCmdEntry);
    block.push_back('\0');
    return block;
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
// registry's AutoRun commands from running before every copy.
std::string interpreter_line(const char *comspec, const char *text) {
    return std::string("\"") + comspec + kLineSwitches + without_line_end(text) + "\"";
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
HANDLE start_interpreter(const char *comspec, std::string *line, std::string *block) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(comspec, &(*line)[0], nullptr, nullptr, TRUE, 0, &(*block)[0], nullptr,
                        &startup, &process))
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

// Converts to the ANSI code page with no best-fit look-alike and no default
// character: true only when the text names exactly the wide one, read back.
bool exact_ansi(const std::wstring &wide, std::string *out) {
    if (wide.empty()) {
        out->clear();
        return true;
    }
    UINT page = GetACP();
    // The UTF-8 code page names everything; it takes neither flag nor default.
    DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL *used = page == CP_UTF8 ? nullptr : &used_default;
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                used);
    if (n <= 0 || used_default)
        return false;
    std::string ansi(size_t(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), &ansi[0], n, nullptr,
                            used) != n ||
        used_default)
        return false;
    int back_len = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, nullptr, 0);
    if (back_len <= 0)
        return false;
    std::wstring back(size_t(back_len), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, &back[0], back_len);
    if (back != wide)
        return false;
    *out = ansi;
    return true;
}

// The text in the ANSI code page with "?" for each character it lacks, so
// that a message can show it.
std::string shown_ansi(const std::wstring &wide) {
    bool utf8 = GetACP() == CP_UTF8;
    int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                int(wide.size()), nullptr, 0, utf8 ? nullptr : "?", nullptr);
    std::string shown(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                            &shown[0], n, utf8 ? nullptr : "?", nullptr);
    return shown;
}

// The first character (a surrogate pair counts as one) that the ANSI code
// page cannot hold by itself, as U+XXXX; empty when there is none.
std::string first_unheld(const std::wstring &wide) {
    for (size_t i = 0; i < wide.size(); i++) {
        size_t len = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
        std::string ignored;
        if (!exact_ansi(wide.substr(i, len), &ignored)) {
            unsigned long code = wide[i];
            if (len == 2)
                code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            static const char digits[] = "0123456789ABCDEF";
            std::string text;
            for (int shift = code > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
                text.push_back(digits[(code >> shift) & 0xF]);
            return "U+" + text;
        }
        i += len - 1;
    }
    return std::string();
}

// The reason for a value the ANSI code page cannot hold exactly.
void inexact_reason(const char *what, const std::wstring &wide) {
    std::string code = first_unheld(wide);
    std::string why = " holds " + (code.empty() ? std::string("a character") : code) +
                      ", which the ANSI code page " + std::to_string(GetACP()) +
                      " cannot hold (shown as ?): a look-alike in its place would name another "
                      "file or directory";
    set_reason(what, shown_ansi(wide).c_str(), why.c_str());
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
    exit(status);
}

// ---- Files --------------------------------------------------------------

// Whether the path is empty, which names nothing here.
bool empty_path(const char *path) {
    if (path[0] != '\0')
        return false;
    set_reason("the path is empty");
    return true;
}

int host_is_dir(const char *path) {
    if (empty_path(path))
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        last_error_reason();
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        system_reason(ERROR_DIRECTORY);
        return 0;
    }
    return 1;
}

int host_exists(const char *path) {
    if (empty_path(path))
        return 0;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        last_error_reason();
        return 0;
    }
    return 1;
}

int host_file_in(const char *dir, const char *name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
    path += name;
    unsigned long long size = 0;
    return host_file_size(path.c_str(), &size);
}

int host_file_id_in(const char *dir, const char *name, host_file_id *id) {
    if (!host_file_in(dir, name))
        return 0;
    std::string path = dir;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
    path += name;
    if (!file_identity(path.c_str(), id)) {
        last_error_reason();
        return 0;
    }
    return 1;
}

// Links that lead nowhere count as what they are here.
int host_is_dangling_link(const char *path) {
    (void)path;
    return 0;
}

int host_make_dir(const char *path) {
    if (empty_path(path))
        return -1;
    if (!CreateDirectoryA(path, nullptr)) {
        last_error_reason();
        return -1;
    }
    return 0;
}

int host_find_first(const char *pattern) {
    const DWORD not_normal =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    WIN32_FIND_DATAA found;
    if (empty_path(pattern))
        return 0;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        last_error_reason();
        return 0;
    }
    int matched = 0;
    do
        matched = (found.dwFileAttributes & not_normal) == 0;
    while (!matched && FindNextFileA(search, &found));
    FindClose(search);
    if (!matched)
        set_reason("no normal file matches ", pattern);
    return matched;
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
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == nullptr) {
        set_reason("COMSPEC is not set: it names the command interpreter");
        return -1;
    }
    try {
        std::string line = interpreter_line(comspec, text);
        if (strlen(text) > host_max_command() || line.size() > kMaxInterpreterLine) {
            set_reason("the command is over the 8191 characters of the command interpreter's "
                       "command line");
            return -1;
        }
        std::string block = child_env_block();
        if (block.size() > kMaxEnvBlock) {
            set_reason("the environment is over the 32767 bytes that every Windows hands over");
            return -1;
        }
        host_flush();
        HANDLE process = start_interpreter(comspec, &line, &block);
        if (process == nullptr) {
            last_error_reason();
            return -1;
        }
        return wait_status(process);
    } catch (const std::bad_alloc &) {
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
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
        if (!env_table_after(entries, count, &after))
            return SIZE_MAX;
        return child_env_block(after).size();
    } catch (const std::bad_alloc &) {
        return SIZE_MAX;
    }
}

// Whether a program file of that name is there.
bool is_program_file(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int host_find_interpreter(void) {
    const char *comspec = host_getenv("COMSPEC");
    if (comspec == nullptr) {
        set_reason("COMSPEC is not set: it names the command interpreter");
        return 0;
    }
    if (comspec[0] == '\0' || !is_program_file(comspec)) {
        if (comspec[0] == '\0')
            set_reason("COMSPEC is empty");
        else
            last_error_reason();
        return 0;
    }
    return 1;
}

int host_find_program(const char *path) {
    static const char *const suffixes[] = {".COM", ".EXE", ".BAT", ".CMD"};
    if (empty_path(path))
        return 0;
    try {
        for (const char *suffix : suffixes)
            if (is_program_file(std::string(path) + suffix))
                return 1;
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

// Fills found from the entry when it is a normal file whose name fits.
static bool take_entry(const WIN32_FIND_DATAA &entry, host_found *found) {
    const DWORD not_normal =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    size_t len = strlen(entry.cFileName);
    if ((entry.dwFileAttributes & not_normal) != 0 || len >= sizeof found->name)
        return false;
    memcpy(found->name, entry.cFileName, len + 1);
    found->size = (unsigned long long)entry.nFileSizeHigh << 32 | entry.nFileSizeLow;
    return true;
}

// Moves the open listing on to its next normal file; closes it at the end.
static int next_normal(HANDLE search, host_found *found) {
    WIN32_FIND_DATAA entry;
    while (FindNextFileA(search, &entry))
        if (take_entry(entry, found))
            return 1;
    FindClose(search);
    found->search = nullptr;
    return 0;
}

int host_find_first_file(const char *pattern, host_found *found) {
    found->search = nullptr;
    if (empty_path(pattern))
        return 0;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        last_error_reason();
        return 0;
    }
    found->search = search;
    if (take_entry(entry, found) || next_normal(search, found))
        return 1;
    set_reason("no normal file matches ", pattern);
    return 0;
}

int host_find_next_file(host_found *found) {
    if (found->search == nullptr)
        return 0;
    return next_normal(found->search, found);
}

void host_find_close(host_found *found) {
    if (found->search != nullptr)
        FindClose(found->search);
    found->search = nullptr;
}

int host_free_space(const char *path, unsigned long long *bytes) {
    if (empty_path(path))
        return -1;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
        last_error_reason();
        return -1;
    }
    *bytes = available.QuadPart;
    return 0;
}

// The serial number of the volume that holds the directory, through the
// wide functions: the directory opened for its attributes alone, as
// backup semantics let a directory be opened.
int host_volume_id(const char *path, unsigned long long *id) {
    if (empty_path(path))
        return -1;
    try {
        int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
        if (n <= 0) {
            last_error_reason();
            return -1;
        }
        std::wstring wide(size_t(n), L'\0');
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, &wide[0], n);
        HANDLE h =
            CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            last_error_reason();
            return -1;
        }
        BY_HANDLE_FILE_INFORMATION info;
        bool ok = GetFileInformationByHandle(h, &info) != 0;
        if (!ok)
            last_error_reason();
        CloseHandle(h);
        if (!ok)
            return -1;
        *id = info.dwVolumeSerialNumber;
        return 0;
    } catch (const std::bad_alloc &) {
        system_reason(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

// cmd.exe's copy writes one file after the other.
size_t host_copy_batch(void) {
    return 1;
}

// cmd.exe hands the programs it starts the block it gets.
size_t host_env_entry_length(const char *entry) {
    return strlen(entry);
}

// cmd.exe's copy has no syncs of its own to leave to its caller.
void host_defer_syncs(int on) {
    (void)on;
}

// cmd.exe's copy tells no one how far it has come: no line is shown.
void host_show_progress(int on) {
    (void)on;
}

// Nothing to do: a flush of a whole volume (FlushFileBuffers on its
// handle) needs administrator rights, and the system writes what cmd.exe
// copied as it writes any file; a program that needs more flushes its
// own files.
int host_sync_volume(const char *path) {
    (void)path;
    return 0;
}

// Windows guards its directories by their access lists, which the system
// applies at each open in the place itself, not by an owner that a link
// could redirect: making a symbolic link takes a privilege that ordinary
// users do not hold, and a directory junction that another user made in a
// shared place still leads only where the access lists let this user
// write.  So every place is one this host may write into as far as whose
// it is goes, and what the user may not write the copy itself refuses.
const char *host_help_note(void) {
    return "Directories are Windows paths with a drive (C:\\PROJECTS\\PUMPS).\n"
           "See doc\\kestra.html in the folder KESTRA was unpacked into.\n";
}

int host_is_own_dir(const char *path, int scope) {
    (void)path;
    (void)scope;
    return 1;
}

int host_may_change(const char *path, char *owner, size_t size) {
    (void)path;
    if (size > 0)
        owner[0] = '\0';
    return 1;
}
