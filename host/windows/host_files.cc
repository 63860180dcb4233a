// The file services of the Windows host: entries, listings, whose a place
// is, volumes, and what cmd.exe's copy can write.  Every path goes to the
// system through its wide (UTF-16) functions, exactly or not at all.
#include "host.h"

#include "file_identity.h"

#include "reason.h"
#include "wide.h"
#include "windows_reason.h"

#include <windows.h>

#include <string.h>

#include <new>
#include <string>

bool empty_path(const char *path) {
    if (path[0] != '\0')
        return false;
    set_reason("the path is empty");
    return true;
}

// ---- Entries ------------------------------------------------------------

int host_is_dir(const char *path) {
    if (empty_path(path))
        return 0;
    std::wstring wide;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!to_wide(path, &wide) ||
        (attributes = GetFileAttributesW(wide.c_str())) == INVALID_FILE_ATTRIBUTES) {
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
    std::wstring wide;
    if (!to_wide(path, &wide) || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        last_error_reason();
        return 0;
    }
    return 1;
}

int host_file_in(const char *dir, const char *name) {
    std::string path = dir;
    if (!ends_bare(path))
        path += '\\';
    path += name;
    unsigned long long size = 0;
    return host_file_size(path.c_str(), &size);
}

int host_file_id_in(const char *dir, const char *name, host_file_id *id) {
    if (!host_file_in(dir, name))
        return 0;
    std::string path = dir;
    if (!ends_bare(path))
        path += '\\';
    path += name;
    if (!file_identity(path.c_str(), id)) {
        last_error_reason();
        return 0;
    }
    return 1;
}

int host_own_copy(const char *dir, const char *name) {
    std::string path = dir;
    if (!ends_bare(path))
        path += '\\';
    path += name;
    std::wstring wide;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!to_wide(path.c_str(), &wide) ||
        (attributes = GetFileAttributesW(wide.c_str())) == INVALID_FILE_ATTRIBUTES ||
        ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         !SetFileAttributesW(wide.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))) {
        windows_reason(GetLastError(), (path + ": ").c_str());
        return -1;
    }
    return 0;
}

// Links that lead nowhere count as what they are here.
int host_is_dangling_link(const char *path) {
    (void)path;
    return 0;
}

int host_make_dir(const char *path) {
    if (empty_path(path))
        return -1;
    std::wstring wide;
    if (!to_wide(path, &wide) || !CreateDirectoryW(wide.c_str(), nullptr)) {
        last_error_reason();
        return -1;
    }
    return 0;
}

int host_file_size(const char *path, unsigned long long *size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::wstring wide = wide_or_empty(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        set_reason("no such file: ", path);
        return 0;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        set_reason("a directory, not a file: ", path);
        return 0;
    }
    *size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return 1;
}

// ---- Listings -----------------------------------------------------------

int host_find_first(const char *pattern) {
    const DWORD not_normal =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    WIN32_FIND_DATAW found;
    if (empty_path(pattern))
        return 0;
    std::wstring wide;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (!to_wide(pattern, &wide) ||
        (search = FindFirstFileW(wide.c_str(), &found)) == INVALID_HANDLE_VALUE) {
        last_error_reason();
        return 0;
    }
    int matched = 0;
    do
        matched = (found.dwFileAttributes & not_normal) == 0;
    while (!matched && FindNextFileW(search, &found));
    FindClose(search);
    if (!matched)
        set_reason("no normal file matches ", pattern);
    return matched;
}

// Fills found from the entry when it is a normal file whose name fits and
// the code page holds exactly; any other name is passed over, never
// given as a look-alike.
static bool take_entry(const WIN32_FIND_DATAW &entry, host_found *found) {
    const DWORD not_normal =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    std::string name;
    if ((entry.dwFileAttributes & not_normal) != 0 || !exact_ansi(entry.cFileName, &name) ||
        name.size() >= sizeof found->name)
        return false;
    memcpy(found->name, name.c_str(), name.size() + 1);
    found->size = (unsigned long long)entry.nFileSizeHigh << 32 | entry.nFileSizeLow;
    return true;
}

// Moves the open listing on to its next normal file; closes it at the end.
static int next_normal(HANDLE search, host_found *found) {
    WIN32_FIND_DATAW entry;
    while (FindNextFileW(search, &entry))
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
    WIN32_FIND_DATAW entry;
    std::wstring wide;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (!to_wide(pattern, &wide) ||
        (search = FindFirstFileW(wide.c_str(), &entry)) == INVALID_HANDLE_VALUE) {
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

// ---- Whose a place is -----------------------------------------------------

// Windows guards its directories by their access lists, which the system
// applies at each open in the place itself, not by an owner that a link
// could redirect: making a symbolic link takes a privilege that ordinary
// users do not hold, and a directory junction that another user made in a
// shared place still leads only where the access lists let this user
// write.  So every place is one this host may write into as far as whose
// it is goes, and what the user may not write the copy itself refuses.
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

// Access lists decide whether a directory takes entries, and the
// system's own calls say so when it does not.
int host_takes_entries(const char *) {
    return 1;
}

// ---- Volumes ------------------------------------------------------------

int host_free_space(const char *path, unsigned long long *bytes) {
    if (empty_path(path))
        return -1;
    ULARGE_INTEGER available;
    std::wstring wide;
    if (!to_wide(path, &wide) || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) {
        last_error_reason();
        return -1;
    }
    *bytes = available.QuadPart;
    return 0;
}

int host_free_files(const char *path, unsigned long long *files) {
    (void)path;
    (void)files;
    set_reason("the file system sets no limit of files");
    return -1;
}

// The serial number of the volume that holds the directory, through the
// wide functions: the directory opened for its attributes alone, as
// backup semantics let a directory be opened.
int host_volume_id(const char *path, unsigned long long *id) {
    if (empty_path(path))
        return -1;
    try {
        std::wstring wide;
        if (!to_wide(path, &wide)) {
            last_error_reason();
            return -1;
        }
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

// The system's identity of an existing directory: its volume and index.
static bool dir_identity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    std::wstring wide = wide_or_empty(path);
    HANDLE h =
        wide.empty()
            ? INVALID_HANDLE_VALUE
            : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, info) &&
              (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    return ok;
}

int host_same_dir(const char *a, const char *b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (a[0] == '\0' || b[0] == '\0' || !dir_identity(a, &ia) || !dir_identity(b, &ib))
        return 0;
    if (ia.dwVolumeSerialNumber != ib.dwVolumeSerialNumber ||
        ia.nFileIndexHigh != ib.nFileIndexHigh || ia.nFileIndexLow != ib.nFileIndexLow)
        return 0;
    // The names compared as the system compares them, in UTF-16.
    bool same_name = CompareStringOrdinal(wide_or_empty(a).c_str(), -1, wide_or_empty(b).c_str(),
                                          -1, TRUE) == CSTR_EQUAL;
    return same_name ? HOST_SAME_NAME : HOST_SAME_BY_LINK;
}

// Nothing to do: a flush of a whole volume (FlushFileBuffers on its
// handle) needs administrator rights, and the system writes what cmd.exe
// copied as it writes any file; a program that needs more flushes its
// own files.
int host_sync_volume(const char *path) {
    (void)path;
    return 0;
}

// ---- What cmd.exe's copy writes -------------------------------------------

// cmd.exe's copy writes one file after the other.
size_t host_copy_batch(void) {
    return 1;
}

int host_copy_in_place(void) {
    return 1;
}

// In characters, as the system's limit counts them.
size_t host_full_path_length(const char *path) {
    static wchar_t buf[32768];
    std::wstring wide = wide_or_empty(path);
    if (wide.empty())
        return 0;
    DWORD len = GetFullPathNameW(wide.c_str(), 32768, buf, nullptr);
    return len >= 32768 ? (size_t)len - 1 : (size_t)len;
}

size_t host_max_copy_path(void) {
    return MAX_PATH - 1;
}
