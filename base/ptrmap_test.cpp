/*
 * Tests VoidPtrMap and the typed StringMap through their public calls. They check the bucket count
 * chosen for a requested size and that lookup, remove and for_each_value pick the oldest entry
 * whose key matches. They check that walks go bucket by bucket in insertion order, stop when the
 * callback returns nonzero, and allow the callback to unlink and delete the entry it is given.
 * Copying a StringMap and comparing two of them is covered last.
 */
#include "base/ptrmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys with controlled addresses: all in one bucket of a 1-bucket map.
int keys[8];

// Records the keys it is handed and stops when told to.
struct Recorder : VoidPtrMap::ForEachFunc {
    // Entries in the order the walk handed them over, so the tests can compare whole sequences.
    std::vector<VoidPtrMap::Entry*> seen;
    size_t stop_after = 0;  // 0: never stop
    // Returns 1 on the call that brings seen up to stop_after, which asks the walk to stop;
    // returns 0 otherwise.
    int void_call(VoidPtrMap::Entry* e) override {
        seen.push_back(e);
        return stop_after && seen.size() == stop_after;
    }
};

}  // namespace

// Bucket counts round the request up to a power of two, with a floor of one for zero and negative
// sizes.
TEST(VoidPtrMap, BucketCounts) {
    // Each pair is a requested size and the bucket count expected for it, for example 5 becomes 8
    // and 1000 becomes 1024.
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {1000, 1024}};
    for (auto& c : cases) {
        VoidPtrMap m(c[0]);
        EXPECT_EQ(m.buckets(), c[1]) << "n = " << c[0];
        EXPECT_TRUE(m.empty());
    }
}

// Duplicate keys may share a bucket: insert keeps both, and every query that finds by key reaches
// the older one first.
TEST(VoidPtrMap, DuplicateKeysKeepInsertionOrder) {
    VoidPtrMap m(4);
    VoidPtrMap::Entry older{}, newer{}, other{};
    older.key = newer.key = &keys[0];
    other.key = &keys[1];
    // insert hands back the entry it was given.
    EXPECT_EQ(m.insert(7, &older), &older);
    m.insert(7, &other);  // same bucket, different key
    m.insert(7, &newer);

    // The lookup passes over other in the same bucket and returns the first entry whose key
    // matches.
    EXPECT_EQ(m.lookup(7, &keys[0]), &older);
    EXPECT_EQ(m.lookup(7, &keys[2]), nullptr);
    EXPECT_EQ(m.lookup(6, &keys[0]), nullptr);  // another bucket

    Recorder r;
    // Only entries whose key is keys[0] are visited, older before newer; other is skipped.
    m.for_each_value(7, &keys[0], r);
    EXPECT_EQ(r.seen, (std::vector<VoidPtrMap::Entry*>{&older, &newer}));

    // remove takes out the oldest match, so the younger duplicate becomes the one lookup finds.
    EXPECT_EQ(m.remove(7, &keys[0]), &older);
    EXPECT_EQ(m.lookup(7, &keys[0]), &newer);
    // Removing a key that is absent returns nullptr and leaves the map as it was.
    EXPECT_EQ(m.remove(7, &keys[3]), nullptr);

    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.lookup(7, &keys[1]), nullptr);
}

TEST(VoidPtrMap, WalkOrderAndStop) {
    VoidPtrMap m(4);
    VoidPtrMap::Entry e[5]{};
    // With 4 buckets the bucket is hash modulo 4, so hash 5 lands in bucket 1.
    const unsigned hashes[] = {3, 1, 5, 0, 1};  // buckets 3, 1, 1, 0, 1
    for (int i = 0; i < 5; i++) {
        e[i].key = &keys[i];
        m.insert(hashes[i], &e[i]);
    }
    Recorder all;
    // for_each returns the functor it was given, so a caller can read the state the functor
    // collected.
    EXPECT_EQ(&m.for_each(all), &all);
    // Bucket 0 comes first (e[3]), then bucket 1 in insertion order (e[1], e[2], e[4]), then
    // bucket 3 (e[0]).
    EXPECT_EQ(all.seen, (std::vector<VoidPtrMap::Entry*>{&e[3], &e[1], &e[2], &e[4], &e[0]}));

    Recorder two;
    two.stop_after = 2;
    // The walk stops after the second call because the callback returned nonzero.
    m.for_each_const(two);
    EXPECT_EQ(two.seen, (std::vector<VoidPtrMap::Entry*>{&e[3], &e[1]}));

    VoidPtrMap::Entry dup{};
    dup.key = &keys[1];
    m.insert(1, &dup);
    Recorder first;
    first.stop_after = 1;
    // Stopping after one match means the later duplicate dup is never visited.
    m.for_each_value(1, &keys[1], first);
    EXPECT_EQ(first.seen, (std::vector<VoidPtrMap::Entry*>{&e[1]}));
}

// The walk has to take the next link before it calls the callback, because the callback unlinks
// and frees the current entry.
TEST(VoidPtrMap, WalkMayFreeTheEntryItIsGiven) {
    struct FreeAndCount : VoidPtrMap::ForEachFunc {
        VoidPtrMap& map;
        int calls = 0;
        explicit FreeAndCount(VoidPtrMap& m) : map(m) {}
        int void_call(VoidPtrMap::Entry* e) override {
            calls++;
            // The entry leaves the map before it is freed, which is why the map ends up empty.
            e->unlink();
            delete e;  // the sanitizer build catches a walk that reads it afterwards
            return 0;
        }
    };
    // Eight entries spread over keys 0 to 2 give buckets that hold several entries, some with the
    // same key.
    VoidPtrMap m(2);
    for (int i = 0; i < 8; i++) {
        auto* e = new VoidPtrMap::Entry{};
        e->key = &keys[i % 3];
        m.insert(unsigned(i % 3), e);
    }
    FreeAndCount f(m);
    m.for_each(f);
    EXPECT_EQ(f.calls, 8);
    EXPECT_TRUE(m.empty());
}

TEST(PtrMap, TypedEntriesCopyAndEquality) {
    StringMap a(4);
    InString* x = InString::intern("x");
    InString* y = InString::intern("y");
    InString* z = InString::intern("z");
    a.insert(x, "one");
    a.insert(y, "two");
    a.insert(y, "shadowed");  // duplicate key: lookup sees the older value
    // The hash is the key's address shifted right by 4 and cut to unsigned, so an address of
    // 0x1000 hashes to 0x100.
    EXPECT_EQ(StringMap::hash(x), unsigned(reinterpret_cast<uword>(x) >> 4));
    ASSERT_NE(a.lookup(y), nullptr);
    EXPECT_EQ(*a.lookup(y), String("two"));
    EXPECT_EQ(a.lookup(z), nullptr);

    // The copy keeps the bucket count and the order of entries within each bucket.
    StringMap b(a);
    EXPECT_EQ(b.buckets(), 4);
    ASSERT_NE(b.lookup(x), nullptr);
    // The copy's values live in entries of its own, not in the source's entries.
    EXPECT_NE(b.lookup(x), a.lookup(x));  // values are copies
    EXPECT_EQ(*b.lookup(x), String("one"));
    EXPECT_EQ(b.lookup_entry(y)->value, String("two"));  // order kept within a bucket
    // The shadowed duplicate follows the first entry in the bucket chain through next.
    StringMap::Entry* second = static_cast<StringMap::Entry*>(b.lookup_entry(y)->next);
    EXPECT_EQ(second->value, String("shadowed"));

    // A shadowed duplicate differs from the value its key finds.
    EXPECT_FALSE(a == b);
    // The test deletes each entry that remove returns. Two removes per map take out both entries
    // for y, the older one first.
    delete static_cast<StringMap::Entry*>(a.remove(StringMap::hash(y), y));
    delete static_cast<StringMap::Entry*>(a.remove(StringMap::hash(y), y));
    delete static_cast<StringMap::Entry*>(b.remove(StringMap::hash(y), y));
    delete static_cast<StringMap::Entry*>(b.remove(StringMap::hash(y), y));
    // Once the shadowed entries are gone, the relation holds in both directions.
    EXPECT_TRUE(a == b && b == a);

    *b.lookup(x) = "changed";
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);

    // The map relation alone only checks the left side's entries.
    StringMap small(4), big(4);
    small.insert(x, "one");
    big.insert(x, "one");
    big.insert(z, "three");
    // Every entry of small finds an equal value in big; z, which only big holds, is not checked
    // from this side.
    EXPECT_TRUE(small == big);
    EXPECT_FALSE(big == small);
}
