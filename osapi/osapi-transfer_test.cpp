#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "osapi/osapi-testing.h"
#include "osapi/osapi-unix.h"

using namespace osapi_testing;

namespace {

// Waits until `done` holds. The threads of these tests are ordered by what the
// system tells of them, never by a guess at how long a step takes; the
// deadline only turns a handshake that cannot complete into a failure.
template <typename Done>
void await(const char* what, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "gave up waiting until %s\n", what);
            std::abort();
        }
        std::this_thread::yield();
    }
}

// What the system tells of one thread of this process: the system call it
// sleeps in, and how many read and write calls it has completed, failed ones
// included. Made in the thread it describes.
class ThreadProbe {
  public:
    ThreadProbe() : task("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/") {}

    bool sleeps_in_read() const {
        std::string stat = get_file(task + "stat");
        std::string::size_type name_end = stat.rfind(") ");
        bool sleeping = name_end != std::string::npos && stat[name_end + 2] == 'S';
        return sleeping && get_file(task + "syscall").rfind(std::to_string(SYS_read) + " ", 0) == 0;
    }
    unsigned long reads() const { return io_count("syscr: "); }
    unsigned long writes() const { return io_count("syscw: "); }

  private:
    unsigned long io_count(const char* key) const {
        std::string io = get_file(task + "io");
        std::string::size_type at = io.find(key);
        return at == std::string::npos ? 0 : std::stoul(io.substr(at + std::strlen(key)));
    }
    std::string task;
};

// Bytes written into a pipe and not yet read.
int unread(int rd) {
    int n = 0;
    ::ioctl(rd, FIONREAD, &n);
    return n;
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
    std::atomic<const ThreadProbe*> probe{nullptr};
    std::thread t([&] {
        const ThreadProbe self;
        probe = &self;
        got = reader(p.rd);
    });
    await("the reader is blocked in read", [&] { return probe && probe.load()->sleeps_in_read(); });
    pthread_kill(t.native_handle(), SIGUSR1);
    // The handler runs as the read returns EINTR; the reader then reads again.
    await("the signal is handled", [] { return signals_seen > 0; });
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

// A write that crosses the file-size limit is cut short there; the whole
// write goes on with the rest at once, which the limit refuses.
TEST(OsapiTransfer, PositionalWritesGoOnAfterAShortWrite) {
    TempDir tmp;
    const std::string path = tmp.path("f");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    {
        FileSizeLimit limit(10);
        EXPECT_EQ(OSAPI::pwrite_can_fail(fd, "abcdefgh", 8, 0), 0);
        EXPECT_EQ(OSAPI::pwrite_can_fail(fd, "0123456789", 10, 4), EFBIG);
        EXPECT_EQ(text_of(message_of([&] { OSAPI::pwrite(fd, "z", 1, 10); })),
                  with_error("write: ", EFBIG));
    }
    EXPECT_EQ(get_file(path), "abcd012345");
    EXPECT_EQ(OSAPI::pwrite_can_fail(-1, nullptr, 0, 5), 0);  // nothing to write: no call
    ::close(fd);
}

TEST(OsapiTransfer, WholeReadGathersPiecesUntilEndOfFile) {
    Pipe p;
    std::thread writer([&] {
        // Each piece is written once the reader has taken the one before.
        ::write(p.wr, "abc", 3);
        await("the reader takes abc", [&] { return unread(p.rd) == 0; });
        ::write(p.wr, "defg", 4);
        await("the reader takes defg", [&] { return unread(p.rd) == 0; });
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

    // The writer waits until the reader has tried the empty pipe at least once.
    const ThreadProbe self;
    std::atomic<bool> reading{false};
    std::thread late_writer([&] {
        await("the reader starts", [&] { return reading.load(); });
        const unsigned long before = self.reads();
        await("the reader finds the pipe empty", [&] { return self.reads() > before; });
        ::write(p.wr, "hello", 5);
    });
    reading = true;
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
    std::atomic<bool> writing{false};
    std::thread reader([&] {
        // Room is made only once the writer has found the pipe full.
        await("the writer starts", [&] { return writing.load(); });
        const unsigned long before = self.writes();
        await("the writer finds the pipe full", [&] { return self.writes() > before; });
        char chunk[4096];
        OSAPI::set_blocking(p.rd, true);
        while (drained < filled + sword(more.size()))
            drained += OSAPI::read_short(p.rd, chunk, sizeof chunk);
    });
    writing = true;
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
