// Writing copied files into place whole or not at all, and durably.
#ifndef KESTRA_CMD_FILE_WRITER_H
#define KESTRA_CMD_FILE_WRITER_H

#include "copy_batch.h"

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace cmd {

// Where one file is copied to: a name in a directory held open for the
// whole copy, so that no path is walked again for each file, and whether
// it is known that nothing is there yet.
struct Target {
    int dir_fd = -1;
    std::string name;
    std::string host_path; // for messages
    bool is_new = false;
};

// The mode a copy is created with from its source's: the permissions less
// the set-user and set-group bits, plus the owner's write bit, so that the
// owner can replace the copy again; the umask applies when it is created.
mode_t copy_mode(mode_t source_mode);

// A new file, filled whole beside its target and not yet in its place:
// of its target only what placing needs (a big batch keeps no path for
// messages).
struct FillJob;
struct NewFile {
    int fd = -1;
    FillJob *job = nullptr; // while a filling thread makes it: fd comes from there
    int pending = -1;       // its slot among the named temporaries, or -1
    int kept_in = -1;       // the folder its old file was linked into for it, or -1
    bool local = false;     // on a file system that has unnamed files
    bool is_new = false;    // as the target's
    bool writing = false;   // its writeback started as it was filled
    int dir_fd = -1;
    std::string name;
};

// The new files of one copy command that wait to be placed, all in one
// directory.  A new file is an unnamed file where the file system has
// them; a file that replaces one there (in a copy that does not overlap),
// and every file where it has none,
// is a named temporary file that every signal which ends the process
// removes first, so that placing a replacement is one rename on the
// namer's path.  Placing a batch syncs its files to the disk and
// then gives each its target's name: by one rename over the target, or,
// for an unnamed file whose target is not there, by linking it in under
// the name itself.
//
// A big copy (overlap set) fills and places at once: every kChunkFiles
// files are handed to a syncer thread, which syncs every chunk waiting
// for it, and then to a namer thread, which names their files in order
// while the syncer syncs the chunks after them and the next chunk is
// filled; the files after the last whole chunk are placed by this thread
// once the namer has ended.  A copy does not overlap onto a file system
// without unnamed files.
//
// The unnamed files of a copy of kOverlapFrom files or more are made and
// filled by fill_threads threads (from its second file on, once
// the first has shown that the file system has them), each of which
// keeps the old file a file replaces, then fills the new one and starts
// its writeback, while this thread opens the sources in turn; whoever
// places the files waits for each to be filled, in order.  No file is
// named before it is synced, and none after one whose old file could not
// be kept or that could not be made, filled or placed.
//
// Where keep_dir is open, the old file that each file replaces is first
// linked into it under the same name, before the new file is filled
// (nothing is kept where the name is gone meanwhile or the folder holds
// it already); the sync before the new file's name takes the link along.
// A file that is not placed after all takes its kept link away again:
// the old file holds its name still.
struct Namer;
struct Fillers;
struct Batch {
    int dir_fd = -1; // the destination directory, open for reading
    bool overlap = false;
    int unnamed = -1;               // whether its file system has unnamed files; -1 not yet known
    int keep_dir = -1;              // where replaced files are kept, or -1
    bool keep_failed = false;       // the failure last given was a keeping's
    bool many_files = false;        // more than a few, so that the directory is read
    bool strays_looked_for = false; // before the first file that replaces one
    std::vector<NewFile> files;     // being filled
    size_t handed = 0;              // handed to the namer and not yet counted
    Namer *namer = nullptr;
    size_t fill_threads = 0; // how many threads fill a copy that overlaps (fill_threads())
    Fillers *fillers = nullptr;
    // Every file added since the batch was last placed.
    size_t size() const { return files.size() + handed; }
};

// Copies of this many files or more fill and place at once, in chunks.
const size_t kOverlapFrom = 4096;
const size_t kChunkFiles = 1024;

// Batches of this many files or more that one syncfs puts on the disk
// have their writeback started first by several threads at once
// (writeback_threads), each for its share of the files: on ext4 the
// writeback of a small file is mostly the allocation of its blocks, which
// threads on different processors make side by side, while the one
// flusher thread that syncfs leaves it to makes them in turn.  Measured
// on a journaled ext4 image, a copy of 1,000 new files of 200 bytes: 47 ms
// with the flusher alone, 42 ms with two to six threads, 45 ms with
// eight; below some hundred files the threads gain nothing.
const size_t kParallelWritebackFrom = 256;

// How many threads, this one among them, start the writeback of a batch
// of this many files: one below kParallelWritebackFrom, else up to 3, no
// more than the processors this process may run on.
size_t writeback_threads(size_t files);

// How many threads fill a copy of this many files: none below
// kOverlapFrom, where this thread fills each in turn (measured on ext4:
// threads that make 1,000 unnamed files at once in one directory wait for
// each other longer than one thread takes alone); from 2 to 4 by the
// copy's size (2 up to twice kOverlapFrom files, 3 up to four times as
// many, 4 from there) and by the processors this process may run on (more
// than two run beside the opening and the naming threads).
size_t fill_threads(size_t files);

// Makes a new file for the target and fills it from the open source (st
// is its status): its data up to the size it had when it was opened, or
// to its end if that comes first, its holes kept as holes; a file that
// replaces one keeps the old file first where the batch keeps them.  The
// file joins the batch.  Returns false with errno set, leaving nothing
// behind, and keep_failed set when the old file could not be kept;
// EMFILE when the batch holds as many files as can be open, or when a file
// handed to the namer could not be placed, so that the batch must be
// placed (and the failure learnt) before another is added.
bool add_file(Batch *batch, int in, const struct stat &st, const Target &target);

// Syncs the batch's files to the disk and renames each over its target,
// in order, after those handed to the namer, whose thread then ends.
// Returns how many of the files added since the batch was last placed
// were placed; when that is fewer than all, errno says why the next one
// failed (keep_failed whether its old file could not be kept), and it and
// the rest are discarded.  The batch is empty afterwards.
size_t place_batch(Batch *batch);

// Ends what the batch has started for the copy (its filling threads),
// once its last files are placed.
void end_batch(Batch *batch);

// This process's limit of open files as it was before widen_open_files.
struct OpenFiles {
    struct rlimit old = {};
    bool widened = false;
};

// Raises this process's soft limit of open files toward its hard limit,
// so that a batch of unnamed files, each held open until it is placed,
// can hold up to kBatchFiles of them: fewer batches, fewer syncs.
OpenFiles widen_open_files();

// Puts back the limit that widen_open_files replaced.
void restore_open_files(const OpenFiles &limit);

// The most files one batch holds (fewer where the open files run out).
const size_t kBatchFiles = dos::kCopyBatchFiles;

// Says that a file a batch replaces has been kept by a link in the
// directory keep_dir: before a file that was synced by itself takes its
// name, that directory is synced too, so that the kept link is on the disk
// before the old file's name goes (a sync of the whole file system, as big
// batches make, takes it along).
void note_kept(int keep_dir);

// Syncs the directory of a batch, so that the names given in it stay.
// Returns false with errno set.
bool sync_dir(const Batch &batch);

} // namespace cmd

#endif
