// Helpers for the POSIX host tests.
#include "test_util.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Returning the result of remove matters: a nonzero value stops the nftw walk at the first entry
// that cannot be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

} // namespace

TempDir::TempDir() {
    std::string base = testing::TempDir();
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string pattern = base + "kestra-host-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // buffer.
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    char real[PATH_MAX];
    // With symbolic links resolved, the path agrees with what getcwd reports inside the directory;
    // if that fails, the path as created is kept.
    path_ = realpath(buf.data(), real) ? real : buf.data();
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, since remove takes only an empty one;
    // FTW_PHYS removes a link itself and leaves its target alone.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    text << in.rdbuf();
    return text.str();
}

void make_dir(const std::string &path) {
    if (mkdir(path.c_str(), 0777) != 0)
        throw std::runtime_error("cannot create " + path);
}

void write_script(const std::string &path, const std::string &body) {
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

WorkingDir::WorkingDir(const std::string &path) {
    char cwd[PATH_MAX];
    saved_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (chdir(path.c_str()) != 0)
        throw std::runtime_error("cannot enter " + path);
}

WorkingDir::~WorkingDir() {
    // A destructor must not throw, so the failure is recorded in the running test instead.
    if (chdir(saved_.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << saved_;
}

Envp::Envp(std::vector<std::string> entries) : entries_(std::move(entries)) {
    // The pointers lead into the strings of entries_, so they are taken only after the move and
    // hold while those strings stay unchanged.
    for (std::string &entry : entries_)
        pointers_.push_back(&entry[0]);
    pointers_.push_back(nullptr);
}

char *const *Envp::get() {
    return pointers_.data();
}

int run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
              const std::string &cwd, const std::string &stdin_text, const std::string &out_path) {
    std::string in_path = out_path + ".in";
    write_file(in_path, stdin_text);
    std::vector<std::string> args = argv;
    std::vector<char *> arg_ptrs;
    for (std::string &arg : args)
        arg_ptrs.push_back(&arg[0]);
    arg_ptrs.push_back(nullptr);
    Envp envp(env);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both files are opened before chdir, so their relative paths start from the parent's
        // directory, while a relative argv[0] starts from cwd.
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(arg_ptrs[0], arg_ptrs.data(), envp.get());
        // _exit leaves stdio buffers inherited from the parent unflushed; 127 marks a failed
        // execve, 126 a failed setup.
        _exit(127);
    }
    int status = 0;
    // A child ended by a signal has no exit status and gives -1.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
