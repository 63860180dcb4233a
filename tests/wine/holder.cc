// Holds a file open as another program would: for writing, sharing only
// reading, so that no other program may write, move or remove it.
//
//   holder PATH
//
// Prints "held" once the file is open, then waits for the end of its
// standard input and closes the file; exits with 1 when it cannot open it.
#include <windows.h>

#include <shellapi.h>

#include <stdio.h>

int main() {
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 2)
        return 2;
    HANDLE file = CreateFileW(args[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        printf("not held: error %lu\n", GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char buf[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
