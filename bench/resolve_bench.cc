// resolve_bench: times one case-insensitive DOS path resolution whose last
// component is found only by scanning a directory of many entries.
#include "dospath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The name of entry i: "F" and six digits, extension DBD.
std::string entry_name(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%06ld.DBD", i);
    return name;
}

// Fills dir with count empty files, skipping those already there.
bool fill_directory(const std::string &dir, long count) {
    if (mkdir(dir.c_str(), 0777) != 0 && access(dir.c_str(), W_OK) != 0) {
        std::perror(dir.c_str());
        return false;
    }
    for (long i = 0; i < count; ++i) {
        std::string path = dir + "/" + entry_name(i);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0) {
            std::perror(path.c_str());
            return false;
        }
        close(fd);
    }
    return true;
}

// Seconds that one resolution of dos_path takes; checks what it found.
double time_one(const dos::DriveMap &map, const std::string &dos_path, const std::string &want) {
    std::string host_path;
    auto start = std::chrono::steady_clock::now();
    bool ok = dos::to_host(map, dos_path, &host_path);
    auto end = std::chrono::steady_clock::now();
    if (!ok || host_path != want) {
        std::fprintf(stderr, "resolve_bench: %s resolved to %s, not %s\n", dos_path.c_str(),
                     host_path.c_str(), want.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: resolve_bench ROOT COUNT RUNS\n"
                   "Maps C: to ROOT, fills ROOT/big with COUNT files, and prints the median\n"
                   "seconds of resolving C:\\BIG\\<last name in lower case>.\n",
                   stderr);
        return 2;
    }
    std::string root = argv[1];
    long count = std::atol(argv[2]);
    int runs = std::atoi(argv[3]);
    if (count < 1 || runs < 1 || !fill_directory(root + "/big", count))
        return 1;
    dos::DriveMap map;
    map.root['C' - 'A'] = root;
    std::string last = entry_name(count - 1);
    std::string lower = last;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(time_one(map, "C:\\BIG\\" + lower, root + "/big/" + last));
    std::sort(times.begin(), times.end());
    std::printf("%.6f\n", times[times.size() / 2]);
    return 0;
}
