/*
 * Checks how Array and ByteArray capacities grow, that append constructs elements, that copies are
 * sized exactly, trim and realloc warnings, recovery from a failed allocation, and scoped_ptr
 * ownership.
 */
#include "base/array.h"

#include <gtest/gtest.h>

#include "base/string.h"
#include "base/xception.h"

namespace {
struct Record8 {
    double v;
};
struct Record152 {
    char bytes[152];
};
}  // namespace

TEST(Array, GrowthSizes) {
    Array<Record8> a;
    a.append();
    // The first 8-byte element takes the 32-byte starting block, and four elements fill it
    // exactly, so the fifth doubles the block to 64.
    EXPECT_EQ(a.capacity, 32u);
    EXPECT_EQ(a.byte_size(), 8u);
    for (int i = 1; i < 4; i++) a.append();
    EXPECT_EQ(a.capacity, 32u);
    a.append();  // full at 32 bytes: doubles
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a.len(), 5);

    Array<Record152> big;
    big.append();
    // A 152-byte element needs more than the 32-byte starting block, so the test expects the block
    // sized to that need.
    EXPECT_EQ(big.capacity, 152u);
    big.append();
    EXPECT_EQ(big.capacity, 304u);
}

TEST(Array, AppendZeroesPlainRecordsAndCopiesStrings) {
    Array<Record8> a;
    EXPECT_EQ(a.append().v, 0.0);

    Array<String> s;
    for (int i = 0; i < 100; i++) s.append(String::fmt("%d", i));
    // append sees that its argument lies inside its own storage and copies it before growing, so
    // the reference cannot dangle after a move.
    s.append(s[0]);  // an element of the array itself, across a reallocation
    ASSERT_EQ(s.len(), 101);
    EXPECT_STREQ(s[57].c_str(), "57");
    EXPECT_STREQ(s[100].c_str(), "0");

    Array<String> copy(s);
    EXPECT_STREQ(copy[99].c_str(), "99");
    EXPECT_NE(copy[99].raw(), s[99].raw());
}

TEST(Array, CopyOfEmptyHasNoBlock) {
    ByteArray empty;
    ByteArray copy(empty);
    EXPECT_EQ(copy.data, nullptr);

    ByteArray filled;
    filled.append("abcde", 5);
    ByteArray exact(filled);
    // The source block is 32 bytes, but the copy is sized to the 5 bytes in use.
    EXPECT_EQ(exact.capacity, 5u);
    EXPECT_EQ(std::memcmp(exact.data, "abcde", 5), 0);
}

TEST(Array, TrimAndSpuriousRealloc) {
    ByteArray b;
    b.append("0123456789", 10);
    testing::internal::CaptureStderr();
    b.trim();
    EXPECT_EQ(b.capacity, 10u);
    b.trim();  // size equals capacity: nothing, no warning
    b.realloc(10);
    // Only the realloc to the current capacity warns, so the captured output holds that single
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: spurious realloc in <void ByteArray::realloc(uword)>\n");
}

TEST(Array, ReallocFailureKeepsTheArray) {
    ByteArray b;
    b.append("xy", 2);
    char* before = b.data;
    try {
        // Half the range of uword cannot be allocated; rfind at position 0 matches the message as
        // a prefix.
        b.realloc(~uword(0) >> 1);
        FAIL() << "no exception";
    } catch (const StrXception& e) {
        EXPECT_EQ(std::string(e.message.c_str())
                      .rfind("out of memory (current size 32 bytes, failed allocation of "
                             "9223372036854775807 "
                             "bytes) in <void ByteArray::realloc(uword)>",
                             0),
                  0u)
            << e.message.c_str();
    }
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(b.capacity, 32u);
    EXPECT_EQ(b.size, 2u);
}

TEST(ScopedPtr, OwnsOneObject) {
    // The variable is static so the local struct's destructor can reach it, because a local class
    // cannot capture.
    static int destroyed = 0;
    struct Counted {
        ~Counted() { destroyed++; }
    };
    {
        scoped_ptr<Counted> p(new Counted);
        p.reset(new Counted);
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(bool(p));
    }
    EXPECT_EQ(destroyed, 2);
}
