// The floor of a migration's copies: all of them in one process, with the
// fewest barriers that keep every file whole or absent.  Each file is
// filled unnamed and its writeback started, one syncfs puts them all on
// the disk, then each takes its name in order and one more syncfs keeps
// the names.  Where more files are copied than can be held open at once,
// they go in batches, each with its own first syncfs.
//
//   floor TARGET PROGRAM_DIR DATA_DIR
//
// Into TARGET/db_type and TARGET/db_inst (made here): every *.DBD of the
// program directory, then of the data directory, WDN.DBD again as
// NUVDB.DBD, then every *.IMP of both, a later file of a name in place of
// an earlier one, as the ten copies of a migration give them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void die(const std::string &what) {
    std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool has_suffix(const std::string &name, const char *suffix) {
    size_t n = std::strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// The names in dir that end in suffix, sorted.
std::vector<std::string> names_in(const std::string &dir, const char *suffix) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        die("cannot read " + dir);
    while (struct dirent *e = readdir(d))
        if (has_suffix(e->d_name, suffix))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct Copy {
    std::string source; // host path
    std::string name;   // in the target directory
    int dir = -1;       // the target directory
    int fd = -1;        // the unnamed file, once filled
};

char buf[128 * 1024];

// Fills an unnamed file in dir from the source and starts its writeback.
int fill(const Copy &c) {
    int in = open(c.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        die("cannot open " + c.source);
    struct stat st;
    if (fstat(in, &st) != 0)
        die("cannot stat " + c.source);
    int out = openat(c.dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0)
        die("cannot make an unnamed file for " + c.name);
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(in, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die("cannot read " + c.source);
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(out, buf + done, size_t(n - done), at + done);
            if (w <= 0)
                die("cannot write " + c.name);
            done += w;
        }
        at += n;
    }
    close(in);
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    return out;
}

// Names an unnamed file: linked in where nothing has the name, else
// linked under a temporary name and renamed over it.
void name(const Copy &c) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", c.fd);
    if (linkat(AT_FDCWD, self, c.dir, c.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        die("cannot name " + c.name);
    std::string temp = ".floor-" + c.name;
    if (linkat(AT_FDCWD, self, c.dir, temp.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        renameat(c.dir, temp.c_str(), c.dir, c.name.c_str()) != 0)
        die("cannot replace " + c.name);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor TARGET PROGRAM_DIR DATA_DIR\n");
        return 2;
    }
    std::string target = argv[1], prog = argv[2], data = argv[3];
    struct rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    size_t batch = lim.rlim_cur == RLIM_INFINITY ? 1 << 20 : size_t(lim.rlim_cur) - 64;

    mkdir(target.c_str(), 0777);
    std::vector<Copy> copies;
    for (const char *db : {"db_type", "db_inst"}) {
        std::string dir_path = target + "/" + db;
        if (mkdir(dir_path.c_str(), 0777) != 0 && errno != EEXIST)
            die("cannot make " + dir_path);
        int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            die("cannot open " + dir_path);
        // The last source of each name, in the order the copies name them.
        std::map<std::string, std::string> last;
        std::vector<std::string> order;
        auto add = [&](const std::string &from, const std::string &as) {
            if (last.find(as) == last.end())
                order.push_back(as);
            last[as] = from;
        };
        for (const char *suffix : {".DBD", ".IMP"}) {
            for (const std::string &from_dir : {prog, data})
                for (const std::string &n : names_in(from_dir, suffix))
                    add(from_dir + "/" + n, n);
            if (std::strcmp(suffix, ".DBD") == 0 && last.count("WDN.DBD"))
                add(last["WDN.DBD"], "NUVDB.DBD");
        }
        for (const std::string &n : order)
            copies.push_back(Copy{last[n], n, dir, -1});
    }
    if (copies.empty())
        return 0;
    for (size_t from = 0; from < copies.size(); from += batch) {
        size_t to = std::min(copies.size(), from + batch);
        for (size_t i = from; i < to; ++i)
            copies[i].fd = fill(copies[i]);
        if (syncfs(copies[from].fd) != 0)
            die("cannot sync");
        for (size_t i = from; i < to; ++i) {
            name(copies[i]);
            close(copies[i].fd);
        }
    }
    int dir = copies.back().dir;
    if (syncfs(dir) != 0)
        die("cannot sync the names");
    return 0;
}
