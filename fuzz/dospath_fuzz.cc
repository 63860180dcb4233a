// DOS path resolution over a temporary drive: whatever DOS path is given,
// to_host never gives a host path outside the directory of drive C:, the
// only drive mapped, and the host path it gives reads back as a path on C:.
#include "dospath.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// A drive root with names that differ only in case, a file, and a working
// directory two levels down, made once for the whole run.
struct Drive {
    dos::DriveMap map;
    std::string root;

    Drive() {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/drive-XXXXXX";
        char *made = mkdtemp(&tmpl[0]);
        char real[PATH_MAX];
        if (made == nullptr || realpath(made, real) == nullptr)
            abort();
        root = real;
        for (const char *dir : {"/Sub", "/sub", "/Sub/Deep", "/Other"})
            mkdir((root + dir).c_str(), 0755);
        if (FILE *f = fopen((root + "/Sub/WDN.DBD").c_str(), "w"))
            fclose(f);
        if (chdir((root + "/Sub/Deep").c_str()) != 0)
            abort();
        map.root['C' - 'A'] = root;
    }
};

Drive &drive() {
    static Drive d;
    return d;
}

// Whether the host path is the root or lies below it, with no "." or ".."
// component that the file system would follow out of it.
bool inside(const std::string &root, const std::string &path) {
    if (path.compare(0, root.size(), root) != 0)
        return false;
    std::string rest = path.substr(root.size());
    if (!rest.empty() && rest[0] != '/')
        return false; // a sibling such as root + "x"
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string name = rest.substr(start, end - start);
        if (name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Drive &d = drive();
    std::string dos_path(reinterpret_cast<const char *>(data), size);
    std::string host_path;
    if (!dos::to_host(d.map, dos_path, &host_path))
        return 0;
    if (!inside(d.root, host_path))
        abort(); // resolved outside the drive's directory
    std::string back;
    if (host_path.find('\0') == std::string::npos &&
        (!dos::to_dos(d.map, host_path, &back) || back.compare(0, 3, "C:\\") != 0))
        abort(); // does not read back as a path on C:
    return 0;
}
