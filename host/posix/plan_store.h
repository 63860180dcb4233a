// The compact storage of the POSIX host's plan (host_plan.cc), so that a
// run of many thousand files stays small:
//
//   Region      a buffer that grows in place of its own pages
//   Numbers     32-bit numbers in a Region
//   Listing     a directory's files as records in one pool: each its name
//               and zero, a byte of flags, then its size and room in
//               groups of seven bits (a byte or two for a small file) and
//               the low half of its inode number in four bytes; a file
//               that an earlier copy of the plan writes holds the index of
//               that planned file instead
//   SizeTable   the sizes of the few files that have them, by number
//   IdTable     file identities by number: the low half of the inode where
//               the device and high half are those of the first, the few
//               others in full beside
//   Bits        one bit a number
//   NameSlots   indices by the hash of their names without regard to case
//
// Numbers that index these are the plan's planned files, from 0.  Each
// call that grows storage throws std::bad_alloc when memory runs out.
#ifndef KESTRA_PLAN_STORE_H
#define KESTRA_PLAN_STORE_H

#include "host.h"

#include <stddef.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace plan_store {

// A buffer that grows in place of its own pages: the system moves its
// pages when it must, so that the old and the new never stand side by
// side, and a big listing costs its size once, not twice while it grows.
class Region {
  public:
    Region() = default;
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    ~Region();

    char *data() { return data_; }
    const char *data() const { return data_; }
    size_t size() const { return size_; }

    void append(const void *bytes, size_t n);

    // Gives back every page.
    void release();

  private:
    void grow(size_t need);

    char *data_ = nullptr;
    size_t size_ = 0, cap_ = 0;
};

// An array of 32-bit numbers in a Region.
class Numbers {
  public:
    void push_back(unsigned v) { region_.append(&v, sizeof v); }
    size_t size() const { return region_.size() / sizeof(unsigned); }
    unsigned operator[](size_t i) const;
    void set(size_t i, unsigned v);
    const unsigned *begin() const { return reinterpret_cast<const unsigned *>(region_.data()); }
    unsigned *begin() { return reinterpret_cast<unsigned *>(region_.data()); }
    void release() { region_.release(); }

  private:
    Region region_;
};

// ---- A listing's records ------------------------------------------------

const unsigned char kThere = 0x01;      // the file was looked at: sizes and inode hold
const unsigned char kUnreadable = 0x02; // it cannot be opened for reading
const unsigned char kWritten = 0x08;    // a file of the plan: the index of it follows

struct Listing {
    Region pool;
    // Each name's offset, in byte order of the names.  A listing of the
    // plan's view hands them to the copy that takes its names and gives
    // them up meanwhile: take_back_offsets() sorts them anew.
    Numbers at;
};

// What a listing's record says of its file.
struct SourceFacts {
    unsigned char flags = 0;
    unsigned long long size = 0, blocks = 0;
    unsigned ino = 0;
    long written = -1; // the planned file it is, or -1
};

// Adds a file that was looked at (there: the look found it, with its size
// and room in bytes and its inode number).
void add_looked_at(Listing *listing, const char *name, bool there, bool readable,
                   unsigned long long size, unsigned long long blocks, unsigned long long ino);

// Adds a file that planned file `file` writes.
void add_written(Listing *listing, const char *name, unsigned file);

SourceFacts facts_at(const char *record);

// How many bytes a record takes.
size_t record_size(const char *record);

// Puts a listing's offsets in byte order of its names.
void sort_offsets(Listing *listing);

// Gives a listing its offsets again where it has given them up.
void take_back_offsets(Listing *listing);

// ---- Side tables ----------------------------------------------------------

// The entry for number k of a table of (number, value) pairs in order of
// their numbers, or null.
template <typename T> const T *sparse_find(const std::vector<T> &table, unsigned k) {
    auto it = std::lower_bound(table.begin(), table.end(), k,
                               [](const T &e, unsigned key) { return e.first < key; });
    return it != table.end() && it->first == k ? &*it : nullptr;
}

// One bit a number, all clear as they come.
class Bits {
  public:
    // Makes room for numbers below n.
    void grow_to(size_t n);
    void set(size_t k) { region_.data()[k / 8] |= (char)(1 << (k % 8)); }
    bool test(size_t k) const { return (region_.data()[k / 8] >> (k % 8)) & 1; }

  private:
    Region region_;
};

// Sizes and room by number, added in order of the numbers: twelve bytes
// each in a Region where both fit four bytes, else beside.
class SizeTable {
  public:
    void add(unsigned k, unsigned long long size, unsigned long long blocks);
    // False when number k has none.
    bool find(unsigned k, unsigned long long *size, unsigned long long *blocks) const;

  private:
    struct Small {
        unsigned file, size, blocks;
    };
    struct Big {
        unsigned file;
        unsigned long long size, blocks;
    };
    Region small_;
    std::vector<Big> big_;
};

// File identities by number, added in order of the numbers.
class IdTable {
  public:
    void add(unsigned k, unsigned long long dev, unsigned long long ino);
    // All zero where number k has none.
    host_file_id find(unsigned k) const;

  private:
    Numbers ino_low_; // by number up to the last held there; 0: none
    bool base_ = false;
    unsigned long long dev_ = 0, high_ = 0;
    std::vector<std::pair<unsigned, host_file_id>> odd_;
};

// ---- Names by their hash ----------------------------------------------------

// Indices by the hash of their names without regard to case, in a table
// of open addressing at most three quarters full: a look-up hands every
// index whose name may be the one asked for, the same without regard to
// case, and maybe others, which the caller passes over.
class NameSlots {
  public:
    bool empty() const { return slots_.empty(); }

    // Makes the table anew for count indices and a few more; put() then
    // adds them.
    void make(size_t count);

    // Whether the table has room for count indices in all.
    bool holds(size_t count) const;

    void put(size_t index, const char *name);

    // Gives back the table.
    void clear();

    template <typename Each> void each_at(const char *name, Each each) const {
        size_t size = slots_.size();
        for (size_t slot = first_slot(name); slots_[slot] != 0;
             slot = slot + 1 == size ? 0 : slot + 1)
            each(size_t(slots_[slot] - 1));
    }

  private:
    size_t first_slot(const char *name) const;

    std::vector<unsigned> slots_; // 1 + index; 0 free
};

} // namespace plan_store

#endif
