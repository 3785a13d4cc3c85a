/*
 * Tests String's observable rules: null versus allocated empty texts, the hash values, formatting
 * across the first buffer size, prefix construction, splitting, search, comparison, and appending
 * or assigning from its own text.
 */
#include "base/string.h"

#include <gtest/gtest.h>

#include "base/array.h"
#include "base/xception.h"

TEST(String, HashValues) {
    EXPECT_EQ(String().hash(), 0u);
    EXPECT_EQ(String("a").hash(), 17138u);
    // After "a" h is 17138; "b" gives 11 * (17138 + 1568 + 6) = 205832; "c" gives 11 * (205832 +
    // 1584 + 6) = 2281642.
    EXPECT_EQ(String("abc").hash(), 2281642u);
    // The low byte is 2281642 modulo 256, which is 170.
    EXPECT_EQ(String("abc").hash() & 255, 170u);
    EXPECT_EQ(String("\xE9").hash(), 4294963226u);  // bytes above 127 count as negative
}

TEST(String, EmptyIsNullButNulCharacterIsAllocated) {
    String a(""), b(static_cast<const char*>(nullptr)), c;
    for (const String* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->is_null());
        EXPECT_EQ(s->len(), 0);
    }
    EXPECT_TRUE(a == b && b == c);

    String nul('\0');
    EXPECT_FALSE(nul.is_null());
    EXPECT_EQ(nul.len(), 0);
    EXPECT_FALSE(nul == c);
    EXPECT_TRUE(nul != c);
}

TEST(String, Formatting) {
    String empty;
    empty.sprintf("%s", "");
    EXPECT_FALSE(empty.is_null());  // an empty output is still an allocated text
    EXPECT_EQ(empty.len(), 0);

    // Output lengths from 2 to past 4000 bytes cover both an output that fits the first 100-byte
    // buffer and one that forces it to grow.
    for (int n : {0, 1, 98, 99, 100, 101, 4000}) {
        String s = String::fmt("%s|%d", std::string(n, 'x').c_str(), n);
        EXPECT_EQ(std::string(s.c_str()), std::string(n, 'x') + "|" + std::to_string(n));
    }
}

TEST(String, ConstructionFromPrefix) {
    EXPECT_STREQ(String("abcdef", 3).c_str(), "abc");
    EXPECT_STREQ(String("ab\0cd", 5).c_str(), "ab");
    // A zero length yields null even though the source text is not empty.
    EXPECT_TRUE(String("abc", 0).is_null());
}

TEST(String, SplitAndChop) {
    Array<String> out;
    out.append(String("keep"));
    // split appends to what out already holds instead of replacing it.
    String::split(" a b\t", out);
    ASSERT_EQ(out.len(), 3);
    EXPECT_STREQ(out[0].c_str(), "keep");
    EXPECT_STREQ(out[1].c_str(), "a");
    EXPECT_STREQ(out[2].c_str(), "b");

    Array<String> fields;
    // The empty fields between ",," and after the final comma are dropped.
    String::split_by("ra,,dec,mag,", ",", fields);
    ASSERT_EQ(fields.len(), 3);
    EXPECT_STREQ(fields[2].c_str(), "mag");

    EXPECT_STREQ(String::chop("abc\r\ndef").c_str(), "abc");
    // A leading newline leaves nothing before it, so chop gives the null string.
    EXPECT_TRUE(String::chop("\nabc").is_null());
}

TEST(String, FindAndCompare) {
    EXPECT_EQ(String().find('a'), -1);
    EXPECT_EQ(String().find("a"), -1);
    EXPECT_EQ(String("abcabc").find('b'), 1);
    EXPECT_EQ(String("abcabc").findr('b'), 4);
    EXPECT_EQ(String("abcabc").find("ca"), 2);
    EXPECT_EQ(String("abc").find('z'), -1);

    String empty, a("a");
    EXPECT_TRUE(empty <= empty);
    // a compares against "" and is greater, so a is not <= empty.
    EXPECT_FALSE(a <= empty);
    EXPECT_TRUE(empty <= a);
    EXPECT_TRUE(String("abc") <= String("abd"));
}

TEST(String, Concatenation) {
    String s;
    s += String();
    EXPECT_TRUE(s.is_null());
    s += 'x';
    s += "yz";
    s += String("!");
    EXPECT_STREQ(s.c_str(), "xyz!");
    // The argument points into s's own block, which the append must copy before it reallocates.
    s += s.c_str();  // appending its own text
    EXPECT_STREQ(s.c_str(), "xyz!xyz!");
    EXPECT_STREQ((String("a") + "b" + String("c")).c_str(), "abc");

    // Assigning a tail of its own text works only because the copy is made before the old block is
    // freed.
    s = s.c_str() + 4;  // assigning a part of its own text
    EXPECT_STREQ(s.c_str(), "xyz!");
}

TEST(String, Numbers) {
    EXPECT_EQ(String("42x").atoi(), 42);
    EXPECT_EQ(String().atoi(), 0);
    EXPECT_DOUBLE_EQ(String("1.5e3").atof(), 1500.0);
    EXPECT_EQ(String().atof(), 0.0);
}
