// The check stage over the fake host: what it refuses, what it prints on
// each stream, and that a refusal changes nothing.
#include "check.h"
#include "converter.h"
#include "environment.h"
#include "fake_host.h"
#include "host.h"
#include "plan.h"
#include "run_state.h"
#include "seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Services that change something; the check stage uses none of them.
const char *const kChangingServices[] = {"make_dir", "setenv", "run_command"};

// The next step a refusal of a place that is not the user's own gives.
const char kOwnHint[] = "; a run writes only into directories of its own user, reached through "
                        "links of that user or root: choose a directory of your own";

// One row of the table test. Rows are written as plain brace lists, so the order of these fields
// is the order of the texts in each row, and a new field belongs at the end unless the rows are
// changed with it.
struct CheckCase {
    const char *name;
    // Called after arrange_passing() and before plan_run(), so a row states just what differs from
    // a run that passes, and the plan is formed from the changed world.
    std::function<void(run_state *)> arrange; // values and the fake's world
    // Also gives the verdict: a row with text here must be refused, a row with "" must pass. No
    // separate flag says which is meant.
    std::string printed;                      // standard output; "" when it passes
    std::string reason;                       // standard error, after "kestra: "
};

// What a first run left in F:\NET\T, for a second run: WDN.DBD and
// NUVDB.DBD of 5000 bytes in both databases, and the installed WDN.DBD.
void second_run_layout() {
    // 5000 bytes take two blocks of 4096, so a file counts as 8192 bytes of room and not as 5000.
    // The free-space rows are multiples of that 8192, and changing this size changes their
    // numbers.
    fake::set_file_size("D:\\APP\\DB\\WDN.DBD", 5000);
    for (const char *db : {"F:\\NET\\T\\db_type", "F:\\NET\\T\\db_inst"}) {
        fake::add_dir(db);
        for (const char *name : {"\\WDN.DBD", "\\NUVDB.DBD"}) {
            // The same size as the installed file, so a new file needs exactly the blocks the old
            // one holds. The row that passes with no free space at all rests on this.
            fake::add_file(std::string(db) + name);
            fake::set_file_size(std::string(db) + name, 5000);
        }
    }
    // With the target itself there, the refusals about room and free files name F:\NET\T. In a
    // first run it does not exist yet, and they name F:\NET, the directory above it.
    fake::add_dir("F:\\NET\\T");
}

// UNITS.DBD of 5000 bytes installed and in both databases: the copy of
// the DB directory's *.DBD then writes two files.
void units_in_both() {
    // Adds files but no directories, and leaves WDN.DBD alone: it is called after
    // second_run_layout(), which brings both. The DB directory then holds two DBD files of 8192
    // bytes in blocks.
    fake::add_file("D:\\APP\\DB\\UNITS.DBD");
    fake::set_file_size("D:\\APP\\DB\\UNITS.DBD", 5000);
    // These are full file names, not the directories that second_run_layout() loops over.
    for (const char *db : {"F:\\NET\\T\\db_type\\UNITS.DBD", "F:\\NET\\T\\db_inst\\UNITS.DBD"}) {
        fake::add_file(db);
        fake::set_file_size(db, 5000);
    }
}

// The fixture shared by the tests below. googletest builds a new one for each TEST_F, but the
// table test runs all its rows on one object, so arrange_passing() has to bring back both the
// record and the fake host before each row.
class Check : public ::testing::Test {
  protected:
    run_state state{};

    // A run that passes: the tool in D:\APP\BIN\ with WDN.DBD in its DB
    // directory, the source there, the target's parent there.
    void arrange_passing() {
        // Comes first: the directories, files and environment set below are added to an emptied
        // fake, and nothing an earlier row arranged may remain.
        fake::reset();
        // Clears what the row before left in the record. A `failed` still set would make
        // check_run() return 1 at once, and a `no_keep` still set would change the room and the
        // files counted. Zero bytes also mean that files are kept, since `no_keep` is then 0.
        std::memset(&state, 0, sizeof state);
        std::strcpy(state.source_dir, "E:\\SRC");
        std::strcpy(state.revision, "300");
        // The target is named but not added to the fake, only its parent F:\NET below. The base
        // world is therefore a first run, in which the target and both database directories are
        // still to be made.
        set_target("F:\\NET\\T");
        // Ends with a backslash, as program_dir must: the converter's path is formed by putting
        // TARVO right behind it.
        std::strcpy(state.program_dir, "D:\\APP\\BIN\\");
        std::strcpy(state.data_dir, "D:\\APP\\DB\\");
        fake::add_dir("E:\\SRC");
        fake::add_dir("F:\\NET");
        // The one installed file. Its four copies are WDN.DBD and NUVDB.DBD in both databases,
        // which is why the rows count in fours.
        fake::add_file("D:\\APP\\DB\\WDN.DBD");
        fake::add_file("D:\\APP\\BIN\\TARVO"); // the converter beside the tool
        // Sets the whole environment at once, and the entry lengths matter to the size rows: with
        // its ending zero COMSPEC takes 30 bytes and PATH 12.
        fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=C:\\DOS"});
    }

    // Sets the three target texts together, since the database paths are derived from the target
    // and a row that changed one alone would test a record no run has. strcpy checks no length: a
    // target may have at most MAX_TARGET_LENGTH characters, as 71 + 8 for "\db_type" fills the 79
    // that a field of DIR_SIZE holds.
    void set_target(const std::string &target) {
        std::strcpy(state.target_dir, target.c_str());
        std::strcpy(state.type_db_dir, (target + "\\db_type").c_str());
        std::strcpy(state.inst_db_dir, (target + "\\db_inst").c_str());
    }
};

// Runs the plan and the check over each row and compares both streams whole, so a row also proves
// that no second message was printed. Many refusals have a partner row at the exact limit which
// must pass; the pair pins the limit from both sides, and both rows change together when a limit
// does.
TEST_F(Check, RefusesWhatWouldFailAndChangesNothing) {
    // 7 characters of "F:\NET\" and 32 of T make 39. The duplicate is then 5 for "copy ", 39 + 16
    // for the source, 1 space, 39 + 18 for the destination and 7 for " > nul" with its line feed:
    // 125, which is 2 over 123.
    const std::string t39 = "F:\\NET\\" + std::string(32, 'T');
    const CheckCase cases[] = {
        {"a run that can go", [](run_state *) {}, "", ""},
        {"empty source", [](run_state *s) { s->source_dir[0] = '\0'; },
         "The Ostrel project directory is empty: an empty path names no directory.\n",
         "give the Ostrel project directory as a path, on the command line or at its question"},
        {"empty target", [this](run_state *) { set_target(""); },
         "The Wendle project directory is empty: an empty path names no directory.\n",
         "give the Wendle project directory as a path, on the command line or at its question"},
        {"double quote in the source", [](run_state *s) { std::strcpy(s->source_dir, "E:\\A\"B"); },
         "The Ostrel project directory holds the character '\"', which cannot be passed to the "
         "command interpreter.\n",
         "choose a name without '\"'"},
        {"double quote in the revision", [](run_state *s) { std::strcpy(s->revision, "3\"0"); },
         "The Ostrel revision holds the character '\"', which cannot be passed to the command "
         "interpreter.\n",
         "choose a name without '\"'"},
        {"source the system would change", [](run_state *) { fake::fail_call("keeps_name", 1); },
         "The Ostrel project directory is not a name the system keeps as it is: E:\\SRC\n",
         "fake keeps_name failed: E:\\SRC"},
        {"target the system would change", [](run_state *) { fake::fail_call("keeps_name", 2); },
         "The Wendle project directory is not a name the system keeps as it is: F:\\NET\\T\n",
         "fake keeps_name failed: F:\\NET\\T"},
        {"target's parent under \\\\?\\ is its drive's root",
         [this](run_state *) { set_target("\\\\?\\G:\\QQ"); },
         "The directory that is to hold the Wendle project directory does not exist: "
         "\\\\?\\G:\\\n",
         "\\\\?\\G:\\: fake is_dir failed: \\\\?\\G:\\"},
        {"missing source", [](run_state *s) { std::strcpy(s->source_dir, "E:\\NONE"); },
         "The Ostrel project directory does not exist: E:\\NONE\n",
         "E:\\NONE: fake is_dir failed: E:\\NONE"},
        {"interpreter not found", [](run_state *) { fake::fail_call("find_interpreter", 1); },
         "The command interpreter that COMSPEC names was not found: D:\\APP\\BIN\\kestra-cmd\n",
         "D:\\APP\\BIN\\kestra-cmd: fake find_interpreter failed: "},
        {"no COMSPEC",
         [](run_state *) {
             // Replaces the whole list, so COMSPEC is gone and not merely empty. The lookup is
             // made to fail as in the row above; the missing entry alone changes the message from
             // "was not found" to "is not set".
             fake::set_env({"PATH=C:\\DOS"});
             fake::fail_call("find_interpreter", 1);
         },
         "The command interpreter is not set: COMSPEC is missing.\n",
         "fake find_interpreter failed: "},
        {"converter not found", [](run_state *) { fake::fail_call("find_program", 1); },
         "The converter TARVO was not found in D:\\APP\\BIN\\\n",
         "fake find_program failed: D:\\APP\\BIN\\TARVO"},
        // The converter is looked up as the interpreter looks it up.
        {"converter only as TARVO.EXE",
         [](run_state *s) {
             // Moves the tool to a directory of its own, because D:\APP\BIN already holds a plain
             // TARVO that would satisfy the lookup before TARVO.EXE counted.
             std::strcpy(s->program_dir, "D:\\APP\\EXE\\");
             fake::add_file("D:\\APP\\EXE\\TARVO.EXE");
         },
         "", ""},
        {"converter only as a batch file",
         [](run_state *s) {
             // Again a directory without a plain TARVO. A batch file is found but cannot be run,
             // so the message differs from the one for a converter that is not there at all.
             std::strcpy(s->program_dir, "D:\\APP\\BAT\\");
             fake::add_file("D:\\APP\\BAT\\TARVO.BAT");
         },
         "The converter TARVO in D:\\APP\\BAT\\ cannot be run\n",
         "D:\\APP\\BAT\\TARVO.BAT: batch files are not supported"},
        {"no converter beside the tool",
         [](run_state *s) { std::strcpy(s->program_dir, "D:\\APP\\NONE\\"); },
         "The converter TARVO was not found in D:\\APP\\NONE\\\n",
         "fake find_program failed: D:\\APP\\NONE\\TARVO"},
        {"target's parent missing", [this](run_state *) { set_target("F:\\NONE\\T"); },
         "The directory that is to hold the Wendle project directory does not exist: F:\\NONE\n",
         "F:\\NONE: fake is_dir failed: F:\\NONE"},
        {"target is a file", [](run_state *) { fake::add_file("F:\\NET\\T"); },
         "The Wendle project directory is a file, not a directory: F:\\NET\\T\n",
         "F:\\NET\\T: it is a file; move it away or choose another directory"},
        {"db_type is a file",
         [](run_state *) {
             // The target is there as a directory, so that the refusal can only come from db_type
             // below it.
             fake::add_dir("F:\\NET\\T");
             fake::add_file("F:\\NET\\T\\db_type");
         },
         "The Wendle DB directory is a file, not a directory: F:\\NET\\T\\db_type\n",
         "F:\\NET\\T\\db_type: it is a file; move it away or choose another directory"},
        {"target of another user",
         [](run_state *) {
             // With the target present it is judged itself. The later rows for a new target leave
             // it out, and there its parent or the dangling link is what the message names.
             fake::add_dir("F:\\NET\\T");
             fake::set_not_own("F:\\NET\\T", "F:\\NET\\T belongs to another user, uid 4300");
         },
         "The Wendle project directory is not a place of the user's own: F:\\NET\\T belongs to "
         "another user, uid 4300\n",
         "F:\\NET\\T belongs to another user, uid 4300" + std::string(kOwnHint)},
        {"db_inst a link of another user",
         [](run_state *) {
             fake::add_dir("F:\\NET\\T");
             // The target above is the user's own and passes; the refusal has to come from looking
             // at the database directory for itself.
             fake::add_dir("F:\\NET\\T\\db_inst");
             fake::set_not_own("F:\\NET\\T\\db_inst",
                               "L is a symbolic link that another user made");
         },
         "The Wendle DB directory is not a place of the user's own: L is a symbolic link that "
         "another user made\n",
         "L is a symbolic link that another user made" + std::string(kOwnHint)},
        {"db_type a link of another user",
         [](run_state *) {
             // Only the target is added. The link at db_type is refused although no directory was
             // put there, so ownership is judged even where nothing can be entered.
             fake::add_dir("F:\\NET\\T");
             fake::set_not_own("F:\\NET\\T\\db_type", "L");
         },
         "The Wendle DB directory is not a place of the user's own: L\n",
         "L" + std::string(kOwnHint)},
        {"new target reached through another user's link",
         [](run_state *) { fake::set_not_own("F:\\NET", "F:\\NET is a link"); },
         "The directory that is to hold the Wendle project directory is not a place of the "
         "user's own: F:\\NET is a link\n",
         "F:\\NET is a link" + std::string(kOwnHint)},
        {"new target that is another user's dangling link",
         [](run_state *) { fake::set_not_own("F:\\NET\\T", "F:\\NET\\T is a link"); },
         "The Wendle project directory is not a place of the user's own: F:\\NET\\T is a link\n",
         "F:\\NET\\T is a link" + std::string(kOwnHint)},
        {"duplicate over the limit", [this, t39](run_state *) { set_target(t39); },
         "A command would be 125 characters long, 2 over the limit of 123: copy " + t39 +
             "\\db_type\\WDN.DBD " + t39 + "\\db_type\\NUVDB.DBD > nul\n",
         "a shorter path, or a drive of its own for a deep directory, fits"},
        // Two characters shorter than t39: the duplicate is exactly at the limit.
        {"duplicate at the limit",
         [this](run_state *) {
             // The lengths worked out in these rows rest on this limit. A failed ASSERT leaves
             // just this lambda, not the test: the row would still be checked, with the target of
             // arrange_passing().
             ASSERT_EQ(host_max_command(), 123u);
             // 38 characters instead of 39. The path occurs twice in the duplicate, so one
             // character less saves two: 125 becomes 123, the limit itself.
             set_target("F:\\NET\\" + std::string(31, 'T'));
         },
         "", ""},
        {"missing source and an overlong command: the source is said first",
         [this, t39](run_state *s) {
             // Both faults are arranged, yet one message is expected. The check stops at the first
             // fault it meets, and a bad directory is more use to the user than a length that
             // follows from it.
             std::strcpy(s->source_dir, "E:\\NONE");
             set_target(t39);
         },
         "The Ostrel project directory does not exist: E:\\NONE\n",
         "E:\\NONE: fake is_dir failed: E:\\NONE"},
        {"target with a trailing backslash: its parent is the directory above",
         [this](run_state *) { set_target("F:\\NET\\T\\"); }, "", ""},
        {"target with a trailing backslash whose parent is missing",
         [this](run_state *) { set_target("F:\\NONE\\T\\"); },
         "The directory that is to hold the Wendle project directory does not exist: F:\\NONE\n",
         "F:\\NONE: fake is_dir failed: F:\\NONE"},
        // WDN.DBD of 5000 bytes takes two blocks of 4096 in each of its four
        // copies (into both databases, and as NUVDB.DBD in both).
        {"a drive with exactly the room the copies need, counted in whole blocks",
         [](run_state *) {
             fake::set_file_size("D:\\APP\\DB\\WDN.DBD", 5000);
             // Four files of two blocks: 4 * 8192 = 32768 bytes. Counted by plain size they would
             // need 20000, so the pair of this row and the next one shows that blocks are counted.
             fake::set_free_space(4 * 8192);
         },
         "", ""},
        {"a drive one byte short of the room",
         [](run_state *) {
             fake::set_file_size("D:\\APP\\DB\\WDN.DBD", 5000);
             fake::set_free_space(4 * 8192 - 1);
         },
         "The drive of the Wendle project directory has too little free space: the copies need "
         "32768 bytes, 32767 are free.\n",
         "F:\\NET: make room on its drive, or choose a target on another drive"},
        // A second run: WDN.DBD and NUVDB.DBD of 5000 bytes in both databases,
        // each replaced by a new one of two blocks.  A kept file holds its
        // room, so the new ones take theirs whole even where the copy writes
        // in place; a kept copy takes the old one's room again.
        {"a second run that keeps, on a host that writes in place: the whole room",
         [](run_state *) {
             // Nothing sets `no_keep` here, so the four old files stay on the drive under their
             // kept names and the four new ones need 32768 bytes of fresh room.
             second_run_layout();
             fake::set_copy_in_place(true);
             fake::set_free_space(4 * 8192 - 1);
         },
         "The drive of the Wendle project directory has too little free space: the copies need "
         "32768 bytes, 32767 are free.\n",
         "F:\\NET\\T: make room on its drive, or choose a target on another drive"},
        {"the same with --no-keep: only what the files add",
         [](run_state *s) {
             second_run_layout();
             fake::set_copy_in_place(true);
             // No free byte is needed: each file of 5000 bytes is written over one of 5000 and
             // goes into the two blocks already held.
             fake::set_free_space(0);
             s->no_keep = 1;
         },
         "", ""},
        {"a second run whose kept files are copies: their room again",
         [](run_state *) {
             second_run_layout();
             // When a file is kept by copying it, the kept copy needs blocks of its own. Four new
             // files and four kept ones make 8 * 8192 = 65536, one byte more than the row leaves
             // free.
             fake::set_keep_way(HOST_KEEP_COPY);
             fake::set_free_space(8 * 8192 - 1);
         },
         "The drive of the Wendle project directory has too little free space: the copies need "
         "65536 bytes, 65535 are free.\n",
         "F:\\NET\\T: make room on its drive, or choose a target on another drive"},
        // kestra-cmd writes each new file beside the one it replaces and
        // renames it over it once its batch is written: with --no-keep the
        // old file's room comes back then, so that the four copies of one
        // file each take one file's room at a time.
        {"a second run with --no-keep: one copy's room at a time",
         [](run_state *s) {
             second_run_layout();
             // The need is the highest room in use at one time, not the sum: 8192 is taken for a
             // new file and comes back when it replaces the old one, before the next copy starts.
             // A plain sum would ask for 32768 and refuse this run.
             fake::set_free_space(8192);
             s->no_keep = 1;
         },
         "", ""},
        {"the same one byte short",
         [](run_state *s) {
             second_run_layout();
             // One byte below the peak of the row above, which shows that the peak is still
             // counted in whole blocks.
             fake::set_free_space(8191);
             s->no_keep = 1;
         },
         "The drive of the Wendle project directory has too little free space: the copies need "
         "8192 bytes, 8191 are free.\n",
         "F:\\NET\\T: make room on its drive, or choose a target on another drive"},
        // A copy of two files: both are written before either is renamed,
        // unless the batch holds one file.
        {"a copy of two files in one batch takes the room of both",
         [](run_state *s) {
             second_run_layout();
             units_in_both();
             // The copy of *.DBD now writes WDN.DBD and UNITS.DBD in one batch, and both new files
             // stand beside the old ones until the batch is written: 2 * 8192 = 16384, one more
             // than is free. The other copies need less at a time, so this one sets the peak.
             fake::set_free_space(16383);
             s->no_keep = 1;
         },
         "The drive of the Wendle project directory has too little free space: the copies need "
         "16384 bytes, 16383 are free.\n",
         "F:\\NET\\T: make room on its drive, or choose a target on another drive"},
        {"the same in batches of one file: one file's room",
         [](run_state *s) {
             second_run_layout();
             units_in_both();
             // With one file to a batch, the first old file's room is back before the second new
             // file is written, and the peak falls from 16384 to 8192.
             fake::set_copy_batch(1);
             fake::set_free_space(8192);
             s->no_keep = 1;
         },
         "", ""},
        // Each volume is judged by its own room: here the target's cannot
        // tell, and the other is too small.
        {"a database directory on a volume of its own",
         [](run_state *) {
             second_run_layout();
             // The arguments after the path are the volume's number, its free bytes and its free
             // files, -1 where the volume cannot tell. Two files of 8192 bytes go into db_inst, so
             // 16384 are needed here; the two for db_type count against the other volume.
             fake::set_volume("F:\\NET\\T\\db_inst", 7, 16383, -1);
         },
         "The drive of the Wendle DB directory F:\\NET\\T\\db_inst has too little free space: the "
         "copies need 16384 bytes, 16383 are free.\n",
         "F:\\NET\\T\\db_inst: make room on its drive, or choose a target on another drive"},
        {"a database directory on a volume of its own, too few files",
         [](run_state *) {
             second_run_layout();
             // The free files are limited this time and the room is not known. The copies make two
             // files in db_inst; the folders for kept files lie under the target and are not
             // counted on this volume.
             fake::set_volume("F:\\NET\\T\\db_inst", 7, -1, 1);
         },
         "The drive of the Wendle DB directory F:\\NET\\T\\db_inst can take too few new files: the "
         "copies make 2, 1 more fit.\n",
         "F:\\NET\\T\\db_inst: remove files from its drive, or choose a target on another drive"},
        {"the kept folder on a volume of its own takes the kept copies",
         [](run_state *) {
             second_run_layout();
             // The folder has to exist before it can be a volume of its own.
             fake::add_dir("F:\\NET\\T\\KESTRA.OLD");
             // It takes the four kept copies, 4 * 8192 = 32768 bytes, and none of the new files.
             // The advice therefore offers --no-keep, which a full target drive could not be
             // helped by in the same way.
             fake::set_volume("F:\\NET\\T\\KESTRA.OLD", 9, 32767, -1);
             fake::set_keep_way(HOST_KEEP_COPY);
         },
         "The drive of the folder of the files that runs keep, F:\\NET\\T\\KESTRA.OLD, has too "
         "little free space: the copies need 32768 bytes, 32767 are free.\n",
         "F:\\NET\\T\\KESTRA.OLD: make room on its drive, or run with --no-keep"},
        {"no WDN.DBD anywhere: the long duplicate never runs",
         [this, t39](run_state *) {
             // Empties the fake once more to be rid of the installed WDN.DBD; everything else a
             // passing run needs is then put back by hand. A copy whose guard matches nothing does
             // not run, so its command of 125 characters is not held against the limit.
             fake::reset();
             fake::add_file("D:\\APP\\BIN\\TARVO");
             fake::add_dir("E:\\SRC");
             fake::add_dir("F:\\NET");
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd"});
             set_target(t39);
         },
         "", ""},
        {"converter text over the limit",
         [](run_state *s) {
             // 3 + 76 = 79 characters, the most source_dir can hold, and the revision below has 9,
             // the most its field holds. The command is 16 for the program, 4 for " -p ", 79, 1,
             // 9, 1, 16 for the database path and 1 for the line feed: 127.
             std::string source = "E:\\" + std::string(76, 'S');
             std::strcpy(s->source_dir, source.c_str());
             std::strcpy(s->revision, "123456789");
             // The source has to exist, or its absence would be reported before the length of the
             // command.
             fake::add_dir(source);
         },
         "A command would be 127 characters long, 4 over the limit of 123: D:\\APP\\BIN\\TARVO "
         "-p E:\\" +
             std::string(76, 'S') + " 123456789 F:\\NET\\T\\db_type\n",
         "a shorter path, or a drive of its own for a deep directory, fits"},
        {"the copies' environment over the limit through an inherited WD",
         [](run_state *) {
             // 30 bytes for COMSPEC, 12 for PATH, 3 + 8200 + 1 for WD and 1 for the zero that
             // closes the block make 8247, which is 56 over 8191.
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=C:\\DOS",
                            "WD=" + std::string(8200, 'w')});
         },
         "The environment the copies would get is 8247 bytes, 56 over the limit of 8191.\n",
         "remove entries the copies do not need from the environment, or shorten PATH"},
        {"a read-only file to replace",
         [](run_state *) {
             fake::add_dir("F:\\NET\\T\\db_type");
             fake::add_file("F:\\NET\\T\\db_type\\WDN.DBD");
             // Read-only and still the user's own file, so the advice is to make it writable. The
             // row with another owner prints the same first line and differs in the advice alone.
             fake::set_read_only("F:\\NET\\T\\db_type\\WDN.DBD");
         },
         "A file the run would replace is read-only: F:\\NET\\T\\db_type\\WDN.DBD\n",
         "F:\\NET\\T\\db_type\\WDN.DBD: make it writable, or move it away"},
        // Where the copy writes in place, the file kept first is out of
        // its way: read-only stops nothing, unless nothing is kept.
        {"a read-only file to replace, kept first, where the copy writes in place",
         [](run_state *) {
             // A copy that writes in place would have to open the read-only file. Keeping it first
             // moves it out of the way, so the name is free when the copy comes.
             fake::set_copy_in_place(true);
             fake::add_dir("F:\\NET\\T\\db_type");
             fake::add_file("F:\\NET\\T\\db_type\\WDN.DBD");
             fake::set_read_only("F:\\NET\\T\\db_type\\WDN.DBD");
         },
         "", ""},
        {"a read-only file to replace with nothing kept, where the copy writes in place",
         [](run_state *state) {
             // The parameter hides the fixture's member of the same name; both are the same
             // record, since the loop passes its address. With nothing kept, the read-only file is
             // still there when the copy wants to write it.
             state->no_keep = 1;
             fake::set_copy_in_place(true);
             fake::add_dir("F:\\NET\\T\\db_type");
             fake::add_file("F:\\NET\\T\\db_type\\WDN.DBD");
             fake::set_read_only("F:\\NET\\T\\db_type\\WDN.DBD");
         },
         "A file the run would replace is read-only: F:\\NET\\T\\db_type\\WDN.DBD\n",
         "F:\\NET\\T\\db_type\\WDN.DBD: make it writable, or move it away"},
        {"a read-only file of another user's to replace",
         [](run_state *) {
             fake::add_dir("F:\\NET\\T\\db_type");
             fake::add_file("F:\\NET\\T\\db_type\\WDN.DBD");
             fake::set_read_only("F:\\NET\\T\\db_type\\WDN.DBD");
             // Changes the advice from making the file writable to running as its owner, because
             // this user could not change the file's mode.
             fake::set_owner("F:\\NET\\T\\db_type\\WDN.DBD", "root (uid 0)");
         },
         "A file the run would replace is read-only: F:\\NET\\T\\db_type\\WDN.DBD\n",
         "F:\\NET\\T\\db_type\\WDN.DBD: it belongs to root (uid 0), and the user running kestra "
         "cannot change it; run kestra as that user, or choose another Wendle project directory"},
        {"a directory where a seeded file goes",
         [](run_state *) { fake::add_dir("F:\\NET\\T\\db_inst\\NUVDB.DBD"); },
         "A directory stands where the run would write a file: F:\\NET\\T\\db_inst\\NUVDB.DBD\n",
         "F:\\NET\\T\\db_inst\\NUVDB.DBD: move it away, or choose another Wendle project "
         "directory"},
        {"db_type a link to the installation's DB directory",
         [](run_state *) {
             // arrange_passing() adds a file below D:\APP\DB but not the directory itself, which
             // has to be there for a link to lead to it.
             fake::add_dir("D:\\APP\\DB");
             fake::add_dir("F:\\NET\\T\\db_type");
             // The two paths have different texts and name one directory, so comparing names would
             // not find this. Seeding through the link would write into the installation itself.
             fake::link_dir("F:\\NET\\T\\db_type", "D:\\APP\\DB");
         },
         "The Wendle DB directory F:\\NET\\T\\db_type is the installation's DB directory: "
         "D:\\APP\\DB\\\n",
         "F:\\NET\\T\\db_type reaches it through a link; choose another Wendle project directory, "
         "or remove the link"},
        {"db_type the installation's DB directory mounted there",
         [](run_state *) {
             fake::add_dir("D:\\APP\\DB");
             fake::add_dir("F:\\NET\\T\\db_type");
             // The first line is the same as for a link, but the advice differs: there is no link
             // to remove, and a mount has to be undone.
             fake::mount_dir("F:\\NET\\T\\db_type", "D:\\APP\\DB");
         },
         "The Wendle DB directory F:\\NET\\T\\db_type is the installation's DB directory: "
         "D:\\APP\\DB\\\n",
         "F:\\NET\\T\\db_type is the same directory, reached through a mount; choose another "
         "Wendle project directory, or undo the mount"},
        {"a file's full path over what the copy takes",
         [](run_state *) { fake::add_file("D:\\APP\\DB\\" + std::string(240, 'L') + ".DBD"); },
         "A file the run would write has a full path of 261 characters, over the limit of 259: "
         "F:\\NET\\T\\db_type\\" +
             std::string(240, 'L') + ".DBD\n",
         "a shorter path, or a drive of its own for a deep directory, fits"},
        // Written at 259, the limit; the file there is kept 30 deeper.
        {"a kept file's full path over what the move takes",
         [](run_state *) {
             // 17 characters of "F:\NET\T\db_type\" and 242 of the name give 259, so the written
             // path passes. The kept path adds 11 for "\KESTRA.OLD" and 19 for the run's folder:
             // 289.
             std::string name = std::string(238, 'L') + ".DBD";
             fake::add_file("D:\\APP\\DB\\" + name);
             fake::add_dir("F:\\NET\\T\\db_type");
             // The file must already stand in db_type, or nothing would be replaced and no kept
             // path would be formed.
             fake::add_file("F:\\NET\\T\\db_type\\" + name);
         },
         "A file the run would keep has a full path of 289 characters, over the limit of 259: "
         "F:\\NET\\T\\KESTRA.OLD\\YYYYMMDD-HHMMSS-NN\\db_type\\" +
             std::string(238, 'L') + ".DBD\n",
         "a shorter path, or a drive of its own for a deep directory, fits"},
        {"too few free files on the target's drive", [](run_state *) { fake::set_free_files(6); },
         "The drive of the Wendle project directory can take too few new files: the copies make "
         "7, 6 more fit.\n",
         "F:\\NET: remove files from its drive, or choose a target on another drive"},
        {"environment over the limit with PATH, WD and IMP",
         [](run_state *) {
             // 8190 bytes before the tool's own entries, which add 12 + 27 + 28.
             std::string fill = "FILL=" + std::string(8191 - 1 - 31 - 12 - 6, 'x');
             // 30 for COMSPEC, 12 for PATH, 5 + 8141 + 1 for FILL and 1 for the closing zero are
             // 8190 bytes, within the limit for the copies. The 67 that the tool adds for the
             // converter bring it to 8257, 66 over, so the refusal speaks of the converter's
             // environment.
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=C:\\DOS", fill});
         },
         "The converter's environment would be 8257 bytes, 66 over the limit of 8191.\n",
         "remove entries the converter does not need from the environment, or shorten PATH"},
        // "PATH=" and "D:\APP\BIN\;" put 17 characters before the old value.
        {"search path one over the limit of one entry",
         [](run_state *) {
             // 17 + 4079 = 4096 characters, one over what a single entry may hold. The environment
             // as a whole is still far below its 8191 bytes.
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=" + std::string(4079, 'p')});
         },
         "The converter's search path would be 4096 characters, 1 over the limit of 4095 for one "
         "environment entry.\n",
         "shorten PATH"},
        {"search path one over the limit of one entry in the form the converter gets it",
         [](run_state *) {
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=" + std::string(4078, 'p')});
             // The entry formed here is 17 + 4078 = 4095 and would just fit. The one character the
             // host adds in handing it on makes it 4096, so the length has to be measured in the
             // converter's form.
             fake::set_path_growth(1);
         },
         "The converter's search path would be 4096 characters, 1 over the limit of 4095 for one "
         "environment entry.\n",
         "shorten PATH"},
        {"search path at the limit of one entry",
         [](run_state *) {
             // The same 4095 characters without the growth of the row above, and the run passes.
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=" + std::string(4078, 'p')});
         },
         "", ""},
        // Each limit is one the run may reach: a value at it passes.
        {"exactly the free files the copies make", [](run_state *) { fake::set_free_files(7); }, "",
         ""},
        {"a file's full path at what the copy takes",
         [](run_state *) { fake::add_file("D:\\APP\\DB\\" + std::string(238, 'L') + ".DBD"); }, "",
         ""},
        {"the copies' environment at the limit",
         [](run_state *) {
             // 56 characters fewer than in the refused row: 30 + 12 + 3 + 8144 + 1 + 1 = 8191, the
             // limit itself.
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=C:\\DOS",
                            "WD=" + std::string(8200 - 56, 'w')});
         },
         "", ""},
        {"the converter's environment at the limit",
         [](run_state *) {
             // Shortened by the 66 bytes that were over, so that 8124 before the tool's entries
             // and 67 for them make exactly 8191.
             std::string fill = "FILL=" + std::string(8191 - 1 - 31 - 12 - 6 - 66, 'x');
             fake::set_env({"COMSPEC=D:\\APP\\BIN\\kestra-cmd", "PATH=C:\\DOS", fill});
         },
         "", ""},
        // A second run keeps the four files it replaces; each kept file holds
        // its entry, so that each new one takes one of its own, and the kept
        // set's four folders (KESTRA.OLD, the run's, one per database) theirs.
        {"a second run that keeps: each kept file takes a new entry",
         [](run_state *) {
             second_run_layout();
             // Four new files and four folders make 8, one more than is free. The target and its
             // databases exist already and add nothing, unlike a first run, whose 7 are four files
             // and three directories.
             fake::set_free_files(7);
         },
         "The drive of the Wendle project directory can take too few new files: the copies make "
         "8, 7 more fit.\n",
         "F:\\NET\\T: remove files from its drive, or choose a target on another drive"},
        {"the same with exactly the entries it takes",
         [](run_state *) {
             second_run_layout();
             fake::set_free_files(8);
         },
         "", ""},
        {"the same with --no-keep: only the file placed beside the one it replaces",
         [](run_state *s) {
             second_run_layout();
             // One free entry is enough for all four copies: the new file takes it while it stands
             // beside the old one, and the rename over the old file gives it back for the next.
             fake::set_free_files(1);
             s->no_keep = 1;
         },
         "", ""},
        {"a database directory that is a link to the Ostrel project directory",
         [](run_state *) {
             fake::add_dir("F:\\NET\\T\\db_inst");
             // Here it is the source directory that the copies would write into, found again by
             // what the path reaches and not by its text.
             fake::link_dir("F:\\NET\\T\\db_inst", "E:\\SRC");
         },
         "The Wendle DB directory F:\\NET\\T\\db_inst is the Ostrel project directory: E:\\SRC\n",
         "F:\\NET\\T\\db_inst reaches it through a link; choose another Wendle project directory, "
         "or remove the link"},
        // Where the kept files' folder would be made, a file stands: a run
        // that keeps is refused, one that keeps nothing goes on.
        {"a file where the folder of kept files goes",
         [](run_state *) {
             second_run_layout();
             // The layout above gives the run files to keep, so it does need the folder whose name
             // this file takes.
             fake::add_file("F:\\NET\\T\\KESTRA.OLD");
         },
         "The folder of the files that runs keep is a file, not a directory: "
         "F:\\NET\\T\\KESTRA.OLD\n",
         "F:\\NET\\T\\KESTRA.OLD: it is a file; move it away or choose another directory"},
        {"the same with --no-keep",
         [](run_state *s) {
             second_run_layout();
             fake::add_file("F:\\NET\\T\\KESTRA.OLD");
             // With nothing kept the folder is not needed, and a file of that name is no obstacle.
             s->no_keep = 1;
         },
         "", ""},
    };
    // The EXPECT checks let the loop go on after a failure, so one run shows every row that is
    // wrong.
    for (const CheckCase &c : cases) {
        // Adds the row's name to any failure below; the line number alone would be the same for
        // all rows.
        SCOPED_TRACE(c.name);
        // The order of these steps matters: base world, the row's change, the plan, then the
        // check. A plan formed before the change would describe the wrong world, and check_run()
        // judges what the plan holds.
        arrange_passing();
        c.arrange(&state);
        plan_run(&state);
        unsigned char refused = check_run(&state);
        EXPECT_EQ(refused, c.printed.empty() ? 0 : 1);
        // The value returned and the record must agree, since the later stages look at `failed`
        // and not at what the check returned.
        EXPECT_EQ(state.failed, refused);
        EXPECT_EQ(fake::output(), c.printed);
        // A refusal gives exactly one line from report_reason(); a run that passes must leave
        // standard error empty.
        EXPECT_EQ(fake::errors(), c.reason.empty() ? "" : "kestra: " + c.reason + "\n");
        // Asked of rows that pass as well as of those refused. It covers plan_run() too, which has
        // run by then and may change nothing either.
        for (const char *service : kChangingServices)
            EXPECT_TRUE(fake::calls_of(service).empty()) << service << " was called";
    }
}

// What the stages run after a check that passed: the copies and the two
// converter runs, each a text within the host's limit, the duplicate of
// WDN.DBD among them at exactly the limit, nothing formed anew.
TEST_F(Check, StagesRunTheTextsTheCheckApproved) {
    arrange_passing();
    // The target of 38 characters from the table, at which the duplicate has exactly 123. One
    // character more and the check below would refuse the run.
    const std::string target = "F:\\NET\\" + std::string(31, 'T');
    set_target(target);
    plan_run(&state);
    // An ASSERT, because the stages skip their work once `failed` is set and everything after this
    // would fail for that reason alone.
    ASSERT_EQ(check_run(&state), 0);
    // The fake's copies bring no file: what each would bring is put in
    // place beforehand.
    fake::add_dir(target);
    // Done after plan_run(), so the plan saw no file at these names. Had it seen them,
    // holds_its_files() would find the same file as before the copy and report that the copy left
    // it as it was.
    for (const char *db : {"\\db_type", "\\db_inst"}) {
        fake::add_dir(target + db);
        fake::add_file(target + db + "\\WDN.DBD");
        fake::add_file(target + db + "\\NUVDB.DBD");
    }
    // Success for as many commands as a run can have: COPY_COUNT copies and CONVERTER_RUNS
    // converter runs, 10 + 2. Copies whose guard matches nothing do not run, so fewer may be used.
    fake::push_command_results(0, 12);
    // The order of a real run: the databases are filled before the converter works on them, and
    // the environment is set before the converter starts. The checks on the last two commands rest
    // on this order.
    seed_databases(&state);
    prepare_environment(&state);
    run_converter(&state, DB_TYPE);
    run_converter(&state, DB_INST);
    std::vector<std::string> commands = fake::commands();
    // Has to be an ASSERT: the lines below read the last two elements, which must exist.
    ASSERT_GE(commands.size(), 4u);
    for (const std::string &text : commands)
        EXPECT_LE(text.size(), host_max_command()) << text; // its line feed counts
    // Written out here and not taken from state.copies, so that the text which was run is compared
    // with something the plan did not form.
    const std::string duplicate =
        "copy " + target + "\\db_type\\WDN.DBD " + target + "\\db_type\\NUVDB.DBD > nul\n";
    EXPECT_EQ(duplicate.size(), host_max_command());
    // Looks for the duplicate anywhere in the list, as its place among the copies is not what is
    // tested.
    EXPECT_NE(std::find(commands.begin(), commands.end(), duplicate), commands.end());
    // The type database comes first with -p and the instance database last with -l, each run
    // naming its own directory.
    EXPECT_EQ(commands[commands.size() - 2],
              "D:\\APP\\BIN\\TARVO -p E:\\SRC 300 " + target + "\\db_type\n");
    EXPECT_EQ(commands.back(), "D:\\APP\\BIN\\TARVO -l E:\\SRC 300 " + target + "\\db_inst\n");
}

// A failure from an earlier step is passed on as it is: check_run() returns 1 without asking the
// host anything, so the user is not given a second reason.
TEST_F(Check, AFailedRunOnArrivalIsNotLookedAt) {
    arrange_passing();
    state.failed = 1;
    EXPECT_EQ(check_run(&state), 1);
    // plan_run() is left out of this test on purpose of this line: its questions to the host would
    // be recorded and the list would not be empty.
    EXPECT_TRUE(fake::calls().empty());
}

} // namespace
