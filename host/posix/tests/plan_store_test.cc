// The plan's compact storage on its own: regions that grow across their
// pages, a listing's records read back as they were written, names found
// by their hash without regard to case through collisions, and the side
// tables of the few files that have more.
#include "dospath.h"
#include "plan_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plan_store;

TEST(PlanStore, RegionsKeepWhatTheyHoldAsTheyGrowAcrossTheirPages) {
    // One append far over the first pages, then many small ones that move
    // the region again and again.
    Region region;
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    region.append(big.data(), big.size());
    ASSERT_EQ(region.size(), big.size());
    EXPECT_EQ(std::string(region.data(), region.size()), big);

    Numbers numbers;
    const size_t count = 300000; // over a megabyte of numbers
    for (size_t i = 0; i < count; ++i)
        numbers.push_back(unsigned(i * 2654435761u));
    ASSERT_EQ(numbers.size(), count);
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i)
        wrong += numbers[i] != unsigned(i * 2654435761u);
    EXPECT_EQ(wrong, 0u);
    numbers.set(count - 1, 7);
    EXPECT_EQ(numbers[count - 1], 7u);
    EXPECT_EQ(numbers.begin()[count - 1], 7u);

    region.release();
    EXPECT_EQ(region.size(), 0u);
    region.append("again", 6);
    EXPECT_STREQ(region.data(), "again");
}

TEST(PlanStore, AListingGivesBackEachRecordAsItWasAdded) {
    struct Case {
        const char *name;
        bool there, readable, written;
        unsigned long long size, blocks, ino;
        unsigned file; // with written
    };
    const unsigned long long four_gib = 1ULL << 32;
    const Case cases[] = {
        {"SMALL.DBD", true, true, false, 1234, 4096, 77, 0},
        {"BIGSIZE.DBD", true, true, false, four_gib + 5, 8192, 78, 0},
        {"BIGROOM.DBD", true, true, false, 10, four_gib, 79, 0},
        {"GONE.DBD", false, false, false, 0, 0, 0, 0},
        {"LOCKED.DBD", true, false, false, 3, 4096, 80, 0},
        {"AGAIN.DBD", false, false, true, 0, 0, 0, 41},
        {"A.DBD", true, true, false, 0xffffffffULL, 0xffffffffULL, 0x1234567890ULL, 0},
        // Where a number takes one byte more.
        {"B.DBD", true, true, false, 127, 128, 81, 0},
        {"C.DBD", true, true, false, 16383, 16384, 82, 0},
        {"D.DBD", true, true, false, ~0ULL, (1ULL << 63) - 1, 83, 0},
        {"EMPTY.DBD", true, true, false, 0, 0, 0, 0},
    };
    Listing listing;
    for (const Case &c : cases)
        if (c.written)
            add_written(&listing, c.name, c.file);
        else
            add_looked_at(&listing, c.name, c.there, c.readable, c.size, c.blocks, c.ino);
    // Walked record by record, from the pool's start.
    const char *pool = listing.pool.data();
    size_t at = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(at, listing.pool.size());
        EXPECT_STREQ(pool + at, c.name);
        SourceFacts facts = facts_at(pool + at);
        if (c.written) {
            EXPECT_EQ(facts.written, long(c.file));
        } else {
            EXPECT_EQ(facts.written, -1);
            EXPECT_EQ((facts.flags & kThere) != 0, c.there);
            EXPECT_EQ((facts.flags & kUnreadable) != 0, !c.readable);
            EXPECT_EQ(facts.size, c.size);
            EXPECT_EQ(facts.blocks, c.blocks);
            EXPECT_EQ(facts.ino, unsigned(c.ino)); // the low half
        }
        at += record_size(pool + at);
    }
    EXPECT_EQ(at, listing.pool.size());

    // In byte order of the names, and so again once the offsets were given up.
    sort_offsets(&listing);
    std::vector<std::string> sorted;
    for (size_t i = 0; i < listing.at.size(); ++i)
        sorted.push_back(pool + listing.at[i]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"A.DBD", "AGAIN.DBD", "B.DBD", "BIGROOM.DBD",
                                                "BIGSIZE.DBD", "C.DBD", "D.DBD", "EMPTY.DBD",
                                                "GONE.DBD", "LOCKED.DBD", "SMALL.DBD"}));
    listing.at.release();
    take_back_offsets(&listing);
    std::vector<std::string> again;
    for (size_t i = 0; i < listing.at.size(); ++i)
        again.push_back(pool + listing.at[i]);
    EXPECT_EQ(again, sorted);
}

// The name of index i, in one of a few cases.
std::string name_of(size_t i) {
    std::string name = "file" + std::to_string(i) + ".dbd";
    if (i % 3 == 1)
        for (char &c : name)
            c = char(std::toupper((unsigned char)c));
    return name;
}

TEST(PlanStore, NamesAreFoundByTheirHashWithoutRegardToCaseThroughCollisions) {
    // As full as the table may be: the probes run into each other and
    // past its end.
    NameSlots slots;
    slots.make(0);
    size_t count = 0;
    while (slots.holds(count + 1))
        ++count;
    ASSERT_GE(count, 100u);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(name_of(i));
        slots.put(i, names.back().c_str());
    }
    // "FILE0.DBD" and "file0.dbd" are the same name: a second entry of it.
    names.push_back("FILE0.DBD");
    slots.put(count, names.back().c_str());
    for (size_t i = 0; i < names.size(); ++i) {
        std::string lower = names[i], upper = names[i];
        for (size_t j = 0; j < lower.size(); ++j) {
            lower[j] = char(std::tolower((unsigned char)lower[j]));
            upper[j] = char(std::toupper((unsigned char)upper[j]));
        }
        for (const std::string &asked : {lower, upper}) {
            std::set<size_t> same;
            slots.each_at(asked.c_str(), [&](size_t k) {
                ASSERT_LT(k, names.size());
                if (dos::same_name_nocase(names[k].c_str(), asked.c_str()))
                    same.insert(k);
            });
            std::set<size_t> want{i};
            if (i == 0 || i == count)
                want = {0, count};
            EXPECT_EQ(same, want) << asked;
        }
    }
    // One name written many times over, in two cases, fills a run of the
    // table as long: the run of one of these names, at least, passes the
    // table's end and goes on at its start.
    for (const char *name : {"A.DBD", "B.DBD", "C.DBD", "D.DBD", "E.DBD", "F.DBD", "G.DBD"}) {
        NameSlots same;
        same.make(0);
        std::string lower = name;
        lower[0] = char(std::tolower((unsigned char)lower[0]));
        std::set<size_t> put;
        for (size_t k = 0; same.holds(k + 1); ++k) {
            same.put(k, k % 2 == 0 ? name : lower.c_str());
            put.insert(k);
        }
        std::set<size_t> found;
        same.each_at(name, [&](size_t k) { found.insert(k); });
        EXPECT_EQ(found, put) << name;
    }

    bool none = true;
    slots.each_at("NOT-THERE.TXT", [&](size_t k) {
        none = none && !dos::same_name_nocase(names[k].c_str(), "NOT-THERE.TXT");
    });
    EXPECT_TRUE(none);
    slots.clear();
    EXPECT_TRUE(slots.empty());
}

TEST(PlanStore, SideTablesHoldTheFewNumbersThatHaveMore) {
    const unsigned long long big = 5ULL << 32;
    SizeTable sizes;
    const unsigned long long held[][3] = {
        {2, 100, 4096}, {5, big, 4096}, {9, 7, 8192}, {10, 1, big}, {300, 0, 0}};
    for (const auto &h : held)
        sizes.add(unsigned(h[0]), h[1], h[2]);
    for (const auto &h : held) {
        unsigned long long size = 1, blocks = 1;
        EXPECT_TRUE(sizes.find(unsigned(h[0]), &size, &blocks)) << h[0];
        EXPECT_EQ(size, h[1]) << h[0];
        EXPECT_EQ(blocks, h[2]) << h[0];
    }
    for (unsigned k : {0u, 3u, 6u, 11u, 299u, 301u}) {
        unsigned long long size = 1, blocks = 1;
        EXPECT_FALSE(sizes.find(k, &size, &blocks)) << k;
        EXPECT_EQ(size, 1u);
    }

    // The first identity gives the device and high half; others are held in full.
    IdTable ids;
    const unsigned long long high = 3ULL << 32;
    struct Id {
        unsigned k;
        unsigned long long dev, ino;
    };
    const Id added[] = {{1, 8, high | 11},         {2, 8, high | 12}, {4, 9, high | 13},
                        {5, 8, (4ULL << 32) | 14}, {6, 8, high},      {9, 8, high | 15}};
    for (const Id &a : added)
        ids.add(a.k, a.dev, a.ino);
    for (const Id &a : added) {
        host_file_id id = ids.find(a.k);
        EXPECT_EQ(id.volume, a.dev) << a.k;
        EXPECT_EQ(id.file, a.ino) << a.k;
        EXPECT_EQ(id.stamp, 0u) << a.k;
    }
    for (unsigned k : {0u, 3u, 7u, 8u, 10u, 1000u}) {
        host_file_id id = ids.find(k);
        EXPECT_EQ(id.volume | id.file | id.stamp, 0u) << k;
    }

    Bits bits;
    bits.grow_to(20);
    const std::set<size_t> set{0, 7, 8, 15, 19};
    for (size_t k : set)
        bits.set(k);
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(bits.test(k), set.count(k) != 0) << k;
}

} // namespace
