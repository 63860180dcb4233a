// The POSIX host seen from a fresh process: the probe program runs steps
// over the host, with an environment, input and output the test chooses.
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kProbe = HOST_PROBE;

// A host path written as a DOS path on the default Z: drive.
std::string on_z(const std::string &host_path) {
    std::string dos = "Z:" + host_path;
    for (char &c : dos)
        if (c == '/')
            c = '\\';
    return dos;
}

std::string dir_of(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

// Drive T: on a temporary directory, and the probe run over it.
class HostTest : public ::testing::Test {
  protected:
    // Runs the probe with the given steps and exactly the given environment.
    std::string probe(const std::vector<std::string> &steps, const std::vector<std::string> &env,
                      const std::string &input = "") {
        std::vector<std::string> argv = {kProbe};
        argv.insert(argv.end(), steps.begin(), steps.end());
        std::string out = tmp.at("probe.out");
        EXPECT_EQ(run_child(argv, env, tmp.path(), input, out), 0);
        return read_file(out);
    }

    // The usual environment: drive T: and an interpreter on it.
    std::vector<std::string> env_with(const std::string &comspec) {
        return {"KESTRA_DRIVE_T=" + tmp.path(), "COMSPEC=" + comspec};
    }

    // Writes a shell script interpreter into the temporary directory.
    std::string script(const std::string &name, const std::string &body) {
        write_script(tmp.at(name), body);
        return "T:\\" + name;
    }

    TempDir tmp;
};

TEST_F(HostTest, TableKeepsOrderReplacesInPlaceAndAppends) {
    std::string comspec = "COMSPEC=" + on_z(kProbe);
    std::string out = probe({"set=B=22", "set=D=4", "set=A=11", "set=NOEQUALS", "run=x"},
                            {"A=1", comspec, "B=2", "C=3"});
    EXPECT_EQ(out, "set 0\nset 0\nset 0\nset -1\n"
                   "arg /c\narg x\\n\n"
                   "env A=11\nenv " +
                       comspec +
                       "\nenv B=22\nenv C=3\nenv D=4\n"
                       "status 0\n");
}

TEST_F(HostTest, LookupIsByExactName) {
    std::string out = probe({"get=PATH", "get=Path", "get=A", "get=AB", "get=E", "set=Path=new",
                             "get=Path", "get=PATH"},
                            {"Path=x", "AB=1", "E=", "COMSPEC=c"});
    EXPECT_EQ(out, "get none \nget = x\nget none \nget = 1\nget = \n"
                   "set 0\nget = new\nget none \n");
}

// A file's full path as the system resolves it: a relative path is taken
// from the current directory (the probe's is T:\), with the separator
// between them; an absolute one as it is.
TEST_F(HostTest, FullPathLengthResolvesARelativePathFromTheCurrentDirectory) {
    std::string out =
        probe({"fullpath=A\\B.DBD", "fullpath=T:\\A\\B.DBD"}, {"KESTRA_DRIVE_T=" + tmp.path()});
    const size_t full = tmp.path().size() + strlen("/A/B.DBD");
    EXPECT_EQ(out,
              "fullpath " + std::to_string(full) + "\nfullpath " + std::to_string(full) + "\n");
}

// The system's limits, not DOS's: an environment far over DOS's 8 KiB
// and an entry at the system's limit for one string run; one byte more is
// refused before anything starts.
TEST_F(HostTest, EnvironmentRunsUpToTheSystemsLimitForOneEntry) {
    std::string sh = script("cmd.sh", "echo ran\n");
    std::vector<std::string> env = env_with(sh);
    env.push_back("BIG=" + std::string(20 * 1024, 'b'));
    EXPECT_EQ(probe({"run=x"}, env), "ran\nstatus 0\n");
    // 131071 characters, the longest string the system hands a child.
    EXPECT_EQ(probe({"fill=PAD=131067", "run=x"}, env_with(sh)), "set 0\nran\nstatus 0\n");
    EXPECT_EQ(probe({"fill=PAD=131068", "run=x"}, env_with(sh)), "set 0\nstatus -1\n");
}

// A block of exactly the host's limit starts the interpreter, which the
// system would refuse past its own; a byte over is refused by the host.
TEST_F(HostTest, EnvironmentBlockRunsUpToTheSystemsSpace) {
    std::string sh = script("cmd.sh", "echo ran\n");
    std::string out = probe({"fillto=0", "run=x"}, env_with(sh));
    EXPECT_NE(out.find("\nran\nstatus 0\n"), std::string::npos) << out.substr(0, 200);
    out = probe({"fillto=1", "run=x"}, env_with(sh));
    EXPECT_NE(out.find("\nstatus -1\n"), std::string::npos) << out.substr(0, 200);
    unsigned long long block = 0, limit = 0;
    ASSERT_EQ(sscanf(out.c_str(), "block %llu of %llu", &block, &limit), 2);
    EXPECT_EQ(block, limit + 1);
    EXPECT_GE(limit, 131072ULL - 16384);
}

TEST_F(HostTest, CommandTextOf8191CharactersRunsAnd8192IsRefused) {
    std::string sh = script("cmd.sh", "printf 'child %s' \"$2\"\n");
    std::string text(8190, 'c');
    EXPECT_EQ(probe({"run=" + text}, env_with(sh)), "child " + text + "\nstatus 0\n");
    EXPECT_EQ(probe({"run=" + text + "c"}, env_with(sh)), "status -1\n");
}

TEST_F(HostTest, CommandThatCannotBeRunGivesMinusOne) {
    write_file(tmp.at("plain.txt"), "not a program");
    make_dir(tmp.at("dir"));
    for (const char *comspec : {"T:\\missing", "Q:\\cmd", "T:\\plain.txt", "T:\\dir"})
        EXPECT_EQ(probe({"run=x"}, env_with(comspec)), "status -1\n") << comspec;
}

TEST_F(HostTest, NoComspecEntryGivesMinusOne) {
    // With Z: off the root the probe's own path has no drive, so nothing
    // is added at start, and there is no entry at all.
    std::string out = probe({"get=COMSPEC", "run=x"},
                            {"KESTRA_DRIVE_T=" + tmp.path(), "KESTRA_DRIVE_Z=" + tmp.path()});
    EXPECT_EQ(out, "get none \nstatus -1\n");
}

TEST_F(HostTest, ComspecIsResolvedAsADosPathWithoutRegardToCase) {
    script("cmd.sh", "echo ran\n");
    EXPECT_EQ(probe({"run=x"}, env_with("t:\\CMD.SH")), "ran\nstatus 0\n");
}

TEST_F(HostTest, ExitStatusOfTheInterpreterComesBack) {
    EXPECT_EQ(probe({"run=x"}, env_with(script("seven.sh", "exit 7\n"))), "status 7\n");
    EXPECT_EQ(probe({"run=x"}, env_with(script("term.sh", "kill -TERM $$\n"))),
              "status " + std::to_string(128 + SIGTERM) + "\n");
}

// Runs the probe with standard output a pipe that nobody reads and SIGPIPE
// ignored or at its default when it starts.  Returns its end as waitpid
// gives it, or -1.
int probe_into_broken_pipe(const std::vector<std::string> &steps,
                           const std::vector<std::string> &env, const std::string &cwd,
                           bool ignored) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    close(fds[0]);
    std::vector<std::string> args = {kProbe};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    Envp envp(env);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        if (dup2(fds[1], STDOUT_FILENO) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.get());
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return status;
}

TEST_F(HostTest, BrokenPipeFailsWritesAndTheInterpreterGetsSigpipeAtItsDefault) {
    // The interpreter notes whether it was started with SIGPIPE ignored.
    std::string sh = script("cmd.sh", "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                                      "[ $((0x$mask & 0x1000)) = 0 ] && echo default >>" +
                                          tmp.at("sigpipe.log") + " || echo ignored >>" +
                                          tmp.at("sigpipe.log") + "\n");
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "started with SIGPIPE ignored" : "started with SIGPIPE default");
        int status = probe_into_broken_pipe({"chars=600", "print=x\n", "run=x", "print=y\n"},
                                            env_with(sh), tmp.path(), ignored);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(status));
    }
    EXPECT_EQ(read_file(tmp.at("sigpipe.log")), "default\ndefault\n");
}

// What a copy's options ask of kestra-cmd goes in entries of the block
// that run alone gets: never from the table, whatever it holds, and not
// to the next command.  Standard error is no terminal here, so no
// progress socket is handed over even where the options ask for one.
TEST_F(HostTest, CopyOptionsReachTheInterpreterForThatRunAlone) {
    std::string sh =
        script("cmd.sh", "echo \"[$(env | grep '^KESTRA_CMD_' | sort | tr '\\n' ' ')]\"\n");
    std::vector<std::string> env = env_with(sh);
    for (const char *inherited :
         {"KESTRA_CMD_SYNC=caller", "KESTRA_CMD_KEEP=T:\\OLD", "KESTRA_CMD_PROGRESS=1"})
        env.push_back(inherited);
    struct Case {
        std::vector<std::string> steps;
        std::string want;
    };
    const Case cases[] = {
        {{"run=x"}, "[]\nstatus 0\n"},
        {{"copy=||x"}, "[]\nstatus 0\n"},
        {{"copy=s||x"}, "[KESTRA_CMD_SYNC=caller ]\nstatus 0\n"},
        {{"copy=|T:\\KEEP|x"}, "[KESTRA_CMD_KEEP=T:\\KEEP ]\nstatus 0\n"},
        {{"copy=p||x"}, "[]\nstatus 0\n"},
        {{"copy=sp|T:\\KEEP|x", "run=x", "copy=s||x"},
         "[KESTRA_CMD_KEEP=T:\\KEEP KESTRA_CMD_SYNC=caller ]\nstatus 0\n"
         "[]\nstatus 0\n"
         "[KESTRA_CMD_SYNC=caller ]\nstatus 0\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(probe(c.steps, env), c.want) << c.steps[0];
}

TEST_F(HostTest, WhatWasPrintedStandsBeforeTheChildsOutput) {
    std::string sh = script("cmd.sh", "echo child\n");
    EXPECT_EQ(probe({"print=before\n", "run=x", "print=after\n"}, env_with(sh)),
              "before\nchild\nstatus 0\nafter\n");
}

TEST_F(HostTest, ComspecIsAddedBesideTheProgramWhenAbsent) {
    std::string added = on_z(dir_of(kProbe)) + "\\kestra-cmd";
    EXPECT_EQ(probe({"get=COMSPEC"}, {}), "get = " + added + "\n");
    EXPECT_EQ(probe({"get=COMSPEC"}, {"comspec=lower"}), "get = " + added + "\n");
    EXPECT_EQ(probe({"get=COMSPEC"}, {"COMSPEC=given"}), "get = given\n");
}

TEST_F(HostTest, ProgramPathIsTheRunningFileAsADosPath) {
    std::string b = "KESTRA_DRIVE_B=" + dir_of(kProbe);
    EXPECT_EQ(probe({"self=80"}, {b}), "self 0 [B:\\host_probe]\n");
    std::string full = on_z(kProbe);
    EXPECT_EQ(probe({"self=" + std::to_string(full.size() + 1)}, {}), "self 0 [" + full + "]\n");
    EXPECT_EQ(probe({"self=" + std::to_string(full.size())}, {}), "self -1 []\n");
}

TEST_F(HostTest, OutputToAFileGoesOutIn512ByteBlocks) {
    std::string out = probe({"chars=600", "raw=RAW"}, {});
    EXPECT_EQ(out, std::string(512, 'a') + "RAW" + std::string(88, 'a'));
}

TEST_F(HostTest, OutputIsFlushedBeforeInputIsRead) {
    EXPECT_EQ(probe({"print=Q? ", "read", "raw=RAW"}, {}, "y"), "Q? RAWread 121\n");
}

TEST_F(HostTest, ReadCharGivesBytesThenStaysAtTheEnd) {
    EXPECT_EQ(probe({"read", "read", "read", "read"}, {}, "a\xff"),
              "read 97\nread 255\nread -1\nread -1\n");
    EXPECT_EQ(probe({"read", "end", "read", "read"}, {}, "abc"), "read 97\nread -1\nread -1\n");
}

// A host path where a DOS path goes gets the DOS path on the drive that
// holds it most closely, Z: with the entry to set where only Z: does, or
// the entry alone where no drive does; F:NAME is refused from the command
// line only, as what a shell leaves of a DOS path.
TEST_F(HostTest, ValuesThatNameAnotherPlaceThanTheDosPathMeant) {
    make_dir(tmp.at("Data"));
    const std::string quote = "has a drive and no backslash, as a shell leaves a DOS path whose "
                              "backslashes it took: put the value in single quotes "
                              "('F:\\DIR\\NAME'); for a directory in the current one of drive F:, "
                              "give F:.\\NETWORKX3";
    const std::string elsewhere = dir_of(tmp.path()) + "/elsewhere";
    const struct {
        std::vector<std::string> env;
        std::string step;
        std::string line;
    } cases[] = {
        {env_with("T:\\CMD"), "value=" + tmp.at("Data"),
         "value 0 [" + tmp.at("Data") + " is a host path: give it as the DOS path T:\\Data]"},
        {env_with("T:\\CMD"), "typed=" + tmp.at("Data"),
         "typed 0 [" + tmp.at("Data") + " is a host path: give it as the DOS path T:\\Data]"},
        {env_with("T:\\CMD"), "value=" + elsewhere,
         "value 0 [" + elsewhere + " is a host path: give it as the DOS path " + on_z(elsewhere) +
             ", or set KESTRA_DRIVE_<L> to a directory above it and give it on drive <L>:]"},
        {{"KESTRA_DRIVE_Z=" + tmp.path()},
         "value=" + elsewhere,
         "value 0 [" + elsewhere +
             " is a host path on no mapped drive: set KESTRA_DRIVE_<L> to a "
             "directory that holds it and give the DOS path on drive <L>:]"},
        {env_with("T:\\CMD"), "value=F:NETWORKX3", "value 0 [F:NETWORKX3 " + quote + "]"},
        {env_with("T:\\CMD"), "typed=F:NETWORKX3", "typed 1 []"},
        {env_with("T:\\CMD"), "value=F:", "value 1 []"},
        {env_with("T:\\CMD"), "value=F:\\NET", "value 1 []"},
        {env_with("T:\\CMD"), "value=F:NET\\X3", "value 1 []"},
        {env_with("T:\\CMD"), "value=F:NET/X3", "value 1 []"},
        {env_with("T:\\CMD"), "value=F:/NET", "value 1 []"},
        {env_with("T:\\CMD"), "value=NETWORK", "value 1 []"},
        {env_with("T:\\CMD"), "value=\\NET", "value 1 []"},
        {env_with("T:\\CMD"), "value=", "value 1 []"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(probe({c.step}, c.env), c.line + "\n");
    }
}

// kestra-cmd hands the programs it starts PATH in host terms: an entry
// and a block are measured in that form where it is the longer, so that a
// DOS search path weighs what its host form weighs.
TEST_F(HostTest, PathIsMeasuredInTheFormProgramsGetIt) {
    std::string dos = "PATH=T:\\A;T:\\B;;C:\\UNMAPPED";
    std::string host = "PATH=" + tmp.path() + "/A:" + tmp.path() + "/B";
    std::vector<std::string> env = {"KESTRA_DRIVE_T=" + tmp.path(), "COMSPEC=T:\\cmd"};
    EXPECT_EQ(probe({"entry_len=" + dos, "entry_len=WD=x", "entry_len=PATH=/a:/b"}, env),
              "entry_len " + std::to_string(host.size()) + "\nentry_len 4\nentry_len 10\n");
    // The host form shorter than the DOS one (a drive on /): the DOS one.
    EXPECT_EQ(probe({"entry_len=PATH=Z:\\A"}, env), "entry_len 9\n");
    std::vector<std::string> with_dos = env, with_host = env;
    with_dos.push_back(dos);
    with_host.push_back(host);
    EXPECT_EQ(probe({"block"}, with_dos), probe({"block"}, with_host));
}

// Two directories of one file system are one volume; a file system
// mounted in it is another.
TEST_F(HostTest, VolumeOfADirectory) {
    make_dir(tmp.at("Sub"));
    make_dir(tmp.at("Mnt"));
    std::vector<std::string> env = {"KESTRA_DRIVE_T=" + tmp.path()};
    std::string root = probe({"volume=T:\\"}, env);
    EXPECT_EQ(root.compare(0, 9, "volume 0 "), 0) << root;
    EXPECT_EQ(probe({"volume=T:\\SUB"}, env), root);
    EXPECT_EQ(probe({"volume=T:\\NONE", "reason"}, env),
              "volume -1 0\nreason No such file or directory\n");
    if (geteuid() != 0 || mount("tmpfs", tmp.at("Mnt").c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    std::string mounted = probe({"volume=T:\\MNT"}, env);
    umount(tmp.at("Mnt").c_str());
    EXPECT_EQ(mounted.compare(0, 9, "volume 0 "), 0) << mounted;
    EXPECT_NE(mounted, root);
}

TEST_F(HostTest, FilesThroughTheDriveMap) {
    make_dir(tmp.at("Data"));
    write_file(tmp.at("Data/.hidden"), "");
    write_file(tmp.at("Data/wdn.dbd"), "");
    make_dir(tmp.at("Data/.hdir"));
    ASSERT_EQ(symlink("missing", tmp.at("Data/dangling").c_str()), 0);
    ASSERT_EQ(symlink(".hdir", tmp.at("Data/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("wdn.dbd", tmp.at("Data/filelink").c_str()), 0);
    // Directories (hidden ones, links to one and drive roots too) count;
    // files, links to a file or to nothing, and failed look-ups do not.
    struct {
        const char *path;
        int is_dir;
    } const queries[] = {
        {"T:\\DATA", 1},           {"T:\\data\\.HDIR", 1},
        {"T:\\Data\\dirlink", 1},  {"T:\\", 1},
        {"T:\\data\\.HIDDEN", 0},  {"T:\\Data\\WDN.DBD", 0},
        {"T:\\Data\\filelink", 0}, {"T:\\Data\\dangling", 0},
        {"T:\\Data\\none", 0},     {"Q:\\", 0},
        {"T:\\none\\x", 0},        {"T:\\Data\\wdn.dbd\\", 0},
    };
    std::vector<std::string> steps;
    std::string want;
    for (const auto &q : queries) {
        steps.push_back(std::string("is_dir=") + q.path);
        want += "is_dir " + std::to_string(q.is_dir) + "\n";
    }
    std::string out = probe(steps, {"KESTRA_DRIVE_T=" + tmp.path()});
    EXPECT_EQ(out, want);
    out = probe({"mkdir=T:\\data\\NewDir", "mkdir=T:\\DATA", "mkdir=T:\\none\\x", "mkdir=Q:\\x",
                 "mkdir=T:\\data\\newdir\\Inner"},
                {"KESTRA_DRIVE_T=" + tmp.path()});
    EXPECT_EQ(out, "mkdir 0\nmkdir -1\nmkdir -1\nmkdir -1\nmkdir 0\n");
    struct stat st;
    EXPECT_EQ(stat(tmp.at("Data/NewDir/Inner").c_str(), &st), 0);
    out = probe({"find=T:\\data\\*.DBD", "find=T:\\data\\*.IMP", "find=T:\\data\\.h*",
                 "find=T:\\none\\*", "find=Q:\\*"},
                {"KESTRA_DRIVE_T=" + tmp.path()});
    EXPECT_EQ(out, "find 1\nfind 0\nfind 0\nfind 0\nfind 0\n");
}

// The outcome check's look-up of many names of one directory: the exact
// name, another case of it, a link to a file count; a directory, a link to
// one or to nothing, a missing name do not.  The directory is held open
// only until the next command runs: a command that puts another directory
// in its place is seen.
TEST_F(HostTest, FilesInOneDirectory) {
    make_dir(tmp.at("Data"));
    write_file(tmp.at("Data/wdn.dbd"), "");
    make_dir(tmp.at("Data/sub"));
    ASSERT_EQ(symlink("wdn.dbd", tmp.at("Data/filelink").c_str()), 0);
    ASSERT_EQ(symlink("sub", tmp.at("Data/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("missing", tmp.at("Data/dangling").c_str()), 0);
    std::vector<std::string> steps = {"file_in=T:\\none|wdn.dbd"};
    for (const char *name :
         {"wdn.dbd", "WDN.DBD", "filelink", "sub", "dirlink", "dangling", "none"})
        steps.push_back(std::string("file_in=T:\\data|") + name);
    steps.push_back("run=x");
    steps.push_back("file_in=T:\\data|wdn.dbd");
    steps.push_back("file_in=T:\\data|new.dbd");
    std::string swap = script(
        "swap.sh", "cd \"" + tmp.path() + "\" && mv Data Old && mkdir Data && : >Data/new.dbd\n");
    EXPECT_EQ(probe(steps, env_with(swap)),
              "file_in 0\nfile_in 1\nfile_in 1\nfile_in 1\nfile_in 0\nfile_in 0\nfile_in 0\n"
              "file_in 0\nstatus 0\nfile_in 0\nfile_in 1\n");
}

// A program is a regular file that can be run, by its name as given or
// with .COM or .EXE.  The first regular file found is the one the
// interpreter takes: one without its execute bit (for root too) or an
// empty one is found but cannot be run (-1); a directory of the name, or
// a link to nothing, is none (0).
TEST_F(HostTest, ProgramIsARegularFileThatCanBeRun) {
    make_dir(tmp.at("Bin"));
    write_file(tmp.at("Bin/TARVO"), "#!/bin/sh\n");
    write_file(tmp.at("Bin/PLAIN"), "#!/bin/sh\n");
    write_file(tmp.at("Bin/TOOL.EXE"), "#!/bin/sh\n");
    write_file(tmp.at("Bin/EMPTY"), "");
    make_dir(tmp.at("Bin/DIR"));
    ASSERT_EQ(symlink(tmp.at("gone").c_str(), tmp.at("Bin/LINK").c_str()), 0);
    ASSERT_EQ(chmod(tmp.at("Bin/TARVO").c_str(), 0755), 0);
    ASSERT_EQ(chmod(tmp.at("Bin/PLAIN").c_str(), 0644), 0);
    ASSERT_EQ(chmod(tmp.at("Bin/TOOL.EXE").c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.at("Bin/EMPTY").c_str(), 0755), 0);
    std::string out =
        probe({"program=T:\\Bin\\TARVO", "program=T:\\Bin\\PLAIN", "program=T:\\Bin\\TOOL",
               "program=T:\\Bin\\DIR", "program=T:\\Bin\\NONE", "program=T:\\Bin\\EMPTY",
               "program=T:\\Bin\\LINK"},
              {"KESTRA_DRIVE_T=" + tmp.path()});
    EXPECT_EQ(out,
              "program 1\nprogram -1\nprogram 1\nprogram 0\nprogram 0\nprogram -1\nprogram 0\n");
}

// Whose places are (host_is_own_dir, and host_make_dir under the same
// rule): the user's and root's directories and links go; another user's
// directory, or a link of another user's anywhere on the way, is refused
// with the place and its owner; the walk follows relative and absolute
// links, ".." in them, and chains of them as the system would.
TEST_F(HostTest, PlacesOfOtherUsersAndTheirLinksAreRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making files of another user needs root";
    const uid_t other = 4300, user = 4200;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    make_dir(tmp.at("mine"));
    make_dir(tmp.at("mine/sub"));
    make_dir(tmp.at("theirs"));
    make_dir(tmp.at("rootdir"));
    make_dir(tmp.at("userdir"));
    ASSERT_EQ(chown(tmp.at("theirs").c_str(), other, other), 0);
    ASSERT_EQ(chown(tmp.at("userdir").c_str(), user, user), 0);
    struct {
        const char *name, *text;
        uid_t owner;
    } const links[] = {
        {"own", "mine", 0},
        {"their", "mine", other},
        {"rel", "mine/sub/../sub", 0},
        {"abs", "", 0}, // to mine, by its whole path
        {"chain", "their", 0},
        {"loop", "loop", 0},
        {"dangling", "none", other},
        {"userlink", "userdir", user},
        {"userroot", "rootdir", user},
    };
    for (const auto &l : links) {
        std::string text = l.text[0] == '\0' ? tmp.at("mine") : l.text;
        ASSERT_EQ(symlink(text.c_str(), tmp.at(l.name).c_str()), 0) << l.name;
        ASSERT_EQ(lchown(tmp.at(l.name).c_str(), l.owner, l.owner), 0) << l.name;
    }
    const std::string their_link = "T:\\their is a symbolic link that another user made, uid 4300";
    // Each step comes between two "reason" steps: the reason it leaves.
    struct {
        std::string step, answer, reason;
    } const cases[] = {
        {"own=T:\\mine", "own 1", ""},
        {"own=T:\\own", "own 1", ""},
        {"own=T:\\rel", "own 1", ""},
        {"own=T:\\abs\\sub", "own 1", ""},
        // What cannot be looked at, or is not there, other checks report.
        {"own=T:\\loop", "own 1", "Too many levels of symbolic links"},
        {"own=T:\\none\\x", "own 1", "No such file or directory"},
        {"own=T:\\their", "own 0", their_link},
        {"own=T:\\their\\sub", "own 0", their_link},
        {"own=T:\\chain", "own 0", their_link},
        {"own=T:\\dangling", "own 0",
         "T:\\dangling is a symbolic link that another user made, uid 4300"},
        {"own=T:\\theirs", "own 0", "T:\\theirs belongs to another user, uid 4300"},
        {"ownlinks=T:\\theirs", "own 1", ""},
        {"ownlinks=T:\\their", "own 0", their_link},
        {"mkdir=T:\\their\\new", "mkdir -1", their_link},
        {"mkdir=T:\\own\\new", "mkdir 0", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        std::string out = probe({"reason", c.step, "reason"}, {"KESTRA_DRIVE_T=" + tmp.path()});
        EXPECT_EQ(out, "reason \n" + c.answer + "\nreason " + c.reason + "\n");
    }
    struct stat st;
    EXPECT_EQ(stat(tmp.at("mine/new").c_str(), &st), 0) << "made through the own link";
    // A link the user made into a directory the user cannot write is
    // refused; one into the user's own directory goes.
    std::vector<std::string> argv = {
        "/usr/bin/setpriv", "--reuid=4200", "--regid=4200",    "--clear-groups", kProbe,
        "own=T:\\userroot", "reason",       "own=T:\\userlink"};
    std::string out = tmp.at("probe.out");
    ASSERT_EQ(run_child(argv, {"KESTRA_DRIVE_T=" + tmp.path()}, tmp.path(), "", out), 0);
    EXPECT_EQ(read_file(out), "own 0\nreason T:\\userroot is a symbolic link into a directory that "
                              "its owner, uid 4200, could not write\nown 1\n");
}

// The empty path names nothing: not the working directory, nor through
// it the drive's root.
TEST_F(HostTest, EmptyPathFailsInEveryFileService) {
    make_dir(tmp.at("Data"));
    write_file(tmp.at("Data/wdn.dbd"), "");
    std::string out = probe({"is_dir=", "mkdir=", "find="}, {"KESTRA_DRIVE_T=" + tmp.path()});
    EXPECT_EQ(out, "is_dir 0\nmkdir -1\nfind 0\n");
    EXPECT_EQ(probe({"run=x"}, {"KESTRA_DRIVE_T=" + tmp.path(), "COMSPEC="}), "status -1\n");
}

// Out of memory at any allocation of a service gives the service's failure
// result, never an end by std::terminate: each allocation in turn is made
// to fail, until the service makes no more than the one that would fail.
TEST_F(HostTest, OutOfMemoryGivesEachServiceItsFailureResult) {
    make_dir(tmp.at("Data"));
    write_file(tmp.at("Data/wdn.dbd"), "");
    if (probe({"canfail"}, {}) != "canfail 1\n")
        GTEST_SKIP() << "a memory checker has replaced the allocator";
    std::string sh = script("cmd.sh", "echo ran\n");
    const struct {
        std::string step, failure, success;
    } services[] = {
        {"is_dir=T:\\DATA", "is_dir 0\n", "is_dir 1\n"},
        {"mkdir=T:\\data\\New", "mkdir -1\n", "mkdir 0\n"},
        {"find=T:\\data\\*.DBD", "find 0\n", "find 1\n"},
        {"self=4096", "self -1 []\n", "self 0 [" + on_z(kProbe) + "]\n"},
        {"run=x", "status -1\n", "ran\nstatus 0\n"},
    };
    for (const auto &s : services) {
        int failures = 0;
        for (int n = 0; n < 1000; ++n) {
            rmdir(tmp.at("Data/New").c_str());
            std::string out = probe({"failnew=" + std::to_string(n), s.step}, env_with(sh));
            if (out == s.success)
                break;
            ASSERT_EQ(out, s.failure) << s.step << ", allocation " << n << " failing";
            ++failures;
        }
        EXPECT_GT(failures, 0) << s.step << " allocates nothing";
    }
    // At start: the table is whole or empty, never a part of it.
    for (int n = 0; n < 1000; ++n) {
        std::string out = probe({"failinit=" + std::to_string(n), "get=A", "run=x"},
                                {"A=1", "KESTRA_DRIVE_T=" + tmp.path(), "COMSPEC=" + sh});
        if (out == "get = 1\nran\nstatus 0\n")
            break;
        ASSERT_EQ(out, "get none \nstatus -1\n") << "allocation " << n << " failing at start";
    }
}

// The probe on a pseudo terminal, echo and output processing off.
class TerminalTest : public ::testing::Test {
  protected:
    // Starts the probe, writes input to the terminal, and collects all it
    // prints until it ends.
    std::string run(const std::vector<std::string> &steps, const std::string &input) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return "no terminal";
        std::string slave = ptsname(master);
        // The test holds the terminal open itself, so that reading it never
        // meets its end before the probe has opened it.
        int held = quiet(slave);
        if (held < 0)
            return "no terminal settings";
        pid_t pid = fork();
        if (pid == 0)
            child(slave, steps);
        EXPECT_EQ(write(master, input.data(), input.size()), ssize_t(input.size()));
        std::string out = collect(master, pid);
        close(held);
        close(master);
        return out;
    }

    // Reads what the probe prints until it has ended and nothing is left.
    static std::string collect(int master, pid_t pid) {
        std::string out;
        bool ended = false;
        for (;;) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, ended ? 0 : 50) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                ssize_t got = read(master, buf, sizeof buf);
                if (got > 0) {
                    out.append(buf, size_t(got));
                    continue;
                }
            }
            if (ended)
                return out;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                ended = true;
            }
        }
    }

    // Opens the terminal and turns echo and output processing off, so the
    // output is as written.  Returns the open descriptor, or -1.
    static int quiet(const std::string &slave) {
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        struct termios t;
        if (fd >= 0 && tcgetattr(fd, &t) == 0) {
            t.c_lflag &= ~tcflag_t(ECHO);
            t.c_oflag &= ~tcflag_t(OPOST);
            if (tcsetattr(fd, TCSANOW, &t) == 0)
                return fd;
        }
        if (fd >= 0)
            close(fd);
        return -1;
    }

    [[noreturn]] static void child(const std::string &slave,
                                   const std::vector<std::string> &steps) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0)
            _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        std::vector<char *> argv = {const_cast<char *>(kProbe.c_str())};
        for (const std::string &step : steps)
            argv.push_back(const_cast<char *>(step.c_str()));
        argv.push_back(nullptr);
        char *envp[] = {nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
};

TEST_F(TerminalTest, OutputIsUnbufferedOnATerminal) {
    EXPECT_EQ(run({"chars=600", "raw=RAW"}, ""), std::string(600, 'a') + "RAW");
}

TEST_F(TerminalTest, EndOfInputStaysEvenWhenTheTerminalGoesOn) {
    // Ctrl-D at the start of a line ends input once; the line after it
    // must not be read.
    EXPECT_EQ(run({"read", "read", "read", "read"}, "a\n\x04"
                                                    "b\n"),
              "read 97\nread 10\nread -1\nread -1\n");
}

} // namespace

// The names in a host directory, in byte order, joined by blanks.
std::string names_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

// A target held by one process, new or standing: another process is told
// it is busy, with the holder's process id, whatever name reaches it (the
// case, "..", a link); another target of the same directory is taken; the
// hold makes nothing in the user's tree and ends with its process.  The
// other process is a command the holder runs, so that nothing waits.
TEST_F(HostTest, ATargetIsHeldByOneProcessWhateverNameReachesIt) {
    make_dir(tmp.at("Old"));
    ASSERT_EQ(symlink(tmp.at("Old").c_str(), tmp.at("link").c_str()), 0);
    std::string inner = tmp.at("inner.out");
    // The holder's target, and the names the other process tries: those
    // that reach it, then another target of the same directory, which it
    // takes (and so tries no more).
    const std::vector<std::vector<std::string>> cases = {
        {"T:\\NEW", "T:\\new", "T:\\Gone\\..\\NEW", "T:\\NEW2"},
        {"T:\\Old", "T:\\old", "T:\\LINK", "T:\\Gone\\..\\link", "T:\\NEW"},
    };
    for (const std::vector<std::string> &c : cases) {
        std::string steps;
        for (size_t i = 1; i < c.size(); i++)
            steps += " 'hold=" + c[i] + "'";
        std::string comspec = script("inner.sh", std::string("exec '") + kProbe + "'" + steps +
                                                     " >'" + inner + "'\n");
        std::string out = probe({"pid", "hold=" + c[0], "run=x"}, env_with(comspec));
        std::string pid = out.substr(4, out.find('\n') - 4);
        EXPECT_EQ(out, "pid " + pid + "\nhold 0 0\nstatus 0\n") << c[0];
        std::string want;
        for (size_t i = 1; i + 1 < c.size(); i++)
            want += "hold 1 " + pid + "\n";
        EXPECT_EQ(read_file(inner), want + "hold 0 0\n") << c[0];
        // Once the holder has ended, the target is free.
        EXPECT_EQ(probe({"hold=" + c[0]}, env_with(comspec)), "hold 0 0\n") << c[0];
    }
    // Nothing was made beside what the test made.
    std::vector<std::string> names;
    for (const char *name : {"NEW", "new", "NEW2"}) {
        struct stat st;
        EXPECT_NE(lstat(tmp.at(name).c_str(), &st), 0) << name << " was made";
    }
    EXPECT_EQ(names_in(tmp.path()), "Old inner.out inner.sh link probe.out probe.out.in");
}
