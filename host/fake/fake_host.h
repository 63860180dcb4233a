// A host in memory for the front end's unit tests.
//
// It implements every call of host.h over a small model: standard input
// from a string, standard output into a string, a set of directories and
// files, an environment table, scripted command results.  Every call is
// recorded in order, and the Nth call of any service can be made to fail.
// A command run that the test did not prepare a result for fails the test.
#ifndef KESTRA_FAKE_HOST_H
#define KESTRA_FAKE_HOST_H

#include <cstddef>
#include <string>
#include <vector>

namespace fake {

// One recorded call: the service's name (as listed below) and its main
// argument ("" where it takes none).
struct Call {
    std::string service;
    std::string arg;
};

// Services, as they appear in Call::service and fail_call():
// "write", "flush", "read_char", "end_input", "is_dir", "make_dir",
// "find_first", "getenv", "setenv", "program_path", "run_command", "exit",
// "write_error", "exists", "find_interpreter", "find_program",
// "env_block_size", "free_space", "is_own_dir", "sync_volume", "plan_copies", "file_size",
// "keeps_name", "free_files", "same_dir", "takes_entries", "volume_id", "check_value" (its arg
// "argument VALUE" or "typed VALUE"), "hold_target", "plan_note_file" (its arg the
// planned file's number).  host_file_id_in() records "file_in", as host_file_in() does;
// host_run_copy() records "run_command", as host_run_command() does, with its options
// (options_at_commands()).
// Printing through host_print and host_printf records "write".  A failed call leaves the
// reason "fake SERVICE failed: ARG".

// Thrown by host_exit(), so that a test can see the status.
struct Exited {
    int status;
};

// The limits the fake host keeps: small ones, DOS's, so that a unit test
// reaches every limit with values that fit their fields.
const size_t kMaxCommand = 123;
const size_t kMaxEnvBlock = 8191;
const size_t kMaxEnvEntry = 4095;

// As the real host: host_find_program() finds a program only as a file of
// the fake's, by its name as given or with .COM, .EXE or .BAT (-1 for a
// batch file, which is not run); host_run_command()
// refuses a text over kMaxCommand, and an environment table whose block is
// over kMaxEnvBlock or that holds an entry over kMaxEnvEntry.

// The longest full path of a file the fake's copy writes, as on Windows.
const size_t kMaxCopyPath = 259;

// Forgets everything: no input, no files, an empty table, no calls.
void reset();

// Standard input: these bytes, then the end of input.
void set_input(const std::string &bytes);

// The same, with the byte at pos read as HOST_INEXACT: a console line that
// the code page could not hold.
void set_input_inexact(const std::string &bytes, size_t pos);

// File system.  Paths compare without regard to case, as on DOS.  A path
// of a drive alone ("C:" or "C:\") always exists as a directory.
void add_dir(const std::string &path);
void add_file(const std::string &path, bool normal = true); // normal=false: hidden or system
bool is_dir(const std::string &path);
bool is_file(const std::string &path);

// The environment table, in order, as "NAME=value" entries.
void set_env(const std::vector<std::string> &entries);
std::vector<std::string> env();

// Makes host_is_own_dir() answer no for a path, with that reason.
void set_not_own(const std::string &path, const std::string &reason);

// Makes another user, as given ("root (uid 0)"), the owner of the file or
// directory at path: host_may_change() then answers 0 for it.
void set_owner(const std::string &path, const std::string &owner);

// The text host_program_path() gives.
void set_program_path(const std::string &path);

// What host_free_space() gives for any path: a number of bytes, or -1 (the
// start) for a host that cannot tell.
void set_free_space(long long bytes);

// Results for host_run_command(), taken in order.
void push_command_result(int status);
void push_command_results(int status, int count);
// A result of 128 + sig from a command that the signal sig ended, which
// host_command_signal() then gives with the name given.
void push_command_signal(int sig, const std::string &name);

// Makes the nth call (counted from 1) of the service fail.
void fail_call(const std::string &service, int nth);

// What happened.
std::string output();
std::string errors(); // what host_print_error() wrote
const std::vector<Call> &calls();
std::vector<Call> calls_of(const std::string &service);
std::vector<std::string> commands();                     // texts run, in order
std::vector<std::vector<std::string>> env_at_commands(); // the table at each run

// The options a command ran with: those of host_run_copy(), or none (copy
// false, the rest empty) for host_run_command().
struct CopyOptions {
    bool copy = false;    // run by host_run_copy()
    std::string keep_dir; // the folder the copy keeps what it replaces in, "" for none
    bool defer_syncs = false;
    bool show_progress = false;
};
std::vector<CopyOptions> options_at_commands(); // of each text commands() gives
std::vector<std::string> dirs_made();           // successful make_dir calls

// Listings: host_find_first_file() records "find_first_file" and
// host_find_next_file() "find_next_file"; either can be made to fail.  A
// listing gives upper-cased names, in byte order, with the size set here
// (0 when none was set).
void set_file_size(const std::string &path, unsigned long long size);

// Whether a copy command that host_run_command() runs with result 0 brings
// its files into the model, as a real copy does (the start: yes).  A
// "copy SOURCE DEST" text gives each normal file SOURCE matches its copy
// in DEST (a directory, or one file), with its size.
void set_copies_bring_files(bool bring);

// Files have identities (host_file_id_in(), the plan's `was`): each file
// that add_file() or a copy writes is a new one; a kept link, or a file
// kept by a move, is the file it keeps.  id_of() gives the identity of the
// file at the upper-cased path.  Once `after` copies have written the
// path that set_copy_leaves() names, each later copy leaves the file there
// as it was, whatever its source: it "writes nothing" there, and a file
// that stood there keeps its identity.
unsigned long long id_of(const std::string &key);
void set_copy_leaves(const std::string &path, int after = 0);

// What host_free_files() gives for any path: a number of files, or -1
// (the start) for a host that cannot tell.
void set_free_files(long long files);

// What host_copy_in_place() answers (the start: 0, as on POSIX).
void set_copy_in_place(bool in_place);

// What host_copy_batch() answers (the start: 16384, kestra-cmd's batch).
void set_copy_batch(size_t files);

// Makes the directory dir and everything under it a volume of its own,
// with the number id (every other path is on volume 0) and the given free
// bytes and files (-1: the host cannot tell), in place of what
// set_free_space() and set_free_files() set.  host_volume_id() records
// "volume_id" and can be made to fail.
void set_volume(const std::string &dir, unsigned long long id, long long free_bytes,
                long long free_files);

// How many characters the PATH entry grows by in the form the programs
// the interpreter starts get it (the start: 0), as host_env_block_size()
// and host_env_entry_length() count it.
void set_path_growth(size_t characters);

// Makes the directory link reach the directory target, as a symbolic link
// would: host_same_dir() then takes one for the other.
void link_dir(const std::string &link, const std::string &target);

// Makes place show the directory dir, as a bind mount would:
// host_same_dir() then says that place reaches dir through a mount.
void mount_dir(const std::string &place, const std::string &dir);

// Marks a file read-only, so that the plan says the copy cannot replace it.
void set_read_only(const std::string &path);

// What host_keep_way() and host_keep_file() give (HOST_KEEP_LINK at the
// start; HOST_KEEP_MOVE also takes the file away), and the text that
// host_time_stamp() gives ("20261225-063000" at the start).  They record
// "keep_way", "keep_file" (the path of the file kept), "keep_sync",
// "keep_mend" (the path of the file mended, which it leaves as it is, then
// " from " and the kept folder it would mend it from, "-" for none) and
// "time_stamp"; each can be made to fail.
void set_keep_way(int way);

// Whether host_copy_can_keep() says that the interpreter keeps what its
// copy replaces (0 at the start); it records "copy_can_keep" (the
// directory and the folder).  A copy that host_run_copy() runs with a
// keep_dir keeps each file it replaces in that folder, unless the folder
// holds its name already; one asked to keep while this says no fails the
// test.
void set_keeps_in_copy(bool on);
void set_time_stamp(const std::string &stamp);

// Makes host_hold_target() answer that another run holds the target path
// (compared as paths are), with that process id (0: the host cannot tell).
// It records "hold_target" (the path) and can be made to fail.
// host_on_stop() records "on_stop" ("report", or "-" for none).
void set_target_held(const std::string &path, unsigned long holder);

// Makes the nth host_run_command() (counted from 1) end by signal sig, as
// a signal sent while it runs ends the real host: the command brings
// nothing, the report that host_on_stop() named is called, and the
// process ends with 128 + sig (Exited, after recording "exit").
void stop_at_command(int nth, int sig);

// The lead bytes of a double-byte code page, as host_char_bytes() reads
// them (none at the start: every character is one byte).  Code page 932's
// are 0x81 to 0x9F and 0xE0 to 0xFC.
void set_lead_bytes(unsigned char first, unsigned char last, unsigned char first2 = 0,
                    unsigned char last2 = 0);

} // namespace fake

#endif
