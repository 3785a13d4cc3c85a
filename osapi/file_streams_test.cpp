/*
 * Tests the file stream classes over real temporary files: FileInput and FileOutput reading,
 * writing and seeking, BufferedInput reading lines through a FileInput, and BufferedFileOutput
 * flushing its buffer and then closing, or leaving open, its descriptor on destruction. A closed
 * descriptor shows that a seek to the current position makes no system call, while a real seek,
 * read or write raises with the system's error text. A read-only descriptor shows that a final
 * flush that fails becomes a warning on stderr.
 */
#include "osapi/file_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "osapi/osapi-testing.h"

using namespace osapi_testing;

namespace {

// F_GETFD fails with -1 on a descriptor that is not open, so this tells whether a destructor
// closed it.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(FileInput, ReadsAndSeeks) {
    TempDir t;
    std::string p = t.path("four");
    put_file(p, "abcd");
    OSAPI::DiskFile file(p.c_str(), OSAPI::READ);
    OSAPI::FileInput in(file);
    char buf[10];
    // Asking 10 bytes of a 4-byte file returns the short count 4, and a read at the end returns 0.
    EXPECT_EQ(in.read(buf, 10), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(in.read(buf, 10), 0);
    EXPECT_EQ(in.curpos(), 4);
    EXPECT_EQ(in.seek_from_start(1), 1);
    EXPECT_EQ(in.read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // After "bc" was read from position 1 the position is 3, so -3 lands on 0 and the next byte is
    // 'a'.
    EXPECT_EQ(in.seek_from_curpos(-3), 0);
    EXPECT_EQ(in.read(buf, 1), 1);
    EXPECT_EQ(buf[0], 'a');
}

TEST(FileInput, SeeksToWhereItIsMakeNoSystemCall) {
    // A closed descriptor: any lseek would fail.
    OSAPI::DiskFile closed;
    OSAPI::FileInput in(closed);
    // A fresh object is at 0, so seeking to 0 returns without lseek; a real call on the closed
    // descriptor would raise, as the seek to 3 below does.
    EXPECT_EQ(in.seek_from_start(0), 0);
    EXPECT_EQ(in.seek_from_curpos(0), 0);
    OSAPI::FileOutput out(closed);
    EXPECT_EQ(out.seek_from_start(0), 0);
    EXPECT_EQ(out.seek_from_curpos(0), 0);

    EXPECT_EQ(text_of(message_of([&] { in.seek_from_start(3); })), with_error("lseek: ", EBADF));
    char c;
    EXPECT_EQ(text_of(message_of([&] { in.read(&c, 1); })), with_error("read: ", EBADF));
    EXPECT_EQ(text_of(message_of([&] { out.write("x", 1); })), with_error("write: ", EBADF));
}

TEST(FileInput, ReadlineOverARealFile) {
    TempDir t;
    std::string p = t.path("lines.csv");
    std::string text;
    // 5000 lines of about 20 bytes make roughly 100 KB, many times the 4096-byte buffer, so lines
    // straddle refills; the "\r\n" endings stay in each returned line, and "last" has no ending at
    // all.
    for (int i = 0; i < 5000; ++i) text += "HIP" + std::to_string(i) + ",1.5,-0.25\r\n";
    text += "last";
    put_file(p, text);
    OSAPI::DiskFile file(p.c_str(), OSAPI::READ);
    OSAPI::FileInput source(file);
    BufferedInput in(source, 4096);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(std::string(in.readline().c_str()), "HIP" + std::to_string(i) + ",1.5,-0.25\r\n");
    EXPECT_STREQ(in.readline().c_str(), "last");
    // Past the last line readline returns a null string.
    EXPECT_TRUE(in.readline().is_null());
    // Both the buffered reader and its source end at the file size: the source was read to its
    // end.
    EXPECT_EQ(in.curpos(), s64(text.size()));
    EXPECT_EQ(source.curpos(), s64(text.size()));
}

TEST(FileOutput, WritesAndSeeks) {
    TempDir t;
    std::string p = t.path("out");
    {
        OSAPI::DiskFile file(p.c_str(), OSAPI::WRITE);
        OSAPI::FileOutput out(file);
        EXPECT_EQ(out.write("hello world", 11), 11);
        EXPECT_EQ(out.curpos(), 11);
        // From 11, -5 gives 6, so "there" overwrites "world"; then 'J' overwrites 'h' at 0, giving
        // "Jello there".
        EXPECT_EQ(out.seek_from_curpos(-5), 6);
        EXPECT_EQ(out.write("there", 5), 5);
        EXPECT_EQ(out.seek_from_start(0), 0);
        EXPECT_EQ(out.write("J", 1), 1);
    }
    EXPECT_EQ(get_file(p), "Jello there");
}

TEST(BufferedFileOutput, FlushesAndClosesOnDestruction) {
    TempDir t;
    std::string p = t.path("out");
    int fd;
    {
        // Built from a path, it opens and owns the file; fd is kept to check afterwards that
        // destruction closed it.
        OSAPI::BufferedFileOutput out(p.c_str());
        fd = out.file.fd;
        for (int i = 0; i < 10000; ++i) out.write("0123456789", 10);
        EXPECT_EQ(out.curpos(), 100000);
    }
    EXPECT_EQ(get_file(p), [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "0123456789";
        return s;
    }());
    EXPECT_FALSE(is_open(fd));

    fd = OSAPI::open(p.c_str(), OSAPI::WRITE);
    {
        // With false the descriptor stays open after destruction, yet the buffered bytes are still
        // written.
        OSAPI::BufferedFileOutput out(fd, false, 16);
        out.write("kept open", 9);
    }
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(get_file(p), "kept open");
    {
        // The shared descriptor's offset is at 9, so "!" lands after "kept open"; true closes the
        // descriptor on destruction.
        OSAPI::BufferedFileOutput out(fd, true);
        out.write("!", 1);
    }
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(get_file(p), "kept open!");
}

TEST(BufferedFileOutput, FailedFinalFlushWarns) {
    TempDir t;
    std::string p = t.path("read-only");
    put_file(p, "");
    testing::internal::CaptureStderr();
    {
        // The descriptor is read-only, so the final flush fails with EBADF; the destructor reports
        // the 4 lost bytes as a warning instead of raising.
        OSAPI::BufferedFileOutput out(OSAPI::open(p.c_str(), OSAPI::READ), true);
        out.write("lost", 4);
    }
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.rfind("warning: 4 bytes not written: " + with_error("write: ", EBADF), 0), 0u)
        << warning;
}
