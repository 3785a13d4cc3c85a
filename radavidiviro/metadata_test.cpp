/*
 * Exercises ImageSpec::MetaData through its public calls: the type rules of get_meta and set_meta,
 * the freezing of entries once a visitor has recorded a file offset, walks and early stops, the
 * text writer and reader with their failure messages, round trips of awkward strings, and
 * equality. Failures are compared as text through failure_of, so each expected string is either a
 * StrXception message without its location suffix or "assert: " followed by the asserted
 * condition. Recorder is the one visitor, and mark_written uses it to set an entry's offset the
 * way a writer of image files would. Walk order is unspecified, so tests check membership and
 * length, never sequence.
 */
#include "radavidiviro/metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "radavidiviro/test_failures.h"

using namespace Vren;
typedef ImageSpec::MetaData MetaData;

namespace {

// Records every visit as "type tag" and marks chosen tags as written at `at`.
struct Recorder : ImageSpec::MetaVisitor {
    std::string seen;
    const char* mark = nullptr;
    s64 at = 0;
    int stop_after = 0;  // 0: never stop
    int visits = 0;
    // Returns 1 only on the visit that brings the count to stop_after: with stop_after 2, the
    // first visit makes visits 1 and returns 0, the second makes it 2 and returns 1. With
    // stop_after 0 the && short-circuits, so visits stays 0 and the walk never stops.
    int visit(const char* type, const char* tag, s64& offset) {
        seen += std::string(type) + " " + tag + ";";
        // `offset` is the entry's own field, so this assignment is what freezes the entry against
        // set_meta.
        if (mark && std::string(tag) == mark) offset = at;
        return stop_after && ++visits == stop_after;
    }
    int visit_float(const char* type, const char* tag, const float&, s64& offset) override {
        return visit(type, tag, offset);
    }
    int visit_String(const char* type, const char* tag, const String&, s64& offset) override {
        return visit(type, tag, offset);
    }
    int visit_m44f(const char* type, const char* tag, const Matrix4<float>&, s64& offset) override {
        return visit(type, tag, offset);
    }
};

// The walk runs over the whole store, but only the entry whose tag equals `tag` gets offset `at`;
// an absent tag marks nothing.
void mark_written(MetaData& md, const char* tag, s64 at) {
    Recorder r;
    r.mark = tag;
    r.at = at;
    md.for_each_meta(r);
}

// Elements run from -0.5 (i = 0) to 0.9 (i = 14); the last is 1/3, which has no short decimal
// form, so a round trip keeps it only if enough digits are written.
Matrix4<float> sample_matrix() {
    Matrix4<float> m;
    for (int i = 0; i < 16; i++) m.v[i] = (i - 5) * 0.1f;
    m.v[15] = 1.0f / 3;
    return m;
}

// Takes a plain function pointer, so only a lambda without captures can be passed.
std::string stderr_of(void (*f)(MetaData&), MetaData& md) {
    testing::internal::CaptureStderr();
    f(md);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(MetaData, TypeRules) {
    MetaData md;
    md.set_meta("float", "t", 1.0f);
    // "t" already holds a float; another type name on an existing tag raises a StrXception rather
    // than an assertion.
    EXPECT_EQ(failure_of([&] { md.set_meta("string", "t", String("x")); }),
              "metadata tag 't' already present but with type 'float' not 'string'");
    // A type name that is not the value's own fails before anything is stored.
    EXPECT_EQ(failure_of([&] { md.set_meta("string", "new", 2.0f); }),
              "assert: !strcmp(type, ret->type_str())");
    EXPECT_EQ(failure_of([&] { delete new_MetaInfo("m44f", String("x")); }),
              "assert: !strcmp(type, ret->type_str())");
    String s;
    // The assertion at the call above fired before anything was stored, so "new" is still absent.
    EXPECT_EQ(md.get_meta("string", "new", s), 1);
    // On an existing tag the given name matches the stored one but not T: caught
    // instead of reading a float as a String.
    EXPECT_EQ(failure_of([&] { md.set_meta("float", "t", String("x")); }),
              "assert: !strcmp(type, MetaTraits<T>::name)");
    // get_meta checks the given name against T as well, even though "float" matches the stored
    // entry.
    EXPECT_EQ(failure_of([&] { md.get_meta("float", "t", s); }),
              "assert: !strcmp(type, MetaTraits<T>::name)");

    float f = 5;
    EXPECT_EQ(md.get_meta("float", "absent", f), 1);
    EXPECT_EQ(f, 5);
    testing::internal::CaptureStderr();
    s = "unchanged";
    // Result 2: the tag exists under "float"; the warning goes to stderr and `s` keeps its earlier
    // text.
    EXPECT_EQ(md.get_meta("string", "t", s), 2);
    std::string warning = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test: the warning continues with a location that is not
    // compared.
    EXPECT_EQ(warning.rfind("warning: metadata type mismatch; wanted string got float in <", 0), 0u)
        << warning;
    EXPECT_EQ(s, String("unchanged"));

    md.set_meta("float", "t", 4.0f);  // same type, unwritten: changed in place
    EXPECT_EQ(md.get_meta("float", "t", f), 0);
    EXPECT_EQ(f, 4.0f);

    Matrix4<float> m = sample_matrix(), back;
    md.set_meta("m44f", "cam", m);
    EXPECT_EQ(md.get_meta("m44f", "cam", back), 0);
    EXPECT_TRUE(back == m);
}

TEST(MetaData, WrittenEntriesAreFrozen) {
    MetaData md;
    md.set_meta("float", "exposure", 1.0f);
    md.set_meta("float", "other", 2.0f);
    md.set_meta("string", "name", String("n"));
    // Offset 0 means never written, so update_meta refuses an entry no visitor has marked.
    EXPECT_EQ(failure_of([&] { md.update_meta("float", "exposure", 3.0f); }),
              "metadata tag 'exposure' was never written to file");
    EXPECT_EQ(failure_of([&] { md.update_meta("float", "missing", 3.0f); }),
              "metadata tag 'missing' does not exist");

    mark_written(md, "exposure", 1000);
    mark_written(md, "name", 2000);
    EXPECT_EQ(failure_of([&] { md.set_meta("float", "exposure", 3.0f); }),
              "no updates allowed after writing to file, use update_meta");
    // update_meta returns the offset recorded by mark_written and changes the value in place.
    EXPECT_EQ(md.update_meta("float", "exposure", 3.0f), 1000);
    float f = 0;
    EXPECT_EQ(md.get_meta("float", "exposure", f), 0);
    EXPECT_EQ(f, 3.0f);
    // A type clash is reported even for an entry that has been written.
    EXPECT_EQ(failure_of([&] { md.update_meta("float", "name", 3.0f); }),
              "metadata tag 'name' already present but with type 'string' not 'float'");
    md.set_meta("float", "other", 5.0f);  // its neighbour is unaffected
}

TEST(MetaData, VisitorsSeeEveryEntryAndCanStop) {
    MetaData md;
    Recorder none;
    // An empty store never calls the visitor.
    md.for_each_meta(none);
    EXPECT_EQ(none.seen, "");

    md.set_meta("float", "a", 1.0f);
    md.set_meta("string", "b", String("x"));
    md.set_meta("m44f", "c", sample_matrix());
    md.set_meta("float", "", 0.5f);  // an empty tag is visited as ""
    Recorder all;
    md.for_each_meta(all);
    for (const char* item : {"float a;", "string b;", "m44f c;", "float ;"})
        EXPECT_NE(all.seen.find(item), std::string::npos) << item << " in " << all.seen;
    // Each item was found above; equal length also rules out extra or repeated visits.
    EXPECT_EQ(all.seen.size(), std::string("float a;string b;m44f c;float ;").size());

    Recorder two;
    two.stop_after = 2;
    md.for_each_meta(two);
    // Four entries, but the second visit's non-zero result ends the walk.
    EXPECT_EQ(two.visits, 2);
}

TEST(MetaData, TextFormWriter) {
    MetaData md;
    // An empty store writes the bare word with no trailing blank.
    EXPECT_EQ(std::string(md.stringify().c_str()), "ZIZERURE1");

    struct Case {
        float value;
        const char* text;
    };
    // Floats are written with six significant digits, so 1234567 becomes 1.23457e+06 and zero
    // becomes plain 0.
    for (Case c :
         {Case{1.5f, "ZIZERURE1 float:a=1.5"}, Case{1234567.0f, "ZIZERURE1 float:a=1.23457e+06"},
          Case{-0.25f, "ZIZERURE1 float:a=-0.25"}, Case{0.0f, "ZIZERURE1 float:a=0"}}) {
        MetaData one;
        one.set_meta("float", "a", c.value);
        EXPECT_EQ(std::string(one.stringify().c_str()), c.text);
    }

    MetaData m;
    Matrix4<float> id = Matrix4<float>::the_identity();
    m.set_meta("m44f", "cam", id);
    // A matrix is its 16 elements in scientific notation with nine decimals, joined by blanks and
    // quoted as a whole.
    EXPECT_EQ(std::string(m.stringify().c_str()),
              "ZIZERURE1 m44f:cam=\"1.000000000e+00 0.000000000e+00 0.000000000e+00 "
              "0.000000000e+00 0.000000000e+00 1.000000000e+00 0.000000000e+00 0.000000000e+00 "
              "0.000000000e+00 0.000000000e+00 1.000000000e+00 0.000000000e+00 0.000000000e+00 "
              "0.000000000e+00 0.000000000e+00 1.000000000e+00\"");

    struct StringCase {
        const char* value;
        const char* text;
    };
    // As these cases show, a value is quoted when it contains a space, starts with a quote or is
    // empty; inside quotes, each quote and backslash gets a backslash, so say "hi" now is written
    // as "say \"hi\" now".
    const StringCase strings[] = {
        {"plain", "plain"},
        {"a\"b", "a\"b"},  // no blank and no leading quote: bare
        {"back\\slash", "back\\slash"},
        {"say \"hi\" now", "\"say \\\"hi\\\" now\""},
        {"a \\ b", "\"a \\\\ b\""},
        {"\"lead", "\"\\\"lead\""},
        {"", "\"\""},
    };
    for (const StringCase& c : strings) {
        MetaData one;
        one.set_meta("string", "s", String(c.value));
        EXPECT_EQ(std::string(one.stringify().c_str()), std::string("ZIZERURE1 string:s=") + c.text)
            << c.value;
    }

    // A tag with a space or an '=' cannot be written; stringify raises even with a valid entry
    // beside it.
    for (const char* tag : {"a b", "a=b"}) {
        MetaData bad;
        bad.set_meta("float", "fine", 1.0f);
        bad.set_meta("float", tag, 1.0f);
        EXPECT_EQ(failure_of([&] { bad.stringify(); }), "can't handle quoting yet") << tag;
    }
}

TEST(MetaData, TextFormReader) {
    EXPECT_TRUE(MetaData::string_valid("ZIZERURE1"));
    // Only the leading word is checked; anything after it passes.
    EXPECT_TRUE(MetaData::string_valid("ZIZERURE1 anything"));
    EXPECT_FALSE(MetaData::string_valid("ZIZERURE"));
    EXPECT_FALSE(MetaData::string_valid(nullptr));

    MetaData md;
    md.from_string("ZIZERURE1");
    EXPECT_EQ(std::string(md.stringify().c_str()), "ZIZERURE1");

    // The text below sets "b" again; it is unwritten and of the same type, so the text's value
    // replaces this one.
    md.set_meta("string", "b", "overwritten");
    md.from_string("ZIZERURE1 float:a=2 string:b=x");
    float f = 0;
    String s;
    EXPECT_EQ(md.get_meta("float", "a", f), 0);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(md.get_meta("string", "b", s), 0);
    EXPECT_EQ(s, String("x"));

    md.from_string(
        "ZIZERURE1 float:big=1.23457e+06 float:ab= float:c=junk string:e= "
        "string:q=\"a\\\\b\\\"c\\d\"");
    EXPECT_EQ(md.get_meta("float", "big", f), 0);
    // Not 1234567: the text holds only six significant digits.
    EXPECT_EQ(f, 1234570.0f);
    EXPECT_EQ(md.get_meta("float", "ab", f), 0);  // a blank right after "=": no text, 0
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(md.get_meta("float", "c", f), 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(md.get_meta("string", "e", s), 0);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(md.get_meta("string", "q", s), 0);
    EXPECT_EQ(s, String("a\\b\"cd"));             // a backslash takes the next character as it is
    EXPECT_EQ(md.get_meta("string", "b", s), 0);  // merged: earlier entries stay

    Matrix4<float> m;
    md.from_string("ZIZERURE1 m44f:cam=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\"");
    EXPECT_EQ(md.get_meta("m44f", "cam", m), 0);
    // The quoted numbers fill v[0] to v[15] in the order written.
    for (int i = 0; i < 16; i++) EXPECT_EQ(m.v[i], float(i + 1));
}

TEST(MetaData, TextFormReaderFailures) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // The leading word is case sensitive; exactly one blank separates entries, so a second blank
    // becomes part of the type; a closing quote must be followed by a blank; "ab=" at the very end
    // fails, unlike "ab=" followed by a blank; a matrix needs 16 numbers inside quotes.
    const Case cases[] = {
        {"", "invalid metadata string"},
        {"ZIZERURE", "invalid metadata string"},
        {"zizerure1 float:a=1", "invalid metadata string"},
        {"ZIZERURE1x", "assert: *p == ' '"},
        {"ZIZERURE1 float:a=1  float:b=2", "unhandled type ' float'"},  // blanks are not skipped
        {"ZIZERURE1 string:s=\"a\"\" float:b=2", "assert: *p == ' '"},
        {"ZIZERURE1 float", "assert: *p == ':'"},
        {"ZIZERURE1 float:ab=", "metadata ab is missing value"},
        {"ZIZERURE1 string:s=\"abc\\", "unterminated \\ in metadata s"},
        {"ZIZERURE1 string:s=\"abc", "unterminated quoted string in metadata s"},
        {"ZIZERURE1 string:s=\"", "unterminated quoted string in metadata s"},
        {"ZIZERURE1 m44f:m=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\"",
         "error reading m44f metadata 'm'"},
        {"ZIZERURE1 m44f:m=1", "error reading m44f metadata 'm'"},
        {"ZIZERURE1 int:i=3", "unhandled type 'int'"},
        {"ZIZERURE1 float:kept=9 string:kept=x",
         "metadata tag 'kept' already present but with type 'float' not 'string'"},
        {"ZIZERURE1 double:kept=1", "unhandled type 'double'"},
    };
    for (const Case& c : cases) {
        MetaData md;
        // Every case starts with one entry that must survive the failure.
        md.set_meta("float", "before", 1.0f);
        EXPECT_EQ(failure_of([&] { md.from_string(c.text); }), c.failure) << c.text;
        float f = 0;
        EXPECT_EQ(md.get_meta("float", "before", f), 0);  // entries already there stay
    }

    // Entries before a failure stay.
    MetaData partial;
    EXPECT_NE(failure_of([&] { partial.from_string("ZIZERURE1 float:a=1 int:b=2 float:c=3"); }),
              "");
    float f = 0;
    EXPECT_EQ(partial.get_meta("float", "a", f), 0);
    // Parsing stops at the first failure: "a" before it is kept, "c" after it is never reached.
    EXPECT_EQ(partial.get_meta("float", "c", f), 1);

    // A truncated tag is dropped with a warning; nothing is raised.
    MetaData cut;
    std::string warning =
        stderr_of([](MetaData& md) { md.from_string("ZIZERURE1 float:a=1 float:ab"); }, cut);
    EXPECT_EQ(warning.rfind("warning: image metadata appears to be truncated in <", 0), 0u)
        << warning;
    EXPECT_EQ(cut.get_meta("float", "a", f), 0);
    EXPECT_EQ(cut.get_meta("float", "ab", f), 1);
}

TEST(MetaData, AwkwardStringsRoundTrip) {
    // Values chosen to stress quoting: leading and trailing blanks, quotes at either end,
    // backslashes before quotes, '=' and ':' inside, and the text form's own leading word.
    const char* values[] = {"",     " ",           "  two  ",   "a b",
                            "\"",   "\"lead",      "trail\"",   "say \"hi\" now",
                            "\\",   "back\\slash", "end \\",    "both \\\" and \" \\",
                            "x=y",  "t:u",         "tab\there", "ZIZERURE1 float:a=1",
                            "\"\"", "\\\"",        "- \"",      "plain"};
    MetaData all;
    int n = 0;
    for (const char* v : values) {
        // Tags are s0, s1 and so on, one for each value.
        String tag = String::fmt("s%d", n++);
        // Alone, and so written last, as well as among others.
        MetaData one;
        one.set_meta("string", tag.c_str(), String(v));
        MetaData back;
        back.from_string(one.stringify().c_str());
        String got("sentinel");
        EXPECT_EQ(back.get_meta("string", tag.c_str(), got), 0) << "[" << v << "]";
        EXPECT_EQ(got, String(v)) << "[" << v << "] written as " << one.stringify().c_str();
        all.set_meta("string", tag.c_str(), String(v));
    }
    all.set_meta("float", "f", 0.375f);
    all.set_meta("m44f", "m", sample_matrix());
    MetaData back;
    back.from_string(all.stringify().c_str());
    // The whole store comes back equal, float and matrix included, while each string sits among
    // others.
    EXPECT_TRUE(back == all) << all.stringify().c_str();

    Matrix4<float> m;
    EXPECT_EQ(back.get_meta("m44f", "m", m), 0);
    EXPECT_TRUE(m == sample_matrix());  // nine decimals bring every float back exactly

    MetaData third, third_back;
    third.set_meta("float", "f", 1.0f / 3);
    third_back.from_string(third.stringify().c_str());
    float f = 0;
    EXPECT_EQ(third_back.get_meta("float", "f", f), 0);
    EXPECT_EQ(f, 0.333333f);  // "%g" keeps six significant digits
}

TEST(MetaData, EqualityIsSymmetric) {
    MetaData a, b;
    EXPECT_TRUE(a == b);
    a.set_meta("float", "x", 1.0f);
    b.set_meta("float", "x", 1.0f);
    b.set_meta("string", "y", String("extra"));
    EXPECT_FALSE(a == b);
    // An extra tag on either side makes the stores unequal, so both orders are checked.
    EXPECT_FALSE(b == a);
    a.set_meta("string", "y", String("extra"));
    EXPECT_TRUE(a == b && b == a);

    mark_written(a, "x", 77);  // offsets do not count
    EXPECT_TRUE(a == b);

    MetaData c, d, e;
    c.set_meta("float", "v", 1.0f);
    d.set_meta("string", "v", String("1"));
    e.set_meta("float", "v", 2.0f);
    // Same tag and a look-alike value, but different types: unequal.
    EXPECT_FALSE(c == d);
    EXPECT_FALSE(c == e);

    MetaData p, q;
    Matrix4<float> m = sample_matrix(), nan = sample_matrix();
    p.set_meta("m44f", "m", m);
    q.set_meta("m44f", "m", m);
    EXPECT_TRUE(p == q);
    nan.v[7] = __builtin_nanf("");
    // set_meta replaces q's unwritten matrix; the NaN element compares unequal to p's number.
    q.set_meta("m44f", "m", nan);
    EXPECT_FALSE(p == q);
}
