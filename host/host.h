// The services the front end takes from its platform.
//
// Every path handed to these calls is a DOS path: an optional drive letter
// and colon, then components separated by backslashes (a slash separates
// too).  Each platform maps such a path to its own file system; the POSIX
// host does it through its drive map, the Windows host hands it to the
// system unchanged.  All texts are zero-terminated byte strings.
//
// One implementation of this header is linked into each program: the POSIX
// host (host/posix), the Windows host (host/windows), or the fake host
// (host/fake) that the unit tests use to record calls and inject faults.
// Each host holds its file services (the groups Entries to What the
// interpreter's copy writes) in host_files.cc, the plan in host_plan.cc.
//
// The services, by group: Start; Console; Reasons; Names and values;
// Entries; Listings; Whose a place is; Volumes; What the interpreter's copy
// writes; The plan of a run's copies; Keeping replaced files; Process
// environment table; Own program and commands; Words of a command text;
// One run into a target; A run stopped by a signal.
//
// Keeping what a copy replaces.  Before a copy replaces a file of a
// database directory, the run keeps the old file in a folder of its own,
// so that a second run loses nothing.  For each copy, in this order:
//
//   1. Keep: for the first file that the copy replaces and that stood
//      there before the run (a file an earlier copy of this run wrote is
//      none of the user's), host_keep_way() says how it would be kept,
//      the folder is made, and host_keep_file() keeps the file there.
//   2. Hand over: where that made a link and host_copy_can_keep() answers
//      1, the interpreter keeps the copy's other files itself, each just
//      before it replaces it; the copy then runs with the folder in its
//      options (step 3), and the folder needs no sync of the run's.
//      Otherwise host_keep_file() keeps each of the other files, and
//      host_keep_sync() makes the folder durable.
//   3. Run: host_run_copy() runs the copy.
//   4. Settle: where the interpreter kept the files, the run counts them:
//      all the copy replaces when it went through, else those that stand
//      in the folder.
//   5. Mend: after a copy that failed, host_keep_mend() for each of its
//      files puts back what stood there where the copy left a part of a
//      file (the Windows host; the POSIX host's copy leaves none).
//
// A file that cannot be kept stops the run before its copy replaces it.
#ifndef KESTRA_HOST_H
#define KESTRA_HOST_H

#include <stddef.h>

// ---- Start -----------------------------------------------------------------

// Prepares the host before anything else is called: the console streams,
// the process environment table copied from the inherited environment, and
// whatever the platform adds to it at start (the POSIX host adds COMSPEC
// when the inherited environment has none).  argv[0] is the program as it
// was started.  Called once, first, by the program's entry.  Before it
// opens anything, the POSIX host opens the null device on each of the
// descriptors 0 to 2 that is closed, so that no file or directory of the
// run takes a standard stream's number; a standard output closed so counts
// as lost from the start (host_output_lost(), "Bad file descriptor").  The
// Windows host opens its files as handles, never as the C runtime's
// descriptors, so none of them can stand in a standard stream's place.
void host_init(int argc, char **argv);

// The program's arguments as the platform reads them, called once after
// host_init() with what the entry was given.  The POSIX host gives argc
// and argv back.  The Windows host reads the command line as the system
// keeps it (UTF-16), splits it by the system's own rules and converts each
// value to the ANSI code page with no best fit, read back to be sure.
// Returns the number of arguments with *args the list (alive until exit),
// or -1 when a value cannot be held exactly, with the reason naming it: a
// look-alike in its place would name another file or directory.
int host_arguments(int argc, char **argv, char ***args);

// ---- Console ---------------------------------------------------------------
//
// Standard output is unbuffered on a terminal and written in 512-byte
// blocks otherwise.  It is flushed before standard input is read, before a
// command is run, and at exit.  A write that fails (a full disk, a closed
// stream, a pipe whose reader has gone) does not stop the caller; it is
// remembered, and host_output_lost() tells of it.

// What host_read_char() returns at the end of standard input.
#define HOST_EOF (-1)
// What host_read_char() returns in place of a line the console gave in
// characters the code page cannot hold exactly (the Windows host).
#define HOST_INEXACT (-2)

// Writes len bytes of text to standard output exactly as they are.
void host_write(const char *text, size_t len);

// Writes a zero-terminated text to standard output exactly as it is: no
// character of it is special.  Use it for every text that holds a user's
// value.
void host_print(const char *text);

// Writes a printf-style formatted text to standard output.  The format is
// always a literal of the program; values from users go in as "%s"
// arguments, never as the format.
void host_printf(const char *format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 1, 2))) // the C99 printf of __USE_MINGW_ANSI_STDIO
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes out whatever standard output holds.
void host_flush(void);

// Writes out standard output, then returns 1 when any write to it has
// failed since the start, with the system's reason for the first failure;
// 0 otherwise.
int host_output_lost(void);

// Writes a zero-terminated text to standard error exactly as it is, after
// writing out standard output, so that the two stay in order on a screen
// that shows both.
void host_print_error(const char *text);

// Reads the next byte of standard input, flushing standard output first.
// Returns the byte (0 to 255), or HOST_EOF at the end of input or when the
// read fails.  Once HOST_EOF has been returned, every later call returns
// HOST_EOF at once without reading.
//
// Where a user types at a terminal (on the POSIX host: standard input is
// the terminal, which echoes, whatever standard output is), the host reads
// a whole line with line editing (the arrow keys, Home, End, Delete,
// Backspace), showing the text printed since the last line feed as its
// question, and hands out its bytes and its line feed one call at a time;
// Ctrl-D on an empty line is the end of input, and ends the question's
// line on the screen.  Elsewhere it reads one byte at a time.
//
// The Windows host reads a console as characters (UTF-16) a line at a time
// and gives that line's bytes in the ANSI code page; a line that the code
// page cannot hold exactly gives HOST_INEXACT once, with the reason, then
// its line feed, the rest of it dropped.  From a pipe or a file the bytes
// come as they are, on every host.
int host_read_char(void);

// Ends standard input for the rest of the run: every later
// host_read_char() returns HOST_EOF at once.  The front end calls it when
// it meets the DOS end-of-file character (Ctrl-Z).
void host_end_input(void);

// Flushes standard output and ends the process with the given status.
[[noreturn]] void host_exit(int status);

// The closing lines of the tool's --help on this host, each ending in a
// line feed: how directories are named here and where the manual is (the
// POSIX host: KESTRA_DRIVE_<L> and kestra(1); the Windows host: the page
// doc\kestra.html of the unpacked ZIP).
const char *host_help_note(void);

// ---- Reasons ---------------------------------------------------------------

// The longest reason text host_reason() gives, its zero included.
#define HOST_REASON_SIZE 256

// The reason the last call that failed, or that answered no, gave: the
// system's own text for the error (as strerror() or FormatMessage() word
// it), or the host's own words where the system has none ("drive F: is
// not mapped: set KESTRA_DRIVE_F to the directory it stands for").  A call
// that succeeds leaves it as it was.  Never NULL; the empty text when no
// call has failed yet.  The text stays valid until the next call.
const char *host_reason(void);

// ---- Names and values ------------------------------------------------------

// The number of bytes of the character that starts at text, in the code
// page that names and values are held in: 0 at the end of the text, 2 for
// a lead byte of a double-byte code page (932 and the like, on Windows)
// with the byte after it, else 1.  A search of a name or value for "\\",
// '"', '%' or a device name walks by it, never byte by byte: the second
// byte of a double-byte character may be 0x5C.  The POSIX host answers 1
// before the end: its names are bytes.
size_t host_char_bytes(const char *text);

// Where a value reached the tool, for host_check_value().
#define HOST_VALUE_ARGUMENT 0 // the command line: as a shell, a list or a script gave it
#define HOST_VALUE_TYPED 1    // an answer typed at a question: no shell took part

// Whether the host takes the directory value for the DOS path its user
// meant.  Returns 1, or 0 with the reason saying what the value would be
// taken for and what to give instead.  The POSIX host refuses a host path
// (one that begins with "/"), with the DOS path it is on the drive whose
// directory holds it ("/srv/e/PUMPS is a host path: give it as E:\PUMPS")
// or, where the only such drive is Z:, which stands for the whole file
// system, that path and the KESTRA_DRIVE_<L> entry that maps a drive
// nearer to it; and, from the command line only, a drive followed by a
// name that holds no separator, backslash or slash ("F:NETWORKX3"),
// which is what a shell leaves of F:\NETWORK\X3 when it takes the
// backslashes, with the hint to quote it.  Typed at a question, such a
// value keeps its DOS meaning (a directory of the drive's current one).
// The Windows host answers 1: the system hands its command line over
// unchanged, and a leading backslash or slash names a directory of the
// current drive there.
int host_check_value(const char *value, int from);

// Whether the system keeps the directory name path as it is given, so that
// what the run makes or reads is the place the user named.  Returns 1, or
// 0 with the reason saying what the system would do with it.  The Windows
// host refuses a component with blanks or dots at its end (dropped), a
// reserved device name as a component, with or without an extension (AUX,
// CON, NUL.txt, COM1: read as the device; the digit is 1 to 9 or the
// superscript 1, 2 or 3 of Unicode, whatever byte the code page in use
// gives it), a colon after the drive (a
// stream), the \\.\ form and the \\?\ form (the interpreter's copy reads
// its "?" as a wildcard).  The POSIX host answers 1: its drive map keeps
// every name as given.
int host_keeps_name(const char *path);

// ---- Entries ---------------------------------------------------------------
//
// Every service of this group, of Listings and of Volumes fails, or
// answers no, when given the empty path: an empty path names nothing, not
// the current directory.  Those of Whose a place is answer yes for it, as
// for any place they cannot look at, which the others then report.

// Returns 1 when a directory of that name exists (a symbolic link to one
// counts), whatever its attributes; 0 otherwise, also when the name is a
// file.  Any failure (an unmapped drive, a missing parent, a refused
// look-up) counts as no directory.
int host_is_dir(const char *path);

// Returns 1 when an entry of that name exists, whatever it is (a file, a
// directory, a device); 0 otherwise, with the reason.
int host_exists(const char *path);

// Whether a file (anything but a directory; a symbolic link counts as what
// it reaches) stands under name in the directory dir, as at dir\name.
// Returns 1, or 0 with the reason.  Made for many names of one directory
// in a row: the POSIX host holds the last directory open until the next
// command runs and looks each name up relative to it.
int host_file_in(const char *dir, const char *name);

// What tells one file from another, and a file from itself rewritten in
// place: two looks at a name give the same identity only when the same
// file stands there and nothing wrote it anew in between.  The POSIX host
// gives the device and the inode of the entry at the name (a link's own,
// not what it leads to): kestra-cmd writes every file it copies as a new
// one and renames it over the name, so a file that it writes is always a
// new inode, and a kept hard link of the old one is the old file.  The
// Windows host gives the volume's serial number, the file ID and a mark
// of its last change (its change time, write time and size), as cmd.exe's
// copy writes a file that stands there in place, in the same file ID.
// Never all zero for a file.
struct host_file_id {
    unsigned long long volume;
    unsigned long long file;
    unsigned long long stamp; // 0 on POSIX
};

// host_file_in(), also giving the identity of what stands at dir\name.
int host_file_id_in(const char *dir, const char *name, host_file_id *id);

// Makes the file called name in dir, which a copy of the run has just
// brought, writable by its owner, so that a second run replaces it: the
// Windows host clears its read-only attribute, which cmd.exe's copy keeps
// from the installed file (files from a CD or an installer often have
// it); the installed file stays as it is.  The POSIX host does nothing:
// its copies are writable by their owner as made.  Returns 0, or -1 with
// the reason.
int host_own_copy(const char *dir, const char *name);

// Returns 1 when the entry of that name is a symbolic link to something
// that does not exist; 0 otherwise (no entry, any other entry, a link
// that leads somewhere).  The Windows host answers 0: its links that lead
// nowhere count as the entries they are.
int host_is_dangling_link(const char *path);

// Creates one directory.  Its parent must exist; a missing parent is not
// created.  Returns 0 on success, -1 on any failure (the entry exists
// already, the parent is missing, access is refused, the name is invalid,
// the drive is not mapped, a symbolic link on the way to the parent that
// host_is_own_dir() would refuse), with the reason.
int host_make_dir(const char *path);

// Whether a file (anything but a directory) stands at path; fills *size
// with its size in bytes.  0 otherwise, with the reason.
int host_file_size(const char *path, unsigned long long *size);

// ---- Listings --------------------------------------------------------------

// Returns 1 when at least one normal file matches the pattern, 0 otherwise.
// Only the last component of the pattern may hold the wildcards "*" (any
// run of characters, none included) and "?" (exactly one character); they
// match without regard to case, and a pattern that ends in ".*" also
// matches a name without a dot.  Normal files are plain files (symbolic
// links followed) that are neither hidden nor system; read-only and
// archived files count; directories and volume labels never match.  Any
// failure (a missing directory, an unmapped drive) counts as no match.
int host_find_first(const char *pattern);

// One normal file that a listing gives.
#define HOST_NAME_SIZE 256
struct host_found {
    char name[HOST_NAME_SIZE]; // the file's name, without its directory
    unsigned long long size;   // its size in bytes
    void *search;              // the host's own; NULL when no listing is open
};

// Lists the normal files that match the pattern, as host_find_first()
// matches them, in the order the host gives them (the POSIX host: byte
// order of the names).  Fills found with the first and returns 1, leaving
// a listing open; returns 0 when none matches (with the reason), with no
// listing open.  A name that does not fit HOST_NAME_SIZE is passed over.
int host_find_first_file(const char *pattern, host_found *found);

// Fills found with the next file of the listing and returns 1; returns 0
// at its end, when the listing is closed.
int host_find_next_file(host_found *found);

// Closes a listing before its end; does nothing when none is open.
void host_find_close(host_found *found);

// ---- Whose a place is ------------------------------------------------------

// What host_is_own_dir() looks at.
#define HOST_OWN_DIR 0   // the directory itself and every link on the way to it
#define HOST_OWN_LINKS 1 // the links on the way alone: the parent of a directory to be made

// Whether a run may write into the directory at path as far as whose it
// is goes: returns 0 when the directory (with HOST_OWN_DIR) belongs to
// another user than the one running this program, root aside, or when a
// symbolic link on the way to it, the last component included, was made
// by another user than that one or root, or when the last component is a
// link into a directory its owner could not write; the reason then names
// the place at fault and its owner ("F:\P\db_inst is a symbolic link that
// another user made, uid 4242").  Returns 1 otherwise, also when the path
// names nothing or cannot be looked at, which other services report.  A
// copy of the interpreter keeps to the same rule when it writes, so that
// a place changed after this answer is refused then.  The Windows host
// answers 1: see its host_files.cc for why.
int host_is_own_dir(const char *path, int scope);

// Whether the user running this program may change the permissions of
// the entry at path (a file or a directory; a link itself, not followed):
// it owns the entry, or it is root.  Returns 1 when it may, and when the
// entry cannot be looked at, which other services report; 0 when another
// user owns it, with owner (size bytes) filled with that user as a user
// reads it: "root (uid 0)".  The Windows host answers 1: access lists
// decide there, not the owner alone.
int host_may_change(const char *path, char *owner, size_t size);

// Returns 1 when this process could make a new entry in the existing
// directory path: it may write there, and the directory is not marked
// immutable.  0 otherwise, with the reason.  A directory that cannot be
// looked at counts as one that takes entries; the call that then uses it
// says why it fails.  (The Windows host answers 1: access lists decide
// there, and the system's own calls report a refusal.)
int host_takes_entries(const char *path);

// ---- Volumes ---------------------------------------------------------------

// Fills *bytes with the number of bytes this process may still write on
// the volume that holds path, an existing directory.  Returns 0, or -1
// when the host cannot tell (a file system that does not say, a path the
// system refuses), with the reason; *bytes is then left as it was.
int host_free_space(const char *path, unsigned long long *bytes);

// Fills *files with the number of new files (inodes, directory entries)
// this process may still make on the volume that holds path, an existing
// directory.  Returns 0, or -1 when the host cannot tell (a file system
// that sets no such limit), with the reason; *files is then left as it was.
int host_free_files(const char *path, unsigned long long *files);

// Fills *id with a number that stands for the volume (the file system)
// that holds the existing directory path, links followed: two directories
// on one volume give one number, on two volumes two.  The POSIX host gives
// the directory's device, so that a mount point, a bind mount of another
// file system and a link into one each count as their own volume; the
// Windows host gives the volume's serial number.  Returns 0, or -1 with
// the reason when the directory cannot be looked at (*id is then left as
// it was).
int host_volume_id(const char *path, unsigned long long *id);

// How a and b name one existing directory, links followed: the same
// directory reached by two names.  Returns 0 when they do not, also when
// either cannot be looked at; otherwise how a reaches what b names:
#define HOST_SAME_NAME 1     // the one path, written two ways
#define HOST_SAME_BY_LINK 2  // the links on the way lead both to the one place
#define HOST_SAME_BY_MOUNT 3 // two places that show one directory, as a bind mount makes
// The Windows host tells no mount from a link: a folder reached through a
// junction, a symbolic link or a volume mounted in a folder are alike
// HOST_SAME_BY_LINK there.
int host_same_dir(const char *a, const char *b);

// Makes everything written so far on the volume that holds path, an
// existing directory, durable: the copies' new files and their names.
// The POSIX host syncs that file system once (syncfs), which also writes
// the new files' inodes where the file system has no journal; the Windows
// host has nothing to do (see its host_files.cc).  Returns 0, or -1 with the
// reason.
int host_sync_volume(const char *path);

// ---- What the interpreter's copy writes ------------------------------------

// The most files the interpreter's copy writes before it gives any of
// them its name: until then each new file takes its room beside the one it
// replaces.  kestra-cmd fills a batch of up to 16384 files, then renames
// them over the old ones; cmd.exe writes one file after the other, 1.
size_t host_copy_batch(void);

// 1 when the host's copy writes a file it replaces in place, so that the
// old file's room comes back as the new one takes it (cmd.exe's copy); 0
// when the new file stands beside the old one until it takes its name, so
// that both take room for a while (kestra-cmd's copy).
int host_copy_in_place(void);

// The length of the full path the system makes of path, resolved from the
// current directory (a relative path, a drive's own directory), and the
// longest full path of a file that the interpreter's copy writes: 259 on
// Windows, where cmd.exe's copy says "File name is too long." over it;
// the system's PATH_MAX less one on a POSIX system.
size_t host_full_path_length(const char *path);
size_t host_max_copy_path(void);

// ---- The plan of a run's copies --------------------------------------------
//
// The plan of a run's copies, asked before anything is changed: for each
// copy command, in order, whether it would run and every file it would
// write, as the interpreter's own copy takes and places the files (which
// names match, which of two names that differ only in case is taken,
// where a file lands), on the file system as the earlier copies of the
// list would leave it.  The POSIX host answers with the copy rule that
// kestra-cmd's copy follows; the Windows host from the system's listing,
// by cmd.exe's copy rules.  The plan lives in the host's memory, as a
// listing does, until host_plan_free().

// One copy command: its source (a path or a pattern) and its destination
// (a directory, or a file), as the copy command gets them: DOS paths,
// unquoted.
struct host_copy_order {
    const char *source;
    const char *dest;
};

// What stands now where a planned file lands.
#define HOST_STANDS_NOTHING 0 // no entry of that name
#define HOST_STANDS_FILE 1    // a file, which the copy replaces
#define HOST_STANDS_DIR 2     // a directory
#define HOST_STANDS_OTHER 3   // an entry that is no file: a device, a pipe

// Why the copy could not write a planned file: bits of `refused`.
#define HOST_REFUSED_READ_ONLY 0x01  // the file there is read-only
#define HOST_REFUSED_IMMUTABLE 0x02  // the file there may not be changed or removed
#define HOST_REFUSED_NOT_FILE 0x04   // a directory or other entry stands there
#define HOST_REFUSED_SOURCE 0x08     // the file there is the source itself
#define HOST_REFUSED_UNREADABLE 0x10 // the source cannot be read
#define HOST_REFUSED_DIR_LOCKED 0x20 // its directory takes no new entry (immutable, not writable)
#define HOST_REFUSED_IN_USE 0x40     // another program holds the file there open against it
#define HOST_REFUSED_HIDDEN 0x80     // the file there is hidden or a system file (Windows)
// An installed file that is hidden or a system file would land on the file
// there: the system's copy may take it or not, so the file there could be
// written over unkept (Windows).
#define HOST_REFUSED_HIDDEN_SOURCE 0x100

// The longest DOS path of a planned file, its zero included: a directory
// of the run and a name.
#define HOST_PLAN_PATH_SIZE 512

// One file a copy would write, as host_plan_file() fills it in.
struct host_planned_file {
    char source[HOST_PLAN_PATH_SIZE]; // DOS path of the file it copies
    char dest[HOST_PLAN_PATH_SIZE];   // DOS path of the file it writes
    unsigned char stands;             // HOST_STANDS_: what stands there before the run
    unsigned short refused;           // HOST_REFUSED_ bits; 0 when the copy can write it
    long replaces;                    // the planned file of an earlier copy it replaces, or -1
    unsigned long long size;          // the bytes it will hold
    unsigned long long blocks;        // the bytes of room its copy takes (holes stay holes)
    unsigned long long old_size;      // of the file there now (HOST_STANDS_FILE), else 0
    unsigned long long old_blocks;    // the bytes of room that file takes now
    unsigned char old_shared;         // 1 when that file has other names too: replacing it
                                      // gives none of its room back
    // What stands where it lands just before its copy runs, as far as the
    // host knows it: the file the plan saw there (HOST_STANDS_FILE and
    // replaces -1), or, where it replaces the file of an earlier copy, the
    // one host_plan_note_file() says that copy left; all zero otherwise.
    host_file_id was;
};

// One copy command of the plan.
struct host_planned_copy {
    unsigned char runs; // 1 when its source gives a file as the copy starts
    size_t first;       // its files: planned files first up to first + count - 1
    size_t count;
    const char *failure;    // the interpreter's reason when it would refuse the copy, or NULL
    unsigned char into_dir; // 1 when its destination is a directory the files go into
};

// The plan holds its files in the host's own compact form, a few bytes
// each, so that a run of many thousand files stays small; host_plan_file()
// gives one of them at a time.
struct host_plan {
    size_t copy_count;
    const host_planned_copy *copies;
    size_t file_count;
    void *own; // the host's own; NULL when no plan is held
};

// Fills *file with planned file k (0 up to file_count - 1) of the plan.
// Returns 0, or -1 when the plan holds no such file (*file is then zeroed,
// its replaces -1).
int host_plan_file(const host_plan *plan, size_t k, host_planned_file *file);

// After copy number copy of the plan ran: a file that it brought although
// the plan leaves it out.  The Windows host plans no hidden or system
// installed file, as the system's copy leaves them out, but a copy that
// takes them (Wine's does) brings them all the same.  Fills path (size
// bytes) with the DOS path of the first such file and returns 1; returns 0
// when there is none.  The POSIX host answers 0: its copy takes what its
// plan names.
int host_plan_extra(const host_plan *plan, size_t copy, char *path, size_t size);

// Forms the plan of count copy commands, carried out in order, after the
// run has made the directories listed in made (those not there now count
// as empty directories; one the host cannot map is passed over).  Returns 0, or -1 when it cannot
// be formed (no memory, a path the host cannot map, a planned file's path longer than
// HOST_PLAN_PATH_SIZE - 1, a listed name that the Windows host's code page cannot hold
// exactly, whose look-alike would be another file), with the reason and no plan held.
int host_plan_copies(const host_copy_order *orders, size_t count, const char *const *made,
                     size_t made_count, host_plan *plan);

// Tells the plan that planned file k's copy has run and the run has done
// with the file it left, the file called name in dir: where a later copy
// writes the same name, the host looks at the file there now
// (host_file_id_in()), and the later planned file gives its identity as
// its `was`.  The plan keeps it in room it made for it; a look that fails
// leaves it unknown.
void host_plan_note_file(host_plan *plan, size_t k, const char *dir, const char *name);

// Gives back what the plan holds; does nothing for a plan not held.
void host_plan_free(host_plan *plan);

// ---- Keeping replaced files ------------------------------------------------
//
// The calling sequence is told at the head of this file.

// How a file is kept.
#define HOST_KEEP_LINK 1 // a second name for the same file: no byte written, no room taken
#define HOST_KEEP_MOVE 2 // the file itself moved into the folder: no room taken
#define HOST_KEEP_COPY 3 // a copy of its bytes: it takes the file's room again

// The current time in UTC as "YYYYMMDD-HHMMSS" into buf (size bytes, at
// least 16), which sorts as the time does.  Returns 0, or -1 with the
// reason when the clock cannot be read.
int host_time_stamp(char *buf, size_t size);

// How host_keep_file() would keep a file of the existing directory dir in
// a folder made under the existing directory under, as far as can be told
// before anything is made: HOST_KEEP_LINK (POSIX) or HOST_KEEP_MOVE
// (Windows) where both are on one volume that can take it, HOST_KEEP_COPY
// where they are not or where the file system may refuse (a FUSE mount).
int host_keep_way(const char *dir, const char *under);

// Keeps the file called name in the directory dir as the file of that
// name in keep_dir, an existing directory that holds no such name, before
// a copy replaces it (steps 1 and 2).  The name is looked up as any path
// is (the exact name first, then without regard to case), and the kept
// file gets the name the file has in dir.  The POSIX host makes a hard link, which
// leaves the file in its place for the copy to rename the new one over;
// where no link can be made it copies the bytes and syncs them.  The
// Windows host moves the file, so that the system's copy then writes a new
// file and a copy that fails never touches the old one; where it cannot
// be moved it is copied and the original removed, or, when that is
// refused too, copied.  Returns the HOST_KEEP_ way used; -1 with the
// reason when the file could not be kept, which leaves it as it was and
// no part of it in keep_dir.
int host_keep_file(const char *dir, const char *name, const char *keep_dir);

// Whether the interpreter's copy can itself keep each file of dir that
// it replaces in keep_dir (step 2), as host_keep_file() would, just
// before the new file takes the old one's name (a name kept already stays
// as it is), when host_run_copy() names keep_dir in its options.  Returns 1 on the POSIX
// host where host_keep_way() gives HOST_KEEP_LINK: kestra-cmd links each
// file while the files before it are synced and named, so that keeping
// costs the run next to nothing, and it makes durable what
// host_keep_file() has put into keep_dir before its copy replaces a file,
// so that the caller needs no host_keep_sync().  Returns 0 where the
// caller keeps the files itself with host_keep_file(), as on Windows.
int host_copy_can_keep(const char *dir, const char *keep_dir);

// Makes everything host_keep_file() has put into keep_dir durable (POSIX:
// the directory synced; each copied file was synced as it was made), and
// lets go of what it holds open.  Called before the copy that replaces the
// kept files runs (step 2).  Returns 0, or -1 with the reason.
int host_keep_sync(const char *keep_dir);

// After a copy that failed (step 5): the file called name in dir should
// be a whole copy of size bytes.  Where it is not, the host puts back
// what stood there before the copy: the file kept in keep_dir moved back
// over it where a rename can do it; otherwise the part written is
// removed, and a kept file stays kept.  The POSIX host has nothing to
// mend (its copy leaves the old file or a whole new one); the Windows
// host does it, since the system's copy leaves what it wrote.
// Called only for files of a copy whose replaced files were all kept.
// Returns 1 when it moved a kept file back, 0 when nothing was to be put
// back, -1 with the reason when the mending failed.
int host_keep_mend(const char *dir, const char *name, unsigned long long size,
                   const char *keep_dir);

// ---- Process environment table ---------------------------------------------
//
// The ordered NAME=value entries of this process, copied from the
// inherited environment by host_init().  Every command run later gets the
// table, in its order, as its whole environment.  Names are compared with
// case, except on Windows, whose own rule the Windows host follows: there
// names are compared without regard to case ("Path" is PATH, "ComSpec" is
// COMSPEC), and the block a command gets holds COPYCMD=/Y in place of any
// COPYCMD entry, so that the interpreter's copy never stops to ask.  The
// Windows host reads the inherited block in UTF-16 and hands each command
// its block in UTF-16: an inherited entry goes as it came, whatever the
// ANSI code page holds; an entry the run set is converted from the code
// page, and where it ends in the value of an inherited entry of its name
// that the code page cannot hold (PATH with the tool's directory put in
// front), that value goes in its own characters.  In the table such an
// entry shows "?" for each character the code page lacks.

// Returns the value of the entry whose name is exactly name (compared byte
// for byte, with case), or NULL when there is none.  The pointer stays
// valid until the entry is set again.
const char *host_getenv(const char *name);

// Sets an entry from a whole "NAME=value" text.  An entry of the same name
// (the text before the first "=", compared with case) is replaced in its
// place; otherwise the text is added after the last entry.  The table
// keeps the pointer it is given, not a copy, so the text must stay valid
// and unchanged until exit.  Returns 0, or -1 when the table cannot take
// the entry (no memory, no "=" in the text), with the reason; the table
// is then unchanged.
int host_setenv(const char *entry);

// The size of the block a command would get if these whole "NAME=value"
// entries were set, in order, on the table as it stands now (replacing
// entries of the same name as host_setenv() would).  The table itself is
// not changed.  Counts as host_run_command() does: each entry with its
// terminating zero, whatever the host adds to every block, one more zero;
// the POSIX host counts as its system does, each entry with its zero and
// the pointer to it, and the final null pointer.  Where the interpreter
// hands the programs it starts an entry in another form, the block counts
// the larger of the two: on the POSIX host kestra-cmd gives them PATH in
// host form (each DOS directory as its host directory, ":" between them),
// which the drive map may make several times longer than the table's.
size_t host_env_block_size(const char *const *entries, size_t count);

// The length of the whole "NAME=value" entry, without its zero, in the
// longest form that a command or a program the interpreter starts gets
// it: on the POSIX host PATH also in the host form kestra-cmd hands over,
// as host_env_block_size() counts it; elsewhere the entry as it is.
size_t host_env_entry_length(const char *entry);

// ---- Own program and commands ----------------------------------------------

// Fills buf (size bytes) with the full DOS path of the running program
// file: drive, directories and file name, backslash-separated.  Returns 0,
// or -1 when the path cannot be found or does not fit in size - 1
// characters; buf then holds the empty text.
int host_program_path(char *buf, size_t size);

// Runs one command text through the command interpreter that the table's
// entry COMSPEC names (exact name, with case), and waits until it has
// ended.  The text is handed over unchanged, its final line feed included;
// it may hold at most host_max_command() characters.  The interpreter gets
// a copy of the table as it stands now, which must make a block of at most
// host_max_env_block() bytes.  Standard output is flushed before the
// interpreter starts, so what was printed stands before what it prints.
//
// Returns -1 when the command cannot be run: no COMSPEC entry, a COMSPEC
// that names no program, a text too long, an environment too large, no
// memory, the system refusing to start the interpreter, or the
// interpreter saying by its status that it did not start the program the
// command names (on the POSIX host kestra-cmd's 127, none found, and 126,
// found but not started, whose own message on standard error says why).
// Otherwise returns the exit status of what ran (0 to 255); an interpreter
// ended by a signal gives 128 plus the signal's number.  (DOS reports no
// status here; we return it so that a command that ran and failed is not
// taken for one that went through.)  A result of -1 leaves the reason.
//
// A signal that would end this process while the command runs is sent on
// to the interpreter (which sends it on to the program it runs), except
// one the terminal sent to its whole foreground group, which they have had
// already; once the interpreter has ended, this process ends by that
// signal, with status 128 plus its number.  On Windows the console sends
// Ctrl-C to every process attached to it.
int host_run_command(const char *text);

// How host_run_copy() runs one of the run's copies.  Each option holds for
// that one run alone: the next command runs without it.
struct host_copy_options {
    // The folder, an existing directory, in which the interpreter keeps
    // each file that the copy replaces, or NULL for none: only one that
    // host_copy_can_keep() answered 1 for with the copy's destination.
    // The POSIX host hands it to kestra-cmd by an environment entry that
    // only this call sets (KESTRA_CMD_KEEP=<folder>, in the block it hands
    // over, not in the table), and lets go of what it held open for the
    // folder; the Windows host's cmd.exe keeps nothing.
    const char *keep_dir;
    // 1: the interpreter leaves the sync of each directory it copies into
    // to its caller, who then calls host_sync_volume() once when the
    // copies are done; 0: each copy syncs its own.  The POSIX host asks
    // kestra-cmd by an environment entry that only this call sets
    // (KESTRA_CMD_SYNC=caller); the Windows host's cmd.exe has no syncs
    // of its own to leave, so there it changes nothing.
    unsigned char defer_syncs;
    // 1: the copy shows how far it has come on one line of standard
    // error, when that is a terminal: the line comes once the copy has run
    // for about a second, changes at most ten times a second and is
    // cleared when the copy ends.  The POSIX host hands kestra-cmd a socket
    // for its reports by an environment entry that only this call sets
    // (KESTRA_CMD_PROGRESS=<fd>), and hands none when standard error is no
    // terminal, so that not one byte of it is written there; the Windows
    // host cannot learn how far cmd.exe's copy has come, so there it shows
    // nothing.
    unsigned char show_progress;
};

// Runs the copy command text as host_run_command() does, with the
// interpreter asked for what options holds.
int host_run_copy(const char *text, const host_copy_options *options);

// How the command that host_run_command() ran last ended, when it gave a
// status of 128 or more: the number of the signal that ended it (the
// interpreter, or the program the interpreter ran, by which kestra-cmd
// then ends too), with name (size bytes) filled with the signal's name and
// the system's words for it: SIGKILL, "Killed".  Returns 0, name empty,
// when the command exited with its status itself, when no command has run,
// and on the Windows host, which has no signals.
int host_command_signal(char *name, size_t size);

// The longest command text host_run_command() accepts, its line feed
// included.  The POSIX host takes 8191 characters: kestra-cmd gets the
// text as one argument, so only the system's limits bind it.  The Windows
// host takes as much as cmd.exe's command line holds, 8191 characters,
// less what it puts around the text (the quoted path that COMSPEC names,
// its switches, the quotes around the text), the line feed counted as the
// one character that stands for the line's end.
size_t host_max_command(void);

// The largest environment block host_run_command() hands over, in bytes,
// as host_env_block_size() counts them.  On the POSIX host it is the space
// the system gives a new program for its arguments and environment
// (sysconf(_SC_ARG_MAX), at most the 6 MiB that Linux hands over) less
// 16384 bytes for the interpreter's own arguments; 32767 on the Windows
// host, the largest block that every Windows version hands to a child
// whole.
size_t host_max_env_block(void);

// The longest single "NAME=value" entry host_run_command() hands over, in
// characters without its zero: 131071 on the POSIX host (the system copies
// no longer string into a new program), 32766 on the Windows host.
size_t host_max_env_entry(void);

// Returns 1 when the interpreter that COMSPEC names can be found and
// started; 0 otherwise, with the reason (no COMSPEC entry, no such file).
// On the POSIX host a COMSPEC the user set that is on a drive not mapped
// (one kept from Windows), names no file, or names a shell of the system
// (as /etc/shells lists them), which reads no DOS command, gives 0 too,
// with the step to take: unset it, so that kestra-cmd runs the commands.
// host_run_command() refuses such an interpreter by the same rule.
int host_find_interpreter(void);

// Returns 1 when the interpreter, given the DOS name path as a command,
// would find a program file it runs: the name as given, or with one of the
// extensions the interpreter tries.  -1 when the file it would take is
// there but cannot be run (not executable, on a file system mounted
// noexec, empty or cut short), with the reason.  0 when there is none,
// with the reason and where to put it (on the POSIX host the command that
// installs it, at the target of a link that stands in its place).  On the
// Windows host the first form that stands is the one the interpreter
// takes, so a directory there (TARVO.COM beside TARVO.EXE) gives -1.  A file
// whose format the system refuses only when it is started (a script
// without its #! line) is found here; the run then says it did not start.
int host_find_program(const char *path);

// ---- Words of a command text -----------------------------------------------

// What a word of a command text is to the interpreter.
#define HOST_WORD_PATH 0     // a path that the interpreter's copy command reads
#define HOST_WORD_ARGUMENT 1 // an argument given to the program
#define HOST_WORD_PROGRAM 2  // the program to start, the first word of a text

// Results of host_add_word().
#define HOST_WORD_OK 0
#define HOST_WORD_UNSAFE 1   // the word holds a character the host cannot pass
#define HOST_WORD_TOO_LONG 2 // the text did not fit its buffer; it holds what fit

// Appends to text (a zero-terminated text in a field of size bytes) the
// word made of first followed directly by second, written in the form in
// which the interpreter reads exactly that word, and the program it starts
// exactly that argument.  On the POSIX host a word that holds a blank, a
// tab or one of & | < > ^ ( ) , ; = goes in double quotes, an empty word
// is "", and a double quote cannot be passed.
//
// On the Windows host the interpreter is cmd.exe and a program splits its
// command line by the C runtime's rules.  A word that holds a blank, a
// tab, a percent sign or one of & | < > ^ ( ) , ; = + [ ] goes in double
// quotes, and an empty word is "".  Each percent sign stands outside the
// quotes with a quote right after it ("A B%C" is written "A B"%"C"), so
// that cmd.exe never takes it for the start of a %NAME%; the interpreter
// runs with delayed expansion off, so "!" is literal.  In an argument the
// backslashes right before a closing quote are doubled ("S:\MY PROJ\" is
// written "S:\MY PROJ\\"), as the C runtime reads them.  In a path a slash
// is written as a backslash, the same separator, which copy cannot take
// for a switch.  The program to start (HOST_WORD_PROGRAM) the C runtime
// reads as argv[0], up to the next double quote: it goes in one pair of
// quotes, its percent signs and backslashes as they are
// ("K:\50%OFF\BIN\TARVO" is written so); two percent signs in it, or a
// colon after one, cannot be passed (the interpreter could read a name
// there).  A double quote, a control character other than the tab, and a
// percent sign while the table holds a name with a double quote in it
// cannot be passed.
//
// Where the word holds a
// character that cannot be passed, *bad (when not NULL) receives it, the
// word is written unchanged so that a message can show it, and the result
// is HOST_WORD_UNSAFE.  A text that does not fit gives HOST_WORD_TOO_LONG,
// which counts over HOST_WORD_UNSAFE.
int host_add_word(char *text, size_t size, const char *first, const char *second, int kind,
                  char *bad);

// ---- One run into a target -------------------------------------------------
//
// A run holds its target from before its check to its end, so that no
// second run changes what it looked over and planned, and a second run
// into the same target is refused at once, before it changes anything.
// Runs into different targets never wait for each other.

// Results of host_hold_target().
#define HOST_HOLD_TAKEN 0   // this run holds the target until it ends
#define HOST_HOLD_BUSY 1    // another run holds it: nothing was changed
#define HOST_HOLD_FAILED -1 // the hold could not be taken, with the reason

// Takes the target, the directory path (made by the run or standing
// already), for this process alone, without waiting.  The hold is on what
// the name stands for, not on its text: the same place reached under
// another case, through "..", or through a link is the same target, and a
// target that does not stand yet is held by its name in the directory that
// will hold it, so that two runs that would both make it exclude each
// other.  Nothing is made in the user's tree, and what the hold takes is
// let go of when the process ends, however it ends, so that no hold
// outlives its run; host_exit() also removes whatever the host made for it.
// A child the run starts does not inherit it: the interpreter, the
// converter and their children work in the target as before.
//
// Returns HOST_HOLD_TAKEN, also when the place cannot be looked at (a
// drive that is not mapped, a parent that does not stand), which the
// check then reports; HOST_HOLD_BUSY when another run holds it, with
// *holder its process id where the host can tell (0 otherwise: the
// Windows host); HOST_HOLD_FAILED, with the reason, when the host cannot
// take the hold (the POSIX host's lock directory refuses its file).  A
// second call while a target is held gives HOST_HOLD_FAILED.
//
// The POSIX host locks (flock, LOCK_EX | LOCK_NB) a file named after the
// place's identity (the device and inode of the directory that holds the
// target, and the target's name without regard to case) in /run/lock, or
// /tmp where that is no directory every user may write, and the target
// directory itself when it stands.  The Windows host holds a named mutex
// of the target's full path (links resolved, without regard to case).
int host_hold_target(const char *path, unsigned long *holder);

// ---- A run stopped by a signal ---------------------------------------------

// Names a function of the front end that the host calls, once, when a
// signal ends the process while a command runs (see
// host_run_command()): after the command has ended and before this
// process ends by that signal, in the program's normal flow (not in a
// signal handler), with the signal blocked, so that it may print and look
// at files as anywhere else.  The POSIX host calls it for the signals
// host_run_command() sends on (TERM, INT, HUP and their kind); the Windows
// host for Ctrl-C and Ctrl-Break, which end the process with
// STATUS_CONTROL_C_EXIT.  NULL names none.
//
// From this call on, such a signal that comes while no command runs is
// held until the step under way is done (its system calls go on): the
// process ends by it, after the report, at the next host_run_command(),
// which then starts nothing, or at host_exit().  Called before the run
// changes anything, after the questions it asks.
void host_on_stop(void (*report)(void *context), void *context);

#endif
