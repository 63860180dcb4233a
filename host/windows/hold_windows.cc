// One run into a target, and a run that Ctrl-C stops, on Windows.
//
// A run holds a named mutex of its target's place: the full path of the
// target (junctions and links resolved where it stands; where it does not,
// those of the directory that will hold it, and its name), upper-cased as
// the file system compares names.  A mutex is owned by one thread at a
// time, and the system gives it up when its owner ends, however it ends;
// it is made without inheritance, so that no child holds it.  No file is
// made anywhere.  The system does not tell who owns a mutex, so a refusal
// names no process.
#include "host.h"

#include "reason.h"
#include "wide.h"
#include "windows_reason.h"
#include "windows_stop.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

namespace {

HANDLE held = nullptr;

// The full path the system makes of path, without separators at its end
// (a drive's root keeps its own); empty when it makes none.
std::wstring full_path(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring full(n, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n)
        return std::wstring();
    full.resize(got);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

// The path of the directory that stands at full, with its junctions and
// links resolved; empty when none stands there.
std::wstring final_path(const std::wstring &full) {
    HANDLE dir =
        CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::wstring out;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(dir, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        wchar_t buf[1024];
        DWORD n = GetFinalPathNameByHandleW(dir, buf, DWORD(sizeof buf / sizeof buf[0]),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        out = n > 0 && n < sizeof buf / sizeof buf[0] ? std::wstring(buf, n) : full;
    }
    CloseHandle(dir);
    return out;
}

// What the target's name stands for, as one text.
std::wstring place_of(const std::wstring &path) {
    std::wstring full = full_path(path);
    if (full.empty())
        return full;
    std::wstring place = final_path(full);
    if (place.empty()) {
        size_t cut = full.find_last_of(L"\\/");
        if (cut != std::wstring::npos && cut + 1 < full.size()) {
            std::wstring parent = final_path(full.substr(0, cut == 2 ? 3 : cut));
            if (!parent.empty())
                place = parent + L"\\" + full.substr(cut + 1);
        }
    }
    if (place.empty())
        place = full;
    if (!place.empty())
        CharUpperBuffW(&place[0], DWORD(place.size()));
    return place;
}

// The mutex's name: a hash of the place (FNV-1a over its UTF-16 units),
// as a name holds no backslash and only so many characters.
std::wstring mutex_name(const std::wstring &place) {
    uint64_t hash = 14695981039346656037ULL;
    for (wchar_t c : place) {
        hash ^= uint64_t(uint16_t(c));
        hash *= 1099511628211ULL;
    }
    wchar_t name[64];
    swprintf(name, sizeof name / sizeof name[0], L"Global\\kestra-target-%016llx-%u",
             (unsigned long long)hash, unsigned(place.size()));
    return name;
}

// The Ctrl-C or Ctrl-Break that came while a command ran; 0 for none.
volatile LONG stop_event = 0;
void (*stop_report)(void *) = nullptr;
void *stop_context = nullptr;

// Runs on a thread of its own when the console sends an event.  While a
// command runs, the command has had the event too and ends by it; this
// process waits for that, then says what it kept and ends.  Between
// commands the step under way is done first, and the process ends at the
// next command, or at its exit.
BOOL WINAPI on_console_event(DWORD event) {
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || stop_report == nullptr)
        return FALSE;
    InterlockedCompareExchange(&stop_event, LONG(event) + 1, 0);
    return TRUE;
}

} // namespace

int host_hold_target(const char *path, unsigned long *holder) {
    *holder = 0;
    if (held != nullptr) {
        set_reason("this run holds a target already");
        return HOST_HOLD_FAILED;
    }
    try {
        std::wstring wide;
        if (path[0] == '\0' || !to_wide(path, &wide))
            return HOST_HOLD_TAKEN; // the check says why the name cannot be used
        std::wstring place = place_of(wide);
        if (place.empty())
            return HOST_HOLD_TAKEN;
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(place).c_str());
        if (mutex == nullptr) {
            // Another user's run made it, and holds it open.
            if (GetLastError() == ERROR_ACCESS_DENIED)
                return HOST_HOLD_BUSY;
            windows_reason(GetLastError(), "the lock of the target cannot be made: ");
            return HOST_HOLD_FAILED;
        }
        DWORD got = WaitForSingleObject(mutex, 0);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
            held = mutex; // abandoned: its run ended without giving it up
            return HOST_HOLD_TAKEN;
        }
        CloseHandle(mutex);
        if (got == WAIT_TIMEOUT)
            return HOST_HOLD_BUSY;
        windows_reason(GetLastError(), "the lock of the target cannot be taken: ");
        return HOST_HOLD_FAILED;
    } catch (const std::bad_alloc &) {
        windows_reason(ERROR_NOT_ENOUGH_MEMORY, "");
        return HOST_HOLD_FAILED;
    }
}

void host_on_stop(void (*report)(void *context), void *context) {
    stop_report = report;
    stop_context = context;
    static bool installed = false;
    if (!installed && report != nullptr)
        installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void stop_wait_begins() {
    end_if_stopped();
}

void stop_wait_ends() {
    end_if_stopped();
}

void end_if_stopped() {
    if (stop_event == 0)
        return;
    if (stop_report != nullptr)
        stop_report(stop_context);
    fflush(stdout);
    fflush(stderr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
