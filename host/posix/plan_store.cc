// The compact storage of the POSIX host's plan.
#include "plan_store.h"

#include "dospath.h"

#include <string.h>
#include <sys/mman.h>

#include <new>

namespace plan_store {

// ---- Regions ----------------------------------------------------------------

Region::~Region() {
    if (data_ != nullptr)
        munmap(data_, cap_);
}

// The bytes must lie outside this region, since growing may move its pages before the copy.
// Pointers taken from data() are stale after that too.
void Region::append(const void *bytes, size_t n) {
    if (size_ + n > cap_)
        grow(size_ + n);
    memcpy(data_ + size_, bytes, n);
    size_ += n;
}

void Region::release() {
    if (data_ != nullptr)
        munmap(data_, cap_);
    // Cleared fields let a later append() start afresh and keep the destructor from unmapping
    // twice.
    data_ = nullptr;
    size_ = cap_ = 0;
}

void Region::grow(size_t need) {
    size_t cap = cap_ == 0 ? 64 * 1024 : cap_;
    // Doubling from 64 KiB: a need of 200000 bytes goes 65536, 131072, 262144.
    while (cap < need)
        cap *= 2;
    void *p = data_ == nullptr
                  ? mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : mremap(data_, cap_, cap, MREMAP_MAYMOVE);
    // The fields change only after this test, so a failed growth leaves the old contents in place.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char *>(p);
    cap_ = cap;
}

unsigned Numbers::operator[](size_t i) const {
    unsigned v;
    memcpy(&v, region_.data() + i * sizeof v, sizeof v);
    return v;
}

void Numbers::set(size_t i, unsigned v) {
    memcpy(region_.data() + i * sizeof v, &v, sizeof v);
}

// ---- A listing's records ------------------------------------------------

namespace {

// Numbers follow names of any length and so may be unaligned, which memcpy allows.
unsigned get32(const char *p) {
    unsigned v;
    memcpy(&v, p, sizeof v);
    return v;
}

void put8(Region *pool, unsigned char v) {
    pool->append(&v, sizeof v);
}

void put32(Region *pool, unsigned v) {
    pool->append(&v, sizeof v);
}

// A number in groups of seven bits, the lowest first, each byte's top
// bit set where another follows: a small file's sizes take a byte or two.
void put_varint(Region *pool, unsigned long long v) {
    // Ten groups of seven bits cover all 64 bits; nine would hold 63.
    unsigned char bytes[10];
    size_t n = 0;
    // Zero still writes one byte, which get_varint needs to find an end. 300 becomes 0xac 0x02:
    // its low bits 0x2c with the top bit set, then 2.
    do {
        bytes[n] = (unsigned char)(v & 0x7f);
        v >>= 7;
        if (v != 0)
            bytes[n] |= 0x80;
        ++n;
    } while (v != 0);
    pool->append(bytes, n);
}

// Reads a number that put_varint wrote at *p, and moves *p past it.
unsigned long long get_varint(const char **p) {
    unsigned long long v = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char byte = (unsigned char)*(*p)++;
        v |= (unsigned long long)(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return v;
    }
}

} // namespace

void add_looked_at(Listing *listing, const char *name, bool there, bool readable,
                   unsigned long long size, unsigned long long blocks, unsigned long long ino) {
    // Taken before the name is appended, so the offset is that of the record's first byte.
    listing->at.push_back(unsigned(listing->pool.size()));
    listing->pool.append(name, strlen(name) + 1);
    if (!there)
        size = blocks = ino = 0;
    put8(&listing->pool, (unsigned char)((there ? kThere : 0) | (!readable ? kUnreadable : 0)));
    put_varint(&listing->pool, size);
    put_varint(&listing->pool, blocks);
    put32(&listing->pool, unsigned(ino));
    // Offsets are held in 32 bits, and the pool's size is the next record's offset.
    if (listing->pool.size() > 0xffffffffULL)
        throw std::bad_alloc();
}

void add_written(Listing *listing, const char *name, unsigned file) {
    listing->at.push_back(unsigned(listing->pool.size()));
    listing->pool.append(name, strlen(name) + 1);
    put8(&listing->pool, kWritten);
    put32(&listing->pool, file);
}

SourceFacts facts_at(const char *record) {
    SourceFacts facts;
    const char *p = record + strlen(record) + 1;
    facts.flags = (unsigned char)*p++;
    // The flag picks the layout: a written file has four bytes of index and no sizes, so those
    // fields keep their zeros.
    if (facts.flags & kWritten) {
        facts.written = long(get32(p));
        return facts;
    }
    facts.size = get_varint(&p);
    facts.blocks = get_varint(&p);
    facts.ino = get32(p);
    return facts;
}

// Must stay in step with the layout the two add functions write, as take_back_offsets() steps by
// it. "A.TXT" with size 300 and room 4096 takes 6 + 1 + 2 + 2 + 4 = 15 bytes; as a written file, 6
// + 1 + 4 = 11.
size_t record_size(const char *record) {
    size_t name = strlen(record) + 1;
    unsigned char flags = (unsigned char)record[name];
    if (flags & kWritten)
        return name + 1 + 4;
    const char *p = record + name + 1;
    get_varint(&p);
    get_varint(&p);
    return size_t(p - record) + 4;
}

void sort_offsets(Listing *listing) {
    const char *pool = listing->pool.data();
    std::sort(listing->at.begin(), listing->at.begin() + listing->at.size(),
              [pool](unsigned a, unsigned b) { return strcmp(pool + a, pool + b) < 0; });
}

void take_back_offsets(Listing *listing) {
    if (listing->at.size() > 0 || listing->pool.size() == 0)
        return;
    const char *pool = listing->pool.data();
    // Records lie back to back from offset 0, in the order they were added.
    for (size_t at = 0; at < listing->pool.size(); at += record_size(pool + at))
        listing->at.push_back(unsigned(at));
    sort_offsets(listing);
}

// ---- Side tables ----------------------------------------------------------

void Bits::grow_to(size_t n) {
    while (region_.size() * 8 < n)
        region_.append("", 1);
}

void SizeTable::add(unsigned k, unsigned long long size, unsigned long long blocks) {
    // One value too big sends the whole entry to big_, so a number is found in one table or the
    // other. Both stay sorted only if numbers come in ascending order, which the searches in
    // find() rely on.
    if (size > 0xffffffffULL || blocks > 0xffffffffULL) {
        big_.push_back({k, size, blocks});
        return;
    }
    Small small = {k, unsigned(size), unsigned(blocks)};
    small_.append(&small, sizeof small);
}

bool SizeTable::find(unsigned k, unsigned long long *size, unsigned long long *blocks) const {
    size_t lo = 0, hi = small_.size() / sizeof(Small);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        Small e;
        memcpy(&e, small_.data() + mid * sizeof e, sizeof e);
        if (e.file == k) {
            *size = e.size;
            *blocks = e.blocks;
            return true;
        }
        if (e.file < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    auto it = std::lower_bound(big_.begin(), big_.end(), k,
                               [](const Big &e, unsigned key) { return e.file < key; });
    if (it == big_.end() || it->file != k)
        return false;
    *size = it->size;
    *blocks = it->blocks;
    return true;
}

void IdTable::add(unsigned k, unsigned long long dev, unsigned long long ino) {
    if (!base_) {
        base_ = true;
        dev_ = dev;
        high_ = ino >> 32;
    }
    // A low half of zero goes to odd_ as well, because zero in ino_low_ means none.
    if (dev != dev_ || ino >> 32 != high_ || unsigned(ino) == 0) {
        odd_.emplace_back(k, host_file_id{dev, ino, 0});
        return;
    }
    // Pads skipped numbers so that the position equals k: after 0, adding 3 first fills 1 and 2
    // with zeros.
    while (ino_low_.size() < k)
        ino_low_.push_back(0);
    ino_low_.push_back(unsigned(ino));
}

host_file_id IdTable::find(unsigned k) const {
    if (k < ino_low_.size() && ino_low_[k] != 0)
        return host_file_id{dev_, high_ << 32 | ino_low_[k], 0};
    // Reached for padded places and for numbers past the end of ino_low_.
    const std::pair<unsigned, host_file_id> *odd = sparse_find(odd_, k);
    return odd != nullptr ? odd->second : host_file_id{};
}

// ---- Names by their hash ----------------------------------------------------

void NameSlots::make(size_t count) {
    // 600 indices get 600 + 200 + 256 = 1056 slots, and holds() then allows up to 792.
    slots_.assign(count + count / 3 + 256, 0);
}

bool NameSlots::holds(size_t count) const {
    return 4 * count <= 3 * slots_.size();
}

size_t NameSlots::first_slot(const char *name) const {
    // Scales a 32-bit hash to a slot below the table's size without a division: 0x80000000 with
    // 1056 slots gives 528. The slot depends on the size, so a table of another size must be
    // filled anew.
    return size_t((unsigned long long)dos::folded_name_hash(name) * slots_.size() >> 32);
}

void NameSlots::put(size_t index, const char *name) {
    size_t size = slots_.size();
    size_t slot = first_slot(name);
    // Probes onward, wrapping at the end, and stops only at a free slot, so the caller checks
    // holds() beforehand. Equal names take a slot each.
    while (slots_[slot] != 0)
        slot = slot + 1 == size ? 0 : slot + 1;
    slots_[slot] = unsigned(index + 1);
}

void NameSlots::clear() {
    // Swapping with an empty vector frees the memory, which clear() on the vector would keep as
    // capacity. make() must come before the next put() or each_at().
    std::vector<unsigned>().swap(slots_);
}

} // namespace plan_store
