// A stand-in converter for the Windows tests: records its arguments as the
// system splits its whole command line (CommandLineToArgvW over
// GetCommandLineW), which is how a converter's C runtime reads them.
//
//   argv_probe [ARGS...]
//
// Appends to the file that the environment entry KESTRA_PROBE_RECORD names
// one line "argv0:VALUE", one line "arg:VALUE" for each argument, one
// line "env:NAME=VALUE" for each name that KESTRA_PROBE_ENV lists
// (separated by commas) and the probe's environment holds, as the system
// keeps it (GetEnvironmentVariableW), and a line "--", each value in
// UTF-8; exits with 0.
#include <windows.h>

#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static std::string utf8(const wchar_t *wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

int main() {
    const char *record = getenv("KESTRA_PROBE_RECORD");
    FILE *out = record == nullptr ? nullptr : fopen(record, "ab");
    if (out == nullptr)
        return 100;
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr)
        return 101;
    for (int i = 0; i < count; ++i)
        fprintf(out, "%s%s\n", i == 0 ? "argv0:" : "arg:", utf8(args[i]).c_str());
    const char *names = getenv("KESTRA_PROBE_ENV");
    for (std::string rest = names == nullptr ? "" : names; !rest.empty();) {
        size_t comma = rest.find(',');
        std::string name = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        std::wstring wide_name(name.begin(), name.end());
        std::wstring value(32768, L'\0');
        DWORD len = GetEnvironmentVariableW(wide_name.c_str(), &value[0], DWORD(value.size()));
        if (len == 0 || len >= value.size())
            continue;
        value.resize(len);
        fprintf(out, "env:%s=%s\n", name.c_str(), utf8(value.c_str()).c_str());
    }
    fprintf(out, "--\n");
    LocalFree(args);
    fclose(out);
    return 0;
}
