// The floor of a migration's copies: all of them in one process, with the
// fewest barriers that keep every file whole or absent.  Each file is
// filled unnamed (its source opened in an open directory, the unnamed
// file made in the open target directory, the bytes copied in the kernel
// where it can) and its writeback started; one syncfs puts the files on
// the disk, then each takes its name in order and one more syncfs keeps
// the names.  The open descriptors stay bounded: the files go in batches,
// each with its own first syncfs, and while one batch is named the next
// is filled, by several threads.
//
//   floor TARGET PROGRAM_DIR DATA_DIR
//
// Into TARGET/db_type and TARGET/db_inst (made here): every *.DBD of the
// program directory, then of the data directory, WDN.DBD again as
// NUVDB.DBD, then every *.IMP of both, a later file of a name in place of
// an earlier one, as the ten copies of a migration give them.
//
// FLOOR_THREADS and FLOOR_BATCH, where set, override the filling threads
// and the files of a batch, for trying others.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool has_suffix(const std::string &name, const char *suffix) {
    size_t n = std::strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// The names in the open directory that end in suffix, sorted.
std::vector<std::string> names_in(int dir, const std::string &path, const char *suffix) {
    std::vector<std::string> names;
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr)
        die("cannot read " + path);
    while (struct dirent *e = readdir(d))
        if (has_suffix(e->d_name, suffix))
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct Copy {
    int from_dir; // the source's directory
    std::string source;
    int dir; // the target directory
    std::string name;
    int fd = -1; // the unnamed file, once filled
};

// Whether copy_file_range works between these file systems; it is tried
// on the first file and dropped for good where the kernel refuses it.
std::atomic<bool> kernel_copy{true};

bool kernel_copy_refused(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

// Copies size bytes from in to out, from the start.
void copy_bytes(int in, int out, off_t size, const Copy &c) {
    off_t at = 0;
    while (at < size && kernel_copy.load(std::memory_order_relaxed)) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(size - at), 0);
        if (n > 0) {
            at += n;
            continue;
        }
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (at != 0 || !kernel_copy_refused(errno))
            die("cannot copy " + c.source + " to " + c.name);
        kernel_copy.store(false);
    }
    thread_local std::vector<char> buf(128 * 1024);
    while (at < size) {
        ssize_t n = pread(in, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die("cannot read " + c.source);
        if (n == 0)
            return;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(out, buf.data() + done, size_t(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                die("cannot write " + c.name);
            done += w;
        }
        at += n;
    }
}

// Fills an unnamed file in the target directory from the source and
// starts its writeback.
void fill(Copy &c) {
    int in = openat(c.from_dir, c.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        die("cannot open " + c.source);
    struct stat st;
    if (fstat(in, &st) != 0)
        die("cannot stat " + c.source);
    int out = openat(c.dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0)
        die("cannot make an unnamed file for " + c.name);
    copy_bytes(in, out, st.st_size, c);
    close(in);
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    c.fd = out;
}

// Whether an unnamed file is linked by its descriptor (AT_EMPTY_PATH,
// which older kernels allow only with CAP_DAC_READ_SEARCH) or through
// /proc/self/fd.  Asked once by linking the open directory under "." in
// itself: a descriptor refused the capability fails with ENOENT before
// the new name is looked up, which otherwise fails with EEXIST.
bool by_descriptor(int dir) {
    static const bool yes = linkat(dir, "", dir, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
    return yes;
}

int link_in(int fd, int dir, const char *name) {
    if (by_descriptor(dir))
        return linkat(fd, "", dir, name, AT_EMPTY_PATH);
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW);
}

// Names an unnamed file: linked in where nothing has the name, else
// linked under a temporary name and renamed over it.
void name(const Copy &c) {
    if (link_in(c.fd, c.dir, c.name.c_str()) == 0)
        return;
    if (errno != EEXIST)
        die("cannot name " + c.name);
    std::string temp = ".floor-" + c.name;
    if (link_in(c.fd, c.dir, temp.c_str()) != 0 ||
        renameat(c.dir, temp.c_str(), c.dir, c.name.c_str()) != 0)
        die("cannot replace " + c.name);
}

// Fills copies [from, to) with the given number of threads, this one
// among them.
void fill_batch(std::vector<Copy> &copies, size_t from, size_t to, size_t threads) {
    std::atomic<size_t> next{from};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < to;)
            fill(copies[i]);
    };
    std::vector<std::thread> others;
    for (size_t t = 1; t < threads && t < to - from; ++t)
        others.emplace_back(work);
    work();
    for (std::thread &t : others)
        t.join();
}

size_t from_env(const char *name, size_t fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? size_t(std::atoi(v)) : fallback;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor TARGET PROGRAM_DIR DATA_DIR\n");
        return 2;
    }
    std::string target = argv[1], prog = argv[2], data = argv[3];

    // Two batches are open at once, one named while the next is filled.
    // About a thousand files a batch lets the naming overlap the filling
    // best on ext4: bigger ones leave the namer idle longer, smaller ones
    // cost a sync each for little.  Four threads fill faster than one
    // namer names; more gain nothing.
    struct rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    size_t room = lim.rlim_cur == RLIM_INFINITY ? 1 << 20 : size_t(lim.rlim_cur);
    size_t batch = std::min<size_t>(from_env("FLOOR_BATCH", 1024),
                                    std::max<size_t>(1, (room - std::min<size_t>(room, 64)) / 2));
    cpu_set_t cpus;
    size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? size_t(CPU_COUNT(&cpus)) : 2;
    size_t threads = from_env("FLOOR_THREADS", std::min<size_t>(4, std::max<size_t>(1, cores / 2)));

    int from_dirs[2];
    const std::string *from_paths[2] = {&prog, &data};
    for (int k = 0; k < 2; ++k) {
        from_dirs[k] = open(from_paths[k]->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (from_dirs[k] < 0)
            die("cannot open " + *from_paths[k]);
    }
    // The last source of each name, in the order the copies name them.
    std::map<std::string, std::pair<int, std::string>> last;
    std::vector<std::string> order;
    auto add = [&](const std::pair<int, std::string> &from, const std::string &as) {
        if (last.find(as) == last.end())
            order.push_back(as);
        last[as] = from;
    };
    for (const char *suffix : {".DBD", ".IMP"}) {
        for (int k = 0; k < 2; ++k)
            for (const std::string &n : names_in(from_dirs[k], *from_paths[k], suffix))
                add({from_dirs[k], n}, n);
        if (std::strcmp(suffix, ".DBD") == 0 && last.count("WDN.DBD"))
            add(last["WDN.DBD"], "NUVDB.DBD");
    }

    if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        die("cannot make " + target);
    std::vector<Copy> copies;
    copies.reserve(2 * order.size());
    for (const char *db : {"db_type", "db_inst"}) {
        std::string dir_path = target + "/" + db;
        if (mkdir(dir_path.c_str(), 0777) != 0 && errno != EEXIST)
            die("cannot make " + dir_path);
        int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            die("cannot open " + dir_path);
        for (const std::string &n : order)
            copies.push_back(Copy{last[n].first, last[n].second, dir, n});
    }
    if (copies.empty())
        return 0;
    by_descriptor(copies[0].dir);

    std::thread namer;
    for (size_t from = 0; from < copies.size(); from += batch) {
        size_t to = std::min(copies.size(), from + batch);
        fill_batch(copies, from, to, threads);
        if (syncfs(copies[from].dir) != 0)
            die("cannot sync");
        if (namer.joinable())
            namer.join();
        namer = std::thread([&copies, from, to] {
            for (size_t i = from; i < to; ++i) {
                name(copies[i]);
                close(copies[i].fd);
            }
        });
    }
    namer.join();
    if (syncfs(copies.back().dir) != 0)
        die("cannot sync the names");
    return 0;
}
