/*
 * Tests both exception types through their throw macros and explicit constructors. It captures
 * stderr to check what print and warning write, including that the assertion text is cut and that
 * text() leaves out the source location.
 */
#include "base/xception.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// XTHROW always throws, so this function never returns.
[[noreturn]] void fail_flush() {
    // The message expected below depends on this function sitting in an unnamed namespace, which
    // appears in __PRETTY_FUNCTION__.
    XTHROW("write %s", "error");
}
void check(int len) {
    XASSERT(len > 0);
}
}  // namespace

TEST(Xception, StrXceptionMessageAndPrint) {
    try {
        fail_flush();
        FAIL();
    } catch (const StrXception& e) {
        std::string m = e.message.c_str();
        // rfind with a starting position of 0 only matches at the start, so this checks that m
        // begins with the text.
        EXPECT_EQ(m.rfind("write error in <void {anonymous}::fail_flush()> (", 0), 0u) << m;
        EXPECT_NE(m.find("xception_test.cpp:"), std::string::npos) << m;
        testing::internal::CaptureStderr();
        e.print();
        // print writes the title, the whole message including the location, and a newline.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + m + "\n");
    }
}

TEST(Xception, ExplicitLocation) {
    StrXception e("io.cpp", "void BufferedOutput::flush()", 12, "write error");
    EXPECT_STREQ(e.message.c_str(), "write error in <void BufferedOutput::flush()> (io.cpp:12)");
}

TEST(Xception, AssertPrint) {
    AssertXception e("priv->cams.len() > 0", "stars.cpp", "StarRenderer::StarRenderer()", 7);
    testing::internal::CaptureStderr();
    e.print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion Failed: 'priv->cams.len() > 0' in <StarRenderer::StarRenderer()> "
              "(stars.cpp:7)\n");

    try {
        check(0);
        FAIL();
    } catch (const AssertXception& a) {
        // XASSERT stores the condition's source text exactly as it was written.
        EXPECT_STREQ(a.condition, "len > 0");
        EXPECT_GT(a.line, 0);
    }
}

TEST(Xception, AssertTextIsCutAt4096Bytes) {
    std::string cond(5000, 'c');
    AssertXception e(cond.c_str(), "f.cpp", "fn", 1);
    // The 4096-byte buffer keeps one byte for the NUL, so 4095 bytes of text remain.
    EXPECT_EQ(e.text().len(), 4095);
}

TEST(Xception, Warning) {
    testing::internal::CaptureStderr();
    Xception::warning("void ByteArray::realloc(uword)", "spurious %s", "realloc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: spurious realloc in <void ByteArray::realloc(uword)>\n");
}

// Users see what went wrong; the source location is for developers.
TEST(Xception, TextLeavesOutTheSourceLocation) {
    StrXception e("osapi-mapping.cpp", "void OSAPI::FileMapping::map(fd_t, uword, int)", 44,
                  "mmap(file): %s", "Invalid argument");
    // text() stops at the recorded summary length, before the " in <...>" suffix.
    EXPECT_STREQ(e.text().c_str(), "mmap(file): Invalid argument");
    testing::internal::CaptureStderr();
    e.print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: mmap(file): Invalid argument in <void OSAPI::FileMapping::map(fd_t, uword, "
              "int)> (osapi-mapping.cpp:44)\n");
}
