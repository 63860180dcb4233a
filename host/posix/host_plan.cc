// The plan of a run's copies on the POSIX host: kestra-cmd's own copy rule
// (copy_rule.h), followed on a view of the file system in which the files
// that the earlier copies of the list write already stand.
//
// The plan is held compactly (plan_store.h), so that a run of many
// thousand files stays small: each source directory is listed once for
// each pattern, in one pass over the open directory, its names in one pool
// with what the plan needs of each file behind its name; a planned file is
// an offset into that pool and one byte of what stands where it lands,
// with the low half of the inode of a file that stands there, and the few
// files that have more (a name of their own there, a file they replace,
// the old file's sizes, an identity of another device) keep it in short
// tables beside.
#include "host.h"

#include "copy_rule.h"
#include "plan_store.h"
#include "posix_host.h"
#include "reason.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using plan_store::add_written;
using plan_store::Bits;
using plan_store::facts_at;
using plan_store::IdTable;
using plan_store::kThere;
using plan_store::kUnreadable;
using plan_store::Listing;
using plan_store::NameSlots;
using plan_store::Numbers;
using plan_store::SizeTable;
using plan_store::sort_offsets;
using plan_store::SourceFacts;
using plan_store::sparse_find;
using plan_store::take_back_offsets;

// Whether the entry may not be changed or removed.
bool is_immutable(const std::string &host_path, bool dir) {
    return posix_host::change_marks(AT_FDCWD, host_path.c_str(), dir) != 0;
}

// Whether the copy cannot make a new entry in the directory: one this
// process may not write, or one that may not be changed.
bool dir_locked(const std::string &host_dir) {
    return faccessat(AT_FDCWD, host_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
           is_immutable(host_dir, true);
}

const unsigned kStatxWanted =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_BLOCKS;

// One look at an entry: statx, or where the kernel has none, fstatat with
// no attributes reported.  Returns 0, or -1 with errno.
int look_at(int dir_fd, const char *name, int flags, struct statx *stx) {
    static bool no_statx = false;
    if (!no_statx) {
        if (statx(dir_fd, name, flags, kStatxWanted, stx) == 0)
            return 0;
        if (errno != ENOSYS)
            return -1;
        no_statx = true;
    }
    struct stat st;
    if (fstatat(dir_fd, name, &st, flags) != 0)
        return -1;
    *stx = {};
    stx->stx_dev_major = major(st.st_dev);
    stx->stx_dev_minor = minor(st.st_dev);
    stx->stx_mode = (unsigned short)st.st_mode;
    stx->stx_uid = st.st_uid;
    stx->stx_nlink = (unsigned)st.st_nlink;
    stx->stx_ino = st.st_ino;
    stx->stx_size = (unsigned long long)st.st_size;
    stx->stx_blocks = (unsigned long long)st.st_blocks;
    return 0;
}

// ---- Sources ----------------------------------------------------------------

// Adds a file to a listing: its name, and what a look at it gave.
void add_looked_at(Listing *listing, const char *name, const struct statx *st, bool there,
                   bool readable) {
    if (!there) {
        plan_store::add_looked_at(listing, name, false, readable, 0, 0, 0);
        return;
    }
    plan_store::add_looked_at(listing, name, true, readable, st->stx_size, st->stx_blocks * 512ULL,
                              st->stx_ino);
}

// Looks at a source file relative to its open directory, links followed,
// as the copy opens it.
void look_at_source(Listing *listing, int dir_fd, const char *name) {
    struct statx st;
    bool there = look_at(dir_fd, name, 0, &st) == 0;
    bool readable = there && faccessat(dir_fd, name, R_OK, AT_EACCESS) == 0;
    add_looked_at(listing, name, &st, there, readable);
}

// ---- The plan -----------------------------------------------------------------

// A directory the plan writes into or reads from.
struct PlannedDir {
    std::string host_path;
    bool made = false; // the run makes it: nothing stands there now
    int fd = -1;       // open for the looks at its entries; -1 until asked
    bool fd_tried = false;
    int locked = -1;              // whether it takes no new entry; -1 until asked
    std::vector<unsigned> copies; // the earlier copies that write into it, in order
    size_t written = 0;           // how many planned files they write there
    // Those planned files by the hash of their names without regard to
    // case, made at the first look-up after a copy into it: a copy's own
    // files never land on each other.
    NameSlots slots;
};

// One copy as the plan holds it, beside what host_planned_copy says.
struct CopyForm {
    const Listing *listing = nullptr; // where its files' sources are
    std::string source_prefix;        // the DOS texts that its files' names follow
    std::string dest_prefix;
    PlannedDir *dest = nullptr;
    std::string source_host_dir;
};

// The plan as the host holds it.
struct Plan {
    std::vector<host_planned_copy> copies;
    std::vector<CopyForm> forms;
    std::deque<std::string> failures;            // what the copies' failure texts point to
    std::deque<Listing> listings;                // never moved: copies point into them
    std::map<std::string, Listing *> listing_of; // by directory and pattern
    std::map<std::string, PlannedDir> dirs;      // by host path
    // Per planned file: its source's record in its copy's listing, and
    // HOST_STANDS_ in the top two bits over the HOST_REFUSED_ bits.
    Numbers source;
    plan_store::Region state;
    // Of the few files that have them, by planned file, in order.
    std::vector<std::pair<unsigned, unsigned>> renamed;  // its name there, in names
    std::vector<std::pair<unsigned, unsigned>> replaces; // the earlier planned file
    std::vector<std::pair<unsigned, unsigned>> shared;   // the links of a file there with others
    SizeTable old_sizes;                                 // of the file there
    // A bit per planned file: the file there has the sizes of the one
    // that replaces it, as a second run's files mostly do, and so needs
    // no entry of its own above.
    Bits same_sizes;
    std::string names;
    // What stands where a planned file lands, as host_file_id.
    IdTable ids;
    // What a copy left at each planned file's name that a later copy
    // writes again, as the run found it afterwards; by planned file.
    std::vector<std::pair<unsigned, host_file_id>> left;
    // The run's copies, whose sources the listings are read for.
    const host_copy_order *orders = nullptr;
    size_t order_count = 0;
    // Whether the copy being planned has many files, whose look-ups in a
    // directory that earlier copies wrote into go by a table of its files;
    // the few look-ups of a small copy read them through.
    bool many = false;

    ~Plan() {
        for (auto &d : dirs)
            if (d.second.fd >= 0)
                close(d.second.fd);
    }
};

// The copy that planned file k belongs to.
size_t copy_of(const Plan &plan, size_t k) {
    size_t lo = 0, hi = plan.copies.size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (plan.copies[mid].first <= k)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

const char *source_record(const Plan &plan, size_t k) {
    return plan.forms[copy_of(plan, k)].listing->pool.data() + plan.source[k];
}

// The name planned file k gets in its directory.
const char *target_name(const Plan &plan, size_t k) {
    const std::pair<unsigned, unsigned> *own = sparse_find(plan.renamed, unsigned(k));
    return own != nullptr ? plan.names.c_str() + own->second : source_record(plan, k);
}

// The sizes of the file that planned file k writes: its source's.
void sizes_of(const Plan &plan, size_t k, unsigned long long *size, unsigned long long *blocks) {
    SourceFacts facts = facts_at(source_record(plan, k));
    while (facts.written >= 0)
        facts = facts_at(source_record(plan, size_t(facts.written)));
    *size = facts.size;
    *blocks = facts.blocks;
}

void add_old_sizes(Plan *plan, unsigned k, unsigned long long size, unsigned long long blocks) {
    unsigned long long new_size, new_blocks;
    sizes_of(*plan, k, &new_size, &new_blocks);
    if (size == new_size && blocks == new_blocks)
        plan->same_sizes.set(k);
    else
        plan->old_sizes.add(k, size, blocks);
}

// The sizes of the file that stands where planned file k lands, as the
// plan found it there, given the sizes of the file k writes (sizes_of);
// false when it found none.
bool old_sizes_of(const Plan &plan, unsigned k, unsigned long long new_size,
                  unsigned long long new_blocks, unsigned long long *size,
                  unsigned long long *blocks) {
    if (plan.same_sizes.test(k)) {
        *size = new_size;
        *blocks = new_blocks;
        return true;
    }
    return plan.old_sizes.find(k, size, blocks);
}

// Holds the identity of what stands where planned file k lands, asked of
// each planned file in order.
void add_id(Plan *plan, unsigned k, const struct statx &st) {
    plan->ids.add(k, makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino);
}

// ---- Which planned files a directory holds -----------------------------------

template <typename Each> void each_written(const Plan &plan, const PlannedDir &dir, Each each) {
    for (unsigned c : dir.copies) {
        size_t first = plan.copies[c].first;
        for (size_t k = first; k < first + plan.copies[c].count; ++k)
            each(k);
    }
}

// Makes the table of a directory's planned files, with room for a few more.
void make_slots(const Plan &plan, PlannedDir *dir) {
    dir->slots.make(dir->written);
    each_written(plan, *dir, [&](size_t k) { dir->slots.put(k, target_name(plan, k)); });
}

// Counts a copy's files in its directory, once they are all planned: they
// go into its table where it has room, else the table is made anew at the
// next look-up.
void add_written(const Plan &plan, PlannedDir *dir, unsigned copy, size_t first, size_t count) {
    dir->copies.push_back(copy);
    dir->written += count;
    if (dir->slots.empty())
        return;
    if (!dir->slots.holds(dir->written)) {
        dir->slots.clear();
        return;
    }
    for (size_t k = first; k < first + count; ++k)
        dir->slots.put(k, target_name(plan, k));
}

// Hands each planned file of the directory whose name may match name
// without regard to case (and maybe others, which each passes over).
template <typename Each>
void each_candidate(const Plan &plan, PlannedDir *dir, const char *name, Each each) {
    if (dir->written == 0)
        return;
    if (dir->slots.empty() && !plan.many) {
        each_written(plan, *dir, each);
        return;
    }
    if (dir->slots.empty())
        make_slots(plan, dir);
    dir->slots.each_at(name, each);
}

// The last planned file written as name in the directory, or -1.
long written_as(const Plan &plan, PlannedDir *dir, const char *name) {
    long found = -1;
    if (dir == nullptr)
        return -1;
    each_candidate(plan, dir, name, [&](size_t k) {
        if (long(k) > found && strcmp(target_name(plan, k), name) == 0)
            found = long(k);
    });
    return found;
}

// Of the names the plan writes in the directory, the one that stands for
// a component as to_host takes it: the exact name, else the first in byte
// order that is the same without regard to case; empty when none is.
std::string written_choice(const Plan &plan, PlannedDir *dir, const std::string &component) {
    std::string chosen;
    bool exact = false;
    each_candidate(plan, dir, component.c_str(), [&](size_t k) {
        const char *name = target_name(plan, k);
        if (exact || !dos::same_name_nocase(name, component.c_str()))
            return;
        exact = component == name;
        if (exact || chosen.empty() || strcmp(name, chosen.c_str()) < 0)
            chosen = name;
    });
    return chosen;
}

std::string last_of(const std::string &host_path) {
    return host_path.substr(host_path.find_last_of('/') + 1);
}

// The file system with the plan's files in it so far.
class PlanView : public dos::FileView {
  public:
    explicit PlanView(Plan *plan) : plan_(plan) {}

    PlannedDir *dir(const std::string &host_dir) const {
        auto it = plan_->dirs.find(host_dir);
        return it == plan_->dirs.end() ? nullptr : &it->second;
    }

    PlannedDir *dir_to_write(const std::string &host_dir) const {
        PlannedDir *d = &plan_->dirs[host_dir];
        d->host_path = host_dir;
        return d;
    }

    // The planned file written at a host path, or -1.
    long written_at(const std::string &host_path) const {
        return written_as(*plan_, dir(dos::dir_name(host_path)), last_of(host_path).c_str());
    }

    // The directory's matching files as they stand now, listed once.  The
    // same reading of the directory lists the files of the other patterns
    // that the run's copies take from it, as the *.DBD and *.IMP copies
    // from one data directory, so that a big directory is read once.
    Listing *listing(int *err, const dos::DriveMap &map, const std::string &dos_dir,
                     const std::string &host_dir, const std::string &last) const {
        auto known = plan_->listing_of.find(host_dir + '\n' + last);
        if (known != plan_->listing_of.end()) {
            take_back_offsets(known->second);
            return known->second;
        }
        std::vector<std::string> lasts(1, last);
        for (size_t i = 0; i < plan_->order_count; ++i) {
            std::string source = plan_->orders[i].source, other_dir, other_last, other_host;
            if (!dos::has_wildcard(source))
                continue;
            dos::split_pattern(source, &other_dir, &other_last);
            if (std::find(lasts.begin(), lasts.end(), other_last) == lasts.end() &&
                plan_->listing_of.count(host_dir + '\n' + other_last) == 0 &&
                to_host(map, other_dir, &other_host) && other_host == host_dir)
                lasts.push_back(other_last);
        }
        std::vector<Listing *> made;
        for (size_t i = 0; i < lasts.size(); ++i) {
            plan_->listings.emplace_back();
            made.push_back(&plan_->listings.back());
        }
        std::string real_dir;
        if (!dos::scan_names(map, dos_dir, lasts, &real_dir,
                             [&](int fd, const char *name, size_t which) {
                                 look_at_source(made[which], fd, name);
                             })) {
            *err = errno;
            for (size_t i = 0; i < made.size(); ++i)
                plan_->listings.pop_back();
            return nullptr;
        }
        for (size_t i = 0; i < made.size(); ++i) {
            sort_offsets(made[i]);
            plan_->listing_of[host_dir + '\n' + lasts[i]] = made[i];
        }
        return made[0];
    }

    bool find_names(const dos::DriveMap &map, const std::string &pattern, std::string *host_dir,
                    dos::NameList *names) const override {
        std::string dos_dir, last;
        dos::split_pattern(pattern, &dos_dir, &last);
        if (!to_host(map, dos_dir, host_dir))
            return false;
        PlannedDir *d = dir(*host_dir);
        names->clear();
        Listing *real = nullptr;
        if (d == nullptr || !d->made) {
            int err = 0;
            real = listing(&err, map, dos_dir, *host_dir, last);
            if (real == nullptr) {
                errno = err;
                return false;
            }
        }
        if (real != nullptr && (d == nullptr || d->written == 0)) {
            names->base = real->pool.data();
            names->at.assign(real->at.begin(), real->at.begin() + real->at.size());
            real->at.release();
            return true;
        }
        // The names there now and those the earlier copies bring, each once.
        for (size_t i = 0; real != nullptr && i < real->at.size(); ++i) {
            const char *name = real->pool.data() + real->at[i];
            names->add(name, strlen(name));
        }
        size_t there = names->size();
        each_written(*plan_, *d, [&](size_t k) {
            const char *name = target_name(*plan_, k);
            if (!dos::wild_match(last.c_str(), name))
                return;
            for (size_t i = 0; i < names->size(); ++i)
                if (strcmp((*names)[i], name) == 0)
                    return;
            names->add(name, strlen(name));
        });
        if (names->size() > there)
            dos::sort_names(names);
        return true;
    }

    bool to_host(const dos::DriveMap &map, const std::string &dos_path,
                 std::string *host_path) const override {
        if (!dos::to_host(map, dos_path, host_path))
            return false;
        PlannedDir *d = dir(dos::dir_name(*host_path));
        if (d == nullptr || d->written == 0)
            return true;
        dos::DirNames names;
        read_dir_names(dos::dir_name(*host_path), &names);
        std::string found = dos::find_name(names, last_of(*host_path));
        if (!found.empty())
            *host_path = dos::join_host_name(dos::dir_name(*host_path), found);
        return true;
    }

    dos::Entry entry(const std::string &host_path) const override {
        const PlannedDir *d = dir(host_path);
        if (d != nullptr && d->made)
            return dos::Entry::dir;
        if (written_at(host_path) >= 0)
            return dos::Entry::normal_file;
        return dos::real_files().entry(host_path);
    }

    bool read_dir_names(const std::string &host_dir, dos::DirNames *names) const override {
        // Held open by the plan, so that a small copy into a big directory
        // looks its names up one by one and never reads it whole.
        PlannedDir *d = dir_to_write(host_dir);
        *names = dos::DirNames();
        if (d->made) {
            names->read = true; // nothing stands there now
        } else {
            int fd = dir_fd(d);
            if (fd >= 0)
                dos::read_dir_names(fd, names);
            else if (!dos::read_dir_names(host_dir, names))
                return false;
        }
        if (d->written > 0) {
            Plan *plan = plan_;
            names->more = [plan, d](const std::string &component) {
                return written_choice(*plan, d, component);
            };
        }
        return true;
    }

    // The directory, open for the looks at its entries, or -1.
    static int dir_fd(PlannedDir *d) {
        if (!d->fd_tried) {
            d->fd_tried = true;
            d->fd = open(d->host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        return d->fd;
    }

  private:
    Plan *plan_;
};

// The DOS directory part of a path, with its separator or drive.
std::string dos_dir_of(const std::string &dos_path) {
    size_t cut = dos_path.find_last_of("\\/");
    if (cut == std::string::npos && dos_path.size() >= 2 && dos_path[1] == ':')
        cut = 1;
    return cut == std::string::npos ? "" : dos_path.substr(0, cut + 1);
}

// What a DOS directory's names follow: the directory and a separator,
// unless it ends in one or in its drive.
std::string dos_prefix(const std::string &dir) {
    if (dir.empty())
        return dir;
    char last = dir.back();
    return dir + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
}

// Whether the file that stands at name in the open directory, as statx
// saw it, is read-only: one without any write bit, which binds even the
// superuser, or one this process may not write (asked of the system only
// for a file of another owner; an immutable file counts as well, as the
// system's access test says, an append-only one not).  The copy rule's
// is_read_only_at, from one look.
bool read_only_seen(int dir_fd, const char *name, const struct statx &st, int marks) {
    if ((st.stx_mode & 0222) == 0 || (marks & FS_IMMUTABLE_FL) != 0)
        return true;
    static const uid_t me = geteuid();
    if (me == 0 || st.stx_uid == me)
        return me != 0 && (st.stx_mode & 0200) == 0;
    return faccessat(dir_fd, name, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// The file's marks (FS_IMMUTABLE_FL, FS_APPEND_FL): from the look where
// the file system reports both, else from its flags.
int marks_seen(int dir_fd, const char *name, const struct statx &st) {
    const unsigned long long both = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((st.stx_attributes_mask & both) != both)
        return posix_host::change_marks(dir_fd, name, false);
    return ((st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 ? FS_IMMUTABLE_FL : 0) |
           ((st.stx_attributes & STATX_ATTR_APPEND) != 0 ? FS_APPEND_FL : 0);
}

// Fills what stands at the target now: nothing, a file of an earlier copy
// of the plan, or what the file system holds, with why it cannot be
// replaced.
void look_at_target(Plan *plan, PlannedDir *dir, const char *name, const SourceFacts &source,
                    const std::string &source_dir, const char *source_name, unsigned char *stands,
                    unsigned char *refused, size_t k) {
    long earlier = written_as(*plan, dir, name);
    if (earlier >= 0) {
        *stands = HOST_STANDS_FILE;
        plan->replaces.emplace_back(unsigned(k), unsigned(earlier));
        return;
    }
    if (dir->made)
        return;
    if (dir->locked < 0)
        dir->locked = dir_locked(dir->host_path);
    if (dir->locked)
        *refused |= HOST_REFUSED_DIR_LOCKED;
    int fd = PlanView::dir_fd(dir);
    std::string path = fd >= 0 ? std::string() : dos::join_host_name(dir->host_path, name);
    const char *at = fd >= 0 ? name : path.c_str();
    int base = fd >= 0 ? fd : AT_FDCWD;
    struct statx st;
    if (look_at(base, at, AT_SYMLINK_NOFOLLOW, &st) != 0)
        return;
    if (S_ISLNK(st.stx_mode)) {
        *stands = HOST_STANDS_FILE; // the copy replaces the link
        add_id(plan, unsigned(k), st);
        return;
    }
    if (S_ISDIR(st.stx_mode)) {
        *stands = HOST_STANDS_DIR;
        *refused |= HOST_REFUSED_NOT_FILE;
        return;
    }
    bool regular = S_ISREG(st.stx_mode);
    *stands = regular ? HOST_STANDS_FILE : HOST_STANDS_OTHER;
    add_old_sizes(plan, unsigned(k), st.stx_size, st.stx_blocks * 512ULL);
    add_id(plan, unsigned(k), st);
    if (regular && st.stx_nlink > 1)
        plan->shared.emplace_back(unsigned(k), unsigned(st.stx_nlink));
    if ((source.flags & kThere) && unsigned(st.stx_ino) == source.ino) {
        struct stat src, dst;
        std::string source_path = dos::join_host_name(source_dir, source_name);
        if (stat(source_path.c_str(), &src) == 0 &&
            fstatat(base, at, &dst, AT_SYMLINK_NOFOLLOW) == 0 && src.st_dev == dst.st_dev &&
            src.st_ino == dst.st_ino)
            *refused |= HOST_REFUSED_SOURCE;
    }
    if (!regular)
        return;
    int marks = marks_seen(base, at, st);
    if (read_only_seen(base, at, st, marks))
        *refused |= HOST_REFUSED_READ_ONLY;
    if (marks != 0)
        *refused |= HOST_REFUSED_IMMUTABLE;
}

// The DOS directory the source's files are named in: the source itself
// when it names a directory, else its directory part.
std::string source_dos_dir(const dos::DriveMap &map, const PlanView &view,
                           const std::string &source) {
    std::string host_path;
    if (!dos::has_wildcard(source) && view.to_host(map, source, &host_path) &&
        view.entry(host_path) == dos::Entry::dir)
        return dos_prefix(source);
    return dos_dir_of(source);
}

// The listing a copy's sources are in: the plan's own listing when the
// rule took its names from one, else one made for them, each file asked
// at the plan (an earlier copy's) or on the file system.
const Listing *sources_listing(Plan *plan, const PlanView &view, const dos::CopySources &files) {
    if (files.names.base != nullptr)
        for (const Listing &l : plan->listings)
            if (files.names.base == l.pool.data())
                return &l;
    plan->listings.emplace_back();
    Listing *listing = &plan->listings.back();
    PlannedDir *dir = view.dir(files.host_dir);
    for (size_t i = 0; i < files.names.size(); ++i) {
        const char *name = files.names[i];
        long from = written_as(*plan, dir, name);
        if (from >= 0) {
            add_written(listing, name, unsigned(from));
            continue;
        }
        std::string path = dos::join_host_name(files.host_dir, name);
        struct statx st;
        bool there = look_at(AT_FDCWD, path.c_str(), 0, &st) == 0;
        bool readable = there && faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
        add_looked_at(listing, name, &st, there, readable);
    }
    return listing;
}

// Whether a planned file's source cannot be read: its own, or that of
// the planned file it copies.
bool unreadable(const Plan &plan, SourceFacts facts) {
    while (facts.written >= 0)
        facts = facts_at(source_record(plan, size_t(facts.written)));
    return (facts.flags & kUnreadable) != 0;
}

void check_length(const std::string &prefix, const char *name) {
    if (prefix.size() + strlen(name) >= HOST_PLAN_PATH_SIZE)
        throw std::length_error("path");
}

void plan_copy(Plan *plan, PlanView *view, const dos::DriveMap &map, const host_copy_order &order) {
    host_planned_copy copy = {};
    copy.first = plan->source.size();
    CopyForm form;
    dos::CopySources files;
    dos::CopyPlacement placement;
    std::string message;
    size_t index = plan->copies.size();
    plan->many = false;
    if (dos::pick_sources(map, *view, order.source, &files, &message)) {
        copy.runs = 1;
        plan->many = files.names.size() >= 256;
        form.source_prefix = dos_prefix(source_dos_dir(map, *view, order.source));
        bool placed = dos::place_files(map, *view, order.dest, files, &placement, &message);
        // The destination's names have given the targets theirs: they go
        // before the plan of the copy's files grows.
        placement.names = dos::DirNames();
        copy.into_dir = placement.is_dir;
        if (!placed) {
            plan->failures.push_back(message);
            copy.failure = plan->failures.back().c_str();
        } else {
            // Into a directory the names follow it; into one file or by a
            // template, they take the place of the last component.
            form.dest_prefix = placement.is_dir && placement.name_template.empty()
                                   ? dos_prefix(placement.dos_path)
                                   : dos_dir_of(placement.dos_path);
            form.listing = sources_listing(plan, *view, files);
            form.source_host_dir = files.host_dir;
            form.dest = view->dir_to_write(dos::dir_name(dos::target_path(placement, 0)));
        }
    }
    plan->copies.push_back(copy);
    plan->forms.push_back(form);
    if (form.listing == nullptr)
        return;
    PlannedDir *dest = form.dest;
    size_t count = files.names.size();
    const char *pool = form.listing->pool.data();
    // The rule's names are the listing's own, or in the order it was made.
    const unsigned *records =
        files.names.base == pool ? files.names.at.data() : form.listing->at.begin();
    for (size_t i = 0; i < count; ++i) {
        size_t k = plan->source.size();
        if (k >= 0xffffffffULL)
            throw std::bad_alloc();
        unsigned record = records[i];
        const char *name = files.names[i];
        const char *target = placement.targets[i];
        check_length(form.source_prefix, name);
        check_length(form.dest_prefix, target);
        if (strcmp(target, name) != 0) {
            plan->renamed.emplace_back(unsigned(k), unsigned(plan->names.size()));
            plan->names.append(target, strlen(target) + 1);
        }
        SourceFacts facts = facts_at(pool + record);
        unsigned char stands = HOST_STANDS_NOTHING, refused = 0;
        if (unreadable(*plan, facts))
            refused |= HOST_REFUSED_UNREADABLE;
        plan->source.push_back(record);
        plan->same_sizes.grow_to(k + 1);
        look_at_target(plan, dest, target, facts, form.source_host_dir, name, &stands, &refused, k);
        unsigned char state = (unsigned char)(stands << 6 | refused);
        plan->state.append(&state, 1);
        plan->copies[index].count = k + 1 - copy.first;
    }
    add_written(*plan, dest, unsigned(index), copy.first, count);
}

} // namespace

int host_plan_copies(const host_copy_order *orders, size_t count, const char *const *made,
                     size_t made_count, host_plan *plan) {
    *plan = host_plan{};
    // The plan's big passing tables (a copy's names, its sets of names)
    // each get pages of their own, which go back to the system when they
    // are freed, rather than stay in the heap for the rest of the run.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    Plan *own = nullptr;
    try {
        own = new Plan;
        const dos::DriveMap &map = posix_host::table_drive_map();
        for (size_t i = 0; i < made_count; ++i) {
            std::string host_path;
            if (!dos::to_host(map, made[i], &host_path))
                continue; // the check says why such a directory cannot be made
            struct stat st;
            if (stat(host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                own->dirs[host_path].made = true;
                own->dirs[host_path].host_path = host_path;
            }
        }
        own->orders = orders;
        own->order_count = count;
        PlanView view(own);
        for (size_t i = 0; i < count; ++i)
            plan_copy(own, &view, map, orders[i]);
    } catch (const std::bad_alloc &) {
        delete own;
        set_reason(strerror(ENOMEM));
        return -1;
    } catch (const std::length_error &) {
        delete own;
        set_reason(strerror(ENAMETOOLONG));
        return -1;
    }
    // The looks are done: no directory stays open while the run goes on.
    for (auto &d : own->dirs) {
        if (d.second.fd >= 0)
            close(d.second.fd);
        d.second.fd = -1;
        d.second.slots.clear();
    }
    for (Listing &l : own->listings)
        l.at.release();
    try {
        for (const auto &r : own->replaces)
            own->left.emplace_back(r.second, host_file_id{});
    } catch (const std::bad_alloc &) {
        delete own;
        set_reason(strerror(ENOMEM));
        return -1;
    }
    std::sort(own->left.begin(), own->left.end(),
              [](const std::pair<unsigned, host_file_id> &a,
                 const std::pair<unsigned, host_file_id> &b) { return a.first < b.first; });
    own->left.erase(
        std::unique(own->left.begin(), own->left.end(),
                    [](const std::pair<unsigned, host_file_id> &a,
                       const std::pair<unsigned, host_file_id> &b) { return a.first == b.first; }),
        own->left.end());
    plan->own = own;
    plan->copy_count = own->copies.size();
    plan->copies = own->copies.data();
    plan->file_count = own->source.size();
    return 0;
}

int host_plan_extra(const host_plan *plan, size_t copy, char *path, size_t size) {
    (void)plan, (void)copy, (void)path, (void)size; // kestra-cmd's copy takes what the plan names
    return 0;
}

int host_plan_file(const host_plan *plan, size_t k, host_planned_file *file) {
    file->source[0] = file->dest[0] = '\0';
    file->stands = HOST_STANDS_NOTHING;
    file->refused = 0;
    file->replaces = -1;
    file->size = file->blocks = file->old_size = file->old_blocks = 0;
    file->was = host_file_id{};
    file->old_shared = 0;
    const Plan *own = static_cast<const Plan *>(plan->own);
    if (own == nullptr || k >= own->source.size())
        return -1;
    const CopyForm &form = own->forms[copy_of(*own, k)];
    const char *name = form.listing->pool.data() + own->source[k];
    const char *target = target_name(*own, k);
    size_t len = form.source_prefix.size(), name_len = strlen(name);
    memcpy(file->source, form.source_prefix.c_str(), len);
    memcpy(file->source + len, name, name_len + 1);
    len = form.dest_prefix.size();
    memcpy(file->dest, form.dest_prefix.c_str(), len);
    memcpy(file->dest + len, target, strlen(target) + 1);
    unsigned char state = (unsigned char)own->state.data()[k];
    file->stands = (unsigned char)(state >> 6);
    file->refused = (unsigned char)(state & 0x3f);
    sizes_of(*own, k, &file->size, &file->blocks);
    const std::pair<unsigned, unsigned> *earlier = sparse_find(own->replaces, unsigned(k));
    if (earlier != nullptr) {
        file->replaces = long(earlier->second);
        sizes_of(*own, earlier->second, &file->old_size, &file->old_blocks);
        const std::pair<unsigned, host_file_id> *left = sparse_find(own->left, earlier->second);
        if (left != nullptr)
            file->was = left->second;
    } else {
        old_sizes_of(*own, unsigned(k), file->size, file->blocks, &file->old_size,
                     &file->old_blocks);
        file->was = own->ids.find(unsigned(k));
        file->old_shared = sparse_find(own->shared, unsigned(k)) != nullptr;
    }
    return 0;
}

void host_plan_note_file(host_plan *plan, size_t k, const char *dir, const char *name) {
    Plan *own = static_cast<Plan *>(plan->own);
    if (own == nullptr || k >= own->source.size())
        return;
    auto it = std::lower_bound(
        own->left.begin(), own->left.end(), unsigned(k),
        [](const std::pair<unsigned, host_file_id> &e, unsigned key) { return e.first < key; });
    if (it != own->left.end() && it->first == unsigned(k) &&
        !host_file_id_in(dir, name, &it->second))
        it->second = host_file_id{};
}

void host_plan_free(host_plan *plan) {
    delete static_cast<Plan *>(plan->own);
    *plan = host_plan{};
}
