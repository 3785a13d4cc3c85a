/*
 * Tests that interning gives one object per text, that the allocated zero-length text is kept
 * apart, how gensym numbers symbols across cleanup, the dump format, and how TempInString looks up
 * and promotes texts. All tests share the global intern table, and each cleanup call invalidates
 * every InString handed out before it.
 */
#include "base/instring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gensym_number(const InString* s) {
    return std::stoi(std::string(s->text.c_str()).substr(1));
}

// Counts the entries for this text in its chain's dump line, which shows whether the text is
// linked once. Each entry prints as a space and the text, so "abc" in chain 170 prints as "chain
// 170:  abc".
int chain_count(const InString* s) {
    testing::internal::CaptureStdout();
    InString::dump();
    std::string out = testing::internal::GetCapturedStdout();
    std::string line = "chain " + std::to_string(s->hash & 255) + ": ";
    size_t at = out.find(line);
    std::string chain = out.substr(at, out.find('\n', at) - at);
    int n = 0;
    for (size_t p = 0; (p = chain.find(" " + std::string(s->text.c_str()), p)) != std::string::npos;
         p++)
        n++;
    return n;
}

}  // namespace

TEST(InString, InterningIsIdentity) {
    InString* x = InString::intern(String("x"));
    EXPECT_EQ(InString::intern("x"), x);
    EXPECT_EQ(x->text, String("x"));
    EXPECT_EQ(x->hash, String("x").hash());
    EXPECT_NE(InString::intern("y"), x);

    InString* empty = InString::intern("");
    // The null String and the empty literal intern to the same object, and its text stays null.
    EXPECT_EQ(InString::intern(String()), empty);
    EXPECT_TRUE(empty->text.is_null());

    // An allocated zero-length text is not the empty String: a second object,
    // and interning it again finds that object rather than making a third.
    InString* nul = InString::intern(String('\0'));
    EXPECT_NE(nul, empty);
    EXPECT_EQ(nul->text.len(), 0);
    EXPECT_FALSE(nul->text.is_null());
    EXPECT_EQ(InString::intern(String('\0')), nul);
    // A formatted empty result counts as the allocated zero-length text, not the null one.
    EXPECT_EQ(InString::intern(String::fmt("%s", "")), nul);
}

TEST(InString, GensymNumberingOutlivesCleanup) {
    InString* g = InString::gensym();
    InString* h = InString::gensym();
    int n = gensym_number(g);
    EXPECT_EQ(String::fmt("G%d", n), g->text);
    EXPECT_EQ(gensym_number(h), n + 1);
    // gensym never enters the table, so interning the same text makes a second, separate object.
    EXPECT_NE(InString::intern(g->text), g);  // symbols are not in the table
    EXPECT_NE(InString::intern(h->text), h);

    InString::cleanup();
    // cleanup freed g and h but kept the counter, so numbering resumes at n + 2.
    EXPECT_EQ(gensym_number(InString::gensym()), n + 2);
}

TEST(InString, DumpWritesEveryChain) {
    // The table is emptied first, so the dump does not depend on any earlier test.
    InString::cleanup();
    testing::internal::CaptureStdout();
    InString::dump();
    std::string fresh = testing::internal::GetCapturedStdout();
    std::string want;
    for (int i = 0; i < 256; i++) want += "chain " + std::to_string(i) + ": \n";
    EXPECT_EQ(fresh, want);

    InString::intern("abc");  // hash & 255 == 170
    InString::intern("");
    testing::internal::CaptureStdout();
    InString::dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nchain 170:  abc\n"), std::string::npos);
    EXPECT_NE(out.find("chain 0:  \n"), std::string::npos);  // the empty text prints nothing
}

TEST(TempInString, LooksUpWithoutInterning) {
    InString* known = InString::intern("known");
    {
        TempInString t(String("known"));
        EXPECT_FALSE(t.owned);
        EXPECT_EQ(t.str, known);
        // An existing interned string is only borrowed, so make_permanent returns it unchanged and
        // the destructor leaves it alive.
        EXPECT_EQ(t.make_permanent(), known);
    }
    EXPECT_EQ(InString::intern("known"), known);  // still alive

    { TempInString dropped(String("never-interned")); }  // freed: the leak check sees it

    TempInString t(String("fresh text"));
    EXPECT_TRUE(t.owned);
    EXPECT_EQ(t.str->text, String("fresh text"));
    EXPECT_EQ(t.str->hash, String("fresh text").hash());
    InString* held = t.str;
    // No rival entry exists, so the private object itself is linked into the table and the
    // TempInString no longer owns it.
    InString* p = t.make_permanent();
    EXPECT_EQ(p, held);
    EXPECT_FALSE(t.owned);
    EXPECT_EQ(t.make_permanent(), p);
    EXPECT_EQ(InString::intern("fresh text"), p);
    EXPECT_EQ(chain_count(p), 1);  // linked once
}

TEST(TempInString, MakePermanentKeepsTextsUnique) {
    TempInString t(String("raced"));
    ASSERT_TRUE(t.owned);
    InString* interned = InString::intern("raced");  // interned meanwhile
    EXPECT_NE(t.str, interned);
    // The private copy is deleted and the string interned meanwhile is adopted, which keeps one
    // object per text.
    EXPECT_EQ(t.make_permanent(), interned);
    EXPECT_EQ(t.str, interned);
    EXPECT_FALSE(t.owned);
    EXPECT_EQ(InString::intern("raced"), interned);
    EXPECT_EQ(chain_count(interned), 1);
}
