// The identity of a file on Windows: what tells a new file from the one
// that stood at its name before, also when cmd.exe's copy writes it in
// place, in the same file ID, as it does over a file that stands there.
#include "file_identity.h"

#include "wide.h"

#include <windows.h>

#include <string>

bool file_identity(const char *path, host_file_id *id) {
    std::wstring wide;
    if (!to_wide(path, &wide))
        return false;
    // Attributes alone: no share mode of another opener refuses them.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    bool ok = GetFileInformationByHandle(h, &info) &&
              GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        SetLastError(error);
        return false;
    }
    id->volume = info.dwVolumeSerialNumber;
    id->file = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    // The change time moves at each write, but only as often as the
    // system's clock ticks; the write time (set to the source's by the
    // copy) and the size tell apart two writes within one tick too.
    const unsigned long long mix = 0x9e3779b97f4a7c15ULL;
    unsigned long long stamp = (unsigned long long)basic.ChangeTime.QuadPart;
    stamp = stamp * mix ^ ((unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                           info.ftLastWriteTime.dwLowDateTime);
    stamp = stamp * mix ^ ((unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow);
    id->stamp = stamp;
    return true;
}
