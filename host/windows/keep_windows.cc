// Keeping replaced files on Windows: the old file moved into the kept
// folder before the system's copy runs, so that the copy always writes a
// new file and a copy that fails part-way never touches the old one.  The
// calling sequence is told at the head of host.h.
#include "host.h"

#include "reason.h"
#include "wide.h"
#include "windows_reason.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Leaves the system's text for the last error after a piece of our own.
void error_reason(const std::string &what) {
    windows_reason(GetLastError(), what.c_str());
}

// dir and name with one backslash between them.
std::string join(const char *dir, const char *name) {
    std::string path = dir;
    if (!ends_bare(path))
        path += '\\';
    return path + name;
}

// The volume that holds path, upper-cased, or "" when the system cannot tell.
std::wstring volume_of(const char *path) {
    wchar_t volume[MAX_PATH + 1];
    std::wstring wide = wide_or_empty(path);
    if (wide.empty() || !GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1))
        return L"";
    CharUpperW(volume);
    return volume;
}

// Makes the copied file's bytes reach the disk before its original goes.
bool flush_file(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return ok;
}

} // namespace

int host_time_stamp(char *buf, size_t size) {
    if (size < 16) {
        set_reason("no room for the time");
        return -1;
    }
    SYSTEMTIME now;
    GetSystemTime(&now);
    snprintf(buf, size, "%04u%02u%02u-%02u%02u%02u", (unsigned)now.wYear, (unsigned)now.wMonth,
             (unsigned)now.wDay, (unsigned)now.wHour, (unsigned)now.wMinute, (unsigned)now.wSecond);
    return 0;
}

int host_keep_way(const char *dir, const char *under) {
    std::wstring volume = volume_of(dir);
    return !volume.empty() && volume == volume_of(under) ? HOST_KEEP_MOVE : HOST_KEEP_COPY;
}

int host_keep_file(const char *dir, const char *name, const char *keep_dir) {
    std::string path = join(dir, name);
    WIN32_FIND_DATAW entry;
    std::wstring wide_dir, wide_keep, wide_name;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (!to_wide(dir, &wide_dir) || !to_wide(keep_dir, &wide_keep) || !to_wide(name, &wide_name) ||
        (search = FindFirstFileW(wide_or_empty(path.c_str()).c_str(), &entry)) ==
            INVALID_HANDLE_VALUE) {
        error_reason("cannot keep " + path + ": ");
        return -1;
    }
    FindClose(search);
    // The file's own name, which the plan named exactly: one the code page
    // cannot hold would be another file.
    std::string own;
    if (!exact_ansi(entry.cFileName, &own)) {
        inexact_reason(("cannot keep " + path + ": the file there, ").c_str(),
                       std::wstring(entry.cFileName));
        return -1;
    }
    std::wstring from = wide_or_empty(join(dir, own.c_str()).c_str());
    std::wstring kept = wide_or_empty(join(keep_dir, own.c_str()).c_str());
    if (MoveFileExW(from.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH))
        return HOST_KEEP_MOVE;
    // Another volume, or a file system that moves nothing: a copy, whole
    // before its original goes, so that the system's copy still writes a
    // new file; an original that cannot go stays beside its copy.
    if (!CopyFileW(from.c_str(), kept.c_str(), TRUE)) {
        bool there = GetLastError() == ERROR_FILE_EXISTS;
        error_reason("cannot keep " + path + " in " + keep_dir + ": ");
        if (!there)
            DeleteFileW(kept.c_str());
        return -1;
    }
    if (!flush_file(kept)) {
        error_reason("cannot keep " + path + " in " + keep_dir + ": ");
        DeleteFileW(kept.c_str());
        return -1;
    }
    // A read-only original goes as well: the run keeps it, then writes anew.
    DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(from.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    DeleteFileW(from.c_str());
    return HOST_KEEP_COPY;
}

int host_copy_can_keep(const char *dir, const char *keep_dir) {
    (void)dir, (void)keep_dir; // cmd.exe's copy keeps nothing: the host moves each file first
    return 0;
}

int host_keep_sync(const char *keep_dir) {
    (void)keep_dir; // each move and copy was written through as it was made
    return 0;
}

int host_keep_mend(const char *dir, const char *name, unsigned long long size,
                   const char *keep_dir) {
    std::string path = join(dir, name);
    std::wstring wide_path = wide_or_empty(path.c_str());
    WIN32_FILE_ATTRIBUTE_DATA data;
    bool there = !wide_path.empty() &&
                 GetFileAttributesExW(wide_path.c_str(), GetFileExInfoStandard, &data) != 0;
    if (there && (((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow) == size)
        return 0;
    // The kept file goes back where a rename can take it; on another
    // volume it stays kept, and the part written goes.
    std::wstring kept = wide_or_empty(join(keep_dir, name).c_str());
    if (keep_dir[0] != '\0' && !kept.empty() &&
        GetFileAttributesW(kept.c_str()) != INVALID_FILE_ATTRIBUTES &&
        MoveFileExW(kept.c_str(), wide_path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 1;
    if (there && !DeleteFileW(wide_path.c_str())) {
        error_reason("cannot remove the part of " + path + " that the copy wrote: ");
        return -1;
    }
    return 0;
}
