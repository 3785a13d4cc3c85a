#include "base/io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/xception.h"

namespace {

// A source over a fixed text that can fail and counts how it is used.
class TextInput : public Input {
  public:
    explicit TextInput(std::string text) : text(std::move(text)) {}

    s64 curpos() const override { return pos; }
    int read(char* dst, int n) override {
        ++reads;
        if (fail) return -1;
        int k = std::min<int>(n, int(text.size() - pos));
        text.copy(dst, size_t(k), size_t(pos));
        pos += k;
        return k;
    }
    s64 seek_from_start(long long p) override {
        ++seeks;
        pos = p;
        return pos;
    }
    s64 seek_from_curpos(long long d) override { return seek_from_start(pos + d); }

    std::string text;
    s64 pos = 0;
    int reads = 0, seeks = 0;
    bool fail = false;
};

// A sink that records every write it is asked for and accepts at most `limit` bytes each.
class RecordingOutput : public Output {
  public:
    s64 curpos() const override { return pos; }
    int write(const char* src, int n) override {
        if (fail) return -1;
        int k = std::min(n, limit);
        writes.emplace_back(src, size_t(k));
        pos += k;
        return k;
    }
    s64 seek_from_start(long long p) override {
        pos = p;
        return pos;
    }
    s64 seek_from_curpos(long long d) override { return seek_from_start(pos + d); }

    std::string all() const {
        std::string s;
        for (const std::string& w : writes) s += w;
        return s;
    }

    std::vector<std::string> writes;
    s64 pos = 0;
    int limit = 1 << 30;
    bool fail = false;
};

// The line rules written the plain way: a line ends after CR or LF, and takes the
// next byte too when the two form CR LF or LF CR. NUL bytes are not kept.
std::vector<std::string> reference_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        any = true;
        if (c) cur += c;
        if (c == '\r' || c == '\n') {
            char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == other) cur += text[++i];
            lines.push_back(cur);
            cur.clear();
            any = false;
        }
    }
    if (any && !cur.empty()) lines.push_back(cur);
    return lines;
}

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const StrXception& e) {
        return e.message.c_str();
    }
    return "(no exception)";
}

}  // namespace

TEST(BufferedInput, ReadlineTerminatorsAcrossRefills) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", {"ab\r\n", "cd"}},
        {"ab\rcd", {"ab\r", "cd"}},
        {"ab\n\rcd\n", {"ab\n\r", "cd\n"}},
        {"a\n\nb\r\rc", {"a\n", "\n", "b\r", "\r", "c"}},
        {"\r\r\n\n\r\n", {"\r", "\r\n", "\n\r", "\n"}},
        {"one line", {"one line"}},
        {"", {}},
        {"x\r", {"x\r"}},
    };
    for (const Case& c : cases) {
        for (int size : {0, 1, 2, 3, 4, 64}) {
            TextInput src(c.text);
            BufferedInput in(src, size);
            s64 expected_pos = 0;
            for (const std::string& want : c.lines) {
                String got = in.readline();
                EXPECT_EQ(std::string(got.c_str()), want) << "buffer " << size;
                expected_pos += s64(want.size());
                EXPECT_EQ(in.curpos(), expected_pos) << "buffer " << size;
            }
            EXPECT_TRUE(in.readline().is_null()) << "buffer " << size;
            EXPECT_TRUE(in.readline().is_null()) << "buffer " << size;
        }
    }
}

TEST(BufferedInput, ReadlineMatchesPlainRulesOnRandomText) {
    std::mt19937 rng(7);
    // Mostly text, so that lines are long enough for the wide scans; tabs are other
    // control bytes the scans must step over. Odd rounds have only LF line ends.
    const char specials[] = {'\n', '\r', '\0', '\n'};
    const int sizes[] = {0, 1, 2, 3, 4, 5, 8, 15, 16, 17, 31, 32, 33, 64, 100, 4096};
    for (int round = 0; round < 600; ++round) {
        std::string text;
        int n = int(rng() % 800);
        for (int i = 0; i < n; ++i) {
            unsigned c = rng() % 60;
            if (c == 55)
                text += '\t';
            else if (c < 56)
                text += char('a' + c % 26);
            else
                text += round % 2 ? '\n' : specials[c - 56];
        }
        int size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
        TextInput src(text);
        BufferedInput in(src, size);
        std::vector<std::string> got;
        for (;;) {
            String line = in.readline();
            if (line.is_null()) break;
            got.push_back(line.c_str());
        }
        // An all-NUL last line comes back as an allocated empty text; drop it to compare.
        if (!got.empty() && got.back().empty()) got.pop_back();
        ASSERT_EQ(got, reference_lines(text)) << "buffer " << size << " round " << round;
        EXPECT_EQ(in.curpos(), s64(text.size()));
    }
}

TEST(BufferedInput, ReadlineMixesWithReadAndUnread) {
    TextInput src("ab\rcd\nef");
    BufferedInput in(src, 4);
    EXPECT_STREQ(in.readline().c_str(), "ab\r");
    // The byte peeked after the CR is pending: a second push-back is refused.
    EXPECT_EQ(in.curpos(), 3);
    EXPECT_NE(message_of([&] { in.unread('x'); }).find("can't unread more than 1 byte"),
              std::string::npos);
    char buf[3];
    ASSERT_EQ(in.read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cd\n");
    in.unread('\n');
    EXPECT_EQ(in.curpos(), 5);
    EXPECT_STREQ(in.readline().c_str(), "\n");
    EXPECT_STREQ(in.readline().c_str(), "ef");

    // A pushed-back byte that differs from the one read starts the next line.
    TextInput lines("line1\nline2\n");
    BufferedInput big(lines, 64);
    EXPECT_STREQ(big.readline().c_str(), "line1\n");
    ASSERT_EQ(big.read(buf, 1), 1);
    big.unread('X');
    EXPECT_STREQ(big.readline().c_str(), "Xine2\n");
    EXPECT_EQ(big.curpos(), 12);
}

TEST(BufferedInput, UnreadByte255AndSecondUnread) {
    TextInput src("");
    BufferedInput in(src, 4);
    in.unread(char(255));
    EXPECT_EQ(in.curpos(), -1);
    std::string m = message_of([&] { in.unread('a'); });
    EXPECT_EQ(m.rfind("can't unread more than 1 byte in <void BufferedInput::unread(char)> (", 0),
              0u)
        << m;
    char c = 0;
    ASSERT_EQ(in.read(&c, 1), 1);
    EXPECT_EQ(static_cast<unsigned char>(c), 255);
    EXPECT_EQ(in.curpos(), 0);
    EXPECT_EQ(in.read(&c, 1), 0);
}

TEST(BufferedInput, UnreadWorksUnbuffered) {
    TextInput src("ab\rcd");
    BufferedInput in(src, 0);
    EXPECT_STREQ(in.readline().c_str(), "ab\r");
    EXPECT_STREQ(in.readline().c_str(), "cd");
    in.unread('z');
    char buf[4];
    ASSERT_EQ(in.read(buf, 4), 1);
    EXPECT_EQ(buf[0], 'z');
}

TEST(BufferedInput, ShortSourceEndsTheStream) {
    TextInput src("abcdef");
    BufferedInput in(src, 4);
    char buf[10];
    EXPECT_EQ(in.read(buf, 10), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    int reads = src.reads;
    EXPECT_EQ(in.read(buf, 10), 0);
    EXPECT_EQ(in.read(buf, 1), 0);
    EXPECT_EQ(src.reads, reads);  // at end: the source is not asked again
    EXPECT_EQ(in.curpos(), 6);
    EXPECT_EQ(in.read(buf, 0), 0);
}

TEST(BufferedInput, LargeReadsBypassTheBuffer) {
    TextInput src("0123456789");
    BufferedInput in(src, 4);
    char buf[10];
    ASSERT_EQ(in.read(buf, 1), 1);  // fills the buffer with 0123
    ASSERT_EQ(in.read(buf, 7), 7);  // 123 from the buffer, 4567 straight from the source
    EXPECT_EQ(std::string(buf, 7), "1234567");
    EXPECT_EQ(src.reads, 2);
    ASSERT_EQ(in.read(buf, 5), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(in.curpos(), 10);
}

TEST(BufferedInput, Seeks) {
    TextInput src("0123456789");
    BufferedInput in(src, 4);
    char c;
    ASSERT_EQ(in.read(&c, 1), 1);
    int reads = src.reads;
    EXPECT_EQ(in.seek_from_start(1), 1);
    EXPECT_EQ(in.seek_from_curpos(0), 1);
    EXPECT_EQ(src.seeks, 0);
    ASSERT_EQ(in.read(&c, 1), 1);  // still buffered
    EXPECT_EQ(c, '1');
    EXPECT_EQ(src.reads, reads);

    in.unread('x');
    EXPECT_EQ(in.seek_from_curpos(5), 6);  // absolute from the logical position 1
    EXPECT_EQ(src.pos, 6);
    EXPECT_STREQ(in.readline().c_str(), "6789");
    EXPECT_EQ(in.seek_from_start(0), 0);  // clears the end of stream
    EXPECT_STREQ(in.readline().c_str(), "0123456789");
}

TEST(BufferedInput, SourceErrors) {
    TextInput src("abc");
    src.fail = true;
    {
        BufferedInput in(src, 0);
        std::string m = message_of([&] { in.readline(); });
        EXPECT_EQ(m.rfind("read error in <String BufferedInput::readline()> (", 0), 0u) << m;
        EXPECT_EQ(in.curpos(), 0);
    }
    {
        // A failed refill ends the buffered stream like an end of file.
        BufferedInput in(src, 4);
        char buf[2];
        EXPECT_EQ(in.read(buf, 2), 0);
        EXPECT_TRUE(in.readline().is_null());
        EXPECT_EQ(in.curpos(), 0);
    }
}

TEST(BufferedOutput, FlushThenBypass) {
    RecordingOutput sink;
    {
        BufferedOutput out(sink, 4);
        EXPECT_EQ(out.write("abc", 3), 3);
        EXPECT_TRUE(sink.writes.empty());
        EXPECT_EQ(out.write("defgh", 5), 5);  // abc flushed, then defgh straight through
        ASSERT_EQ(sink.writes.size(), 2u);
        EXPECT_EQ(sink.writes[0], "abc");
        EXPECT_EQ(sink.writes[1], "defgh");
        EXPECT_EQ(out.write("ij", 2), 2);
        EXPECT_EQ(out.write("kl", 2), 2);  // fills the buffer exactly
        EXPECT_EQ(sink.writes.size(), 2u);
        EXPECT_EQ(out.write("m", 1), 1);  // no room: ijkl goes out first
        EXPECT_EQ(sink.writes.back(), "ijkl");
        EXPECT_EQ(out.curpos(), 13);
    }
    EXPECT_EQ(sink.all(), "abcdefghijklm");  // the destructor flushed m
}

TEST(BufferedOutput, FlushRetriesPartialWritesAndSeeksFlush) {
    RecordingOutput sink;
    sink.limit = 3;
    BufferedOutput out(sink, 8);
    out.write("abcdefg", 7);
    out.flush();
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"abc", "def", "g"}));
    out.write("xy", 2);
    EXPECT_EQ(out.seek_from_start(9), 9);  // the current position: nothing flushed
    EXPECT_EQ(sink.writes.size(), 3u);
    EXPECT_EQ(out.seek_from_curpos(-4), 5);
    EXPECT_EQ(sink.writes.back(), "xy");
    EXPECT_EQ(sink.pos, 5);
    BufferedOutput direct(sink, 0);
    EXPECT_EQ(direct.write("hello", 5), 3);
    EXPECT_EQ(direct.curpos(), 3);
}

TEST(BufferedOutput, WriteErrors) {
    RecordingOutput sink;
    {
        BufferedOutput out(sink, 4);
        out.write("abc", 3);
        sink.fail = true;
        std::string m = message_of([&] { out.flush(); });
        EXPECT_EQ(m.rfind("write error in <void BufferedOutput::flush()> (", 0), 0u) << m;
        // The bytes are still waiting: a later flush delivers them.
        sink.fail = false;
        out.flush();
        EXPECT_EQ(sink.all(), "abc");

        out.write("de", 2);
        sink.fail = true;
        testing::internal::CaptureStderr();
    }
    // A destructor that cannot flush warns and lets the program go on.
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.rfind("warning: 2 bytes not written: write error", 0), 0u) << warning;

    RecordingOutput stuck;
    stuck.limit = 0;
    BufferedOutput out(stuck, 4);
    out.write("a", 1);
    EXPECT_NE(message_of([&] { out.flush(); }).find("write error"), std::string::npos);
    stuck.limit = 1;
}
