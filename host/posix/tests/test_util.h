// Helpers for the POSIX host tests: temporary directory trees and child
// processes run with a chosen environment.
#ifndef KESTRA_POSIX_TEST_UTIL_H
#define KESTRA_POSIX_TEST_UTIL_H

#include <string>
#include <vector>

// A fresh directory that is removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // The host path of a name below the directory.
    std::string at(const std::string &relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);
void make_dir(const std::string &path);
// Writes an executable shell script.
void write_script(const std::string &path, const std::string &body);

// Changes the working directory for one scope.
class WorkingDir {
  public:
    explicit WorkingDir(const std::string &path);
    ~WorkingDir();
    WorkingDir(const WorkingDir &) = delete;
    WorkingDir &operator=(const WorkingDir &) = delete;

  private:
    std::string saved_;
};

// An environment in envp form built from a list of entries.
class Envp {
  public:
    explicit Envp(std::vector<std::string> entries);
    char *const *get();

  private:
    std::vector<std::string> entries_;
    std::vector<char *> pointers_;
};

// Runs a program with exactly the given arguments and environment in the
// given working directory, standard input from stdin_text and standard
// output into out_path.  Returns its exit status, or -1.
int run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
              const std::string &cwd, const std::string &stdin_text, const std::string &out_path);

#endif
