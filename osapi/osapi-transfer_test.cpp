#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "osapi/osapi-testing.h"
#include "osapi/osapi-unix.h"

using namespace osapi_testing;

namespace {

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Pipe {
    int rd, wr;
    Pipe() {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        rd = fds[0];
        wr = fds[1];
    }
    ~Pipe() {
        if (rd != -1) ::close(rd);
        if (wr != -1) ::close(wr);
    }
    void close_write() {
        ::close(wr);
        wr = -1;
    }
};

std::atomic<int> signals_seen{0};
void count_signal(int) {
    signals_seen++;
}

// Runs reader (which blocks in a read on an empty pipe) in a thread and
// interrupts it with a signal that does not restart system calls, then feeds
// it the bytes. Returns what the reader got.
std::string interrupted_read(const std::function<std::string(int)>& reader) {
    struct sigaction sa = {}, old;
    sa.sa_handler = count_signal;  // no SA_RESTART: the blocked read fails with EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &old);
    signals_seen = 0;

    Pipe p;
    std::string got;
    std::thread t([&] { got = reader(p.rd); });
    pause_ms(50);  // let the reader block
    pthread_kill(t.native_handle(), SIGUSR1);
    while (signals_seen == 0) pause_ms(1);
    pause_ms(20);
    ::write(p.wr, "data", 4);
    t.join();
    sigaction(SIGUSR1, &old, nullptr);
    return got;
}

}  // namespace

TEST(OsapiTransfer, ShortFileAndEmptyRequests) {
    TempDir tmp;
    std::string path = tmp.path("four");
    std::ofstream(path) << "abcd";
    int fd = ::open(path.c_str(), O_RDONLY);
    char buf[10];
    EXPECT_EQ(text_of(message_of([&] { OSAPI::read(fd, buf, 10); })), "unexpected EOF");
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(OSAPI::read_short(fd, buf, 10), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(OSAPI::read_short(fd, buf, 10), 0);
    EXPECT_EQ(text_of(message_of([&] { OSAPI::pread(fd, buf, 3, 2); })), "unexpected EOF");
    ::close(fd);

    // Nothing to transfer: no system call, so even a descriptor that is not open works.
    EXPECT_EQ(OSAPI::read(-1, nullptr, 0), 0);
    EXPECT_EQ(OSAPI::write(-1, nullptr, 0), 0);
    EXPECT_EQ(OSAPI::pread(-1, nullptr, 0, 5), 0);
    EXPECT_EQ(OSAPI::pwrite(-1, nullptr, 0, 5), 0);
}

TEST(OsapiTransfer, PositionalTransfersLeaveThePositionAlone) {
    TempDir tmp;
    std::string path = tmp.path("f");
    std::ofstream(path) << "0123456789";
    int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(OSAPI::pwrite(fd, "AB", 2, 4), 2);
    char buf[4] = {};
    EXPECT_EQ(OSAPI::pread(fd, buf, 3, 3), 3);
    EXPECT_STREQ(buf, "3AB");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(OSAPI::pwrite(fd, "xyz", 3, 12), 3);  // past the end: the gap reads as zeros
    EXPECT_EQ(OSAPI::getsize(fd), 15u);
    ::close(fd);
}

TEST(OsapiTransfer, WholeReadGathersPiecesUntilEndOfFile) {
    Pipe p;
    std::thread writer([&] {
        ::write(p.wr, "abc", 3);
        pause_ms(20);
        ::write(p.wr, "defg", 4);
        pause_ms(20);
        ::write(p.wr, "hi", 2);
        p.close_write();
    });
    char buf[8];
    EXPECT_EQ(OSAPI::read(p.rd, buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
    EXPECT_EQ(text_of(message_of([&] { OSAPI::read(p.rd, buf, 3); })), "unexpected EOF");
    writer.join();
}

TEST(OsapiTransfer, NonBlockingDescriptorsAreRetried) {
    Pipe p;
    OSAPI::set_blocking(p.rd, false);
    char buf[64];
    EXPECT_EQ(OSAPI::read_short(p.rd, buf, sizeof buf), 0);  // would block

    std::thread late_writer([&] {
        pause_ms(30);
        ::write(p.wr, "hello", 5);
    });
    EXPECT_EQ(OSAPI::read(p.rd, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    late_writer.join();

    // A full pipe: the write is retried until a reader makes room.
    OSAPI::set_blocking(p.wr, false);
    std::string block(4096, 'x');
    sword filled = 0;
    for (ssize_t k; (k = ::write(p.wr, block.data(), block.size())) > 0;) filled += k;
    ASSERT_EQ(errno, EAGAIN);
    std::string more(10000, 'y');
    sword drained = 0;
    std::thread reader([&] {
        pause_ms(30);
        char chunk[4096];
        OSAPI::set_blocking(p.rd, true);
        while (drained < filled + sword(more.size()))
            drained += OSAPI::read_short(p.rd, chunk, sizeof chunk);
    });
    EXPECT_EQ(OSAPI::write(p.wr, more.data(), more.size()), sword(more.size()));
    reader.join();
    EXPECT_EQ(drained, filled + sword(more.size()));
}

TEST(OsapiTransfer, InterruptedReadsAreRetried) {
    EXPECT_EQ(interrupted_read([](int fd) {
                  char buf[4];
                  OSAPI::read(fd, buf, 4);
                  return std::string(buf, 4);
              }),
              "data");
    EXPECT_GT(signals_seen.load(), 0);
    EXPECT_EQ(interrupted_read([](int fd) {
                  char buf[16];
                  return std::string(buf, OSAPI::read_short(fd, buf, sizeof buf));
              }),
              "data");
}
