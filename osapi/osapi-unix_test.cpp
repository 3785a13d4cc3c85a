/*
 * Checks the POSIX OS layer against the system calls it wraps: how open modes become access flags,
 * close-on-exec and creation permissions, how each wrapper's error message carries the system
 * error text and a location, and how dup, dup2, set_blocking, seeks, sizes, syncs and the closing
 * of FileDescriptor and DiskFile behave. Each test builds its files in a TempDir and reads the
 * results back through the raw system calls. Most tests are table-driven, with SCOPED_TRACE or a
 * streamed label naming the failing case.
 */
#include "osapi/osapi-unix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "osapi/osapi-testing.h"

using namespace osapi_testing;

namespace {

// A descriptor number that is certainly not open.
int closed_fd() {
    // dup returns the lowest free descriptor, so closing it at once leaves a number that nothing
    // holds until the next open; this needs descriptor 0 to be open.
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

}  // namespace

// Each row pairs a mode and whether the file exists beforehand with the expected errno, or with
// the access mode and the contents afterwards. A mode with the bit of value 4 is refused with
// EINVAL without touching the file, even when it also holds READ or WRITE.
TEST(OsapiOpen, ModesFlagsAndFailures) {
    struct Case {
        int mode;
        bool exists;
        int err;      // 0: opens
        int accmode;  // when it opens
        // The file's expected contents after the call, or nullptr when the file must not exist.
        // The write rows expect "" from an existing "hello", so WRITE and READ | WRITE truncate.
        const char* after;
    } cases[] = {
        {OSAPI::READ, true, 0, O_RDONLY, "hello"},
        {0, true, 0, O_RDONLY, "hello"},
        {OSAPI::WRITE, true, 0, O_WRONLY, ""},
        {OSAPI::READ | OSAPI::WRITE, true, 0, O_RDWR, ""},
        {OSAPI::WRITE, false, 0, O_WRONLY, ""},
        {OSAPI::WRITE | OSAPI::EXCLUSIVE, false, 0, O_WRONLY, ""},
        {OSAPI::WRITE | OSAPI::EXCLUSIVE, true, EEXIST, 0, "hello"},
        {OSAPI::READ, false, ENOENT, 0, nullptr},
        {4, true, EINVAL, 0, "hello"},
        {OSAPI::READ | 4, true, EINVAL, 0, "hello"},
        {OSAPI::WRITE | 4, false, EINVAL, 0, nullptr},
    };
    // With umask 022, a file created with permissions 0664 ends up as 0664 & ~022 = 0644, the
    // value checked below; the old mask is put back after the loop.
    mode_t old_mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << (c.exists ? " existing" : " missing"));
        // A fresh directory per case, so no file is left over from a previous row.
        TempDir tmp;
        std::string path = tmp.path("f");
        if (c.exists) put_file(path, "hello");
        // A failing case is checked twice: open must raise the message with the system error text,
        // and open_can_fail must return -1 instead.
        if (c.err) {
            EXPECT_EQ(text_of(message_of([&] { OSAPI::open(path.c_str(), c.mode); })),
                      with_error("opening file \"" + path + "\": ", c.err));
            EXPECT_EQ(OSAPI::open_can_fail(path.c_str(), c.mode), -1);
        } else {
            for (bool can_fail : {false, true}) {
                // On the first pass, open already created the file, so an exclusive open on the
                // second pass would fail with EEXIST unless the file is removed first.
                if (can_fail && (c.mode & OSAPI::EXCLUSIVE)) ::unlink(path.c_str());
                OSAPI::fd_t fd = can_fail ? OSAPI::open_can_fail(path.c_str(), c.mode)
                                          : OSAPI::open(path.c_str(), c.mode);
                ASSERT_GE(fd, 0);
                // O_ACCMODE keeps only the read/write access bits, leaving out flags such as
                // O_CREAT or O_TRUNC.
                EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, c.accmode);
                EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
                ::close(fd);
            }
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // The permissions are checked only for files that open itself created.
            if (!c.exists) {
                EXPECT_EQ(st.st_mode & 0777, 0644u);
            }
        }
        if (c.after) {
            EXPECT_EQ(get_file(path), c.after);
        } else {
            EXPECT_FALSE(exists(path));
        }
    }
    ::umask(old_mask);
}

// Every wrapper's failure is forced with a descriptor or argument the kernel refuses: ro and wo
// give EBADF for the wrong direction, the pipe gives ESPIPE for positioned I/O and seeks, a closed
// number gives EBADF, and an empty file or a zero-sized anonymous mapping gives EINVAL.
TEST(OsapiDescriptors, ErrorMessagesCarryTheSystemText) {
    TempDir tmp;
    std::string empty = tmp.path("empty");
    put_file(empty, "");
    int ro = ::open(empty.c_str(), O_RDONLY);
    int wo = ::open(empty.c_str(), O_WRONLY);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    int bad = closed_fd();
    char buf[8] = {};
    // The first page above address zero, which is never mapped.
    long page = ::sysconf(_SC_PAGESIZE);
    void* hole = reinterpret_cast<void*>(page);

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"read", [&] { OSAPI::read(wo, buf, 1); }, with_error("read: ", EBADF)},
        {"pread", [&] { OSAPI::pread(pipe_fds[0], buf, 1, 0); }, with_error("read: ", ESPIPE)},
        {"read_short", [&] { OSAPI::read_short(bad, buf, 1); }, with_error("read: ", EBADF)},
        {"write", [&] { OSAPI::write(ro, buf, 1); }, with_error("write: ", EBADF)},
        {"pwrite", [&] { OSAPI::pwrite(pipe_fds[1], buf, 1, 0); }, with_error("write: ", ESPIPE)},
        {"lseek", [&] { OSAPI::lseek(pipe_fds[0], 0, SEEK_SET); }, with_error("lseek: ", ESPIPE)},
        {"getsize fd", [&] { OSAPI::getsize(bad); }, with_error("fstat: ", EBADF)},
        {"getsize path", [&] { OSAPI::getsize(tmp.path("missing").c_str()); },
         with_error("stat: ", ENOENT)},
        {"truncate", [&] { OSAPI::truncate(bad, 0); }, with_error("ftruncate: ", EBADF)},
        {"sync", [&] { OSAPI::sync(bad); }, with_error("fsync: ", EBADF)},
        {"datasync", [&] { OSAPI::datasync(bad); }, with_error("fsync: ", EBADF)},
        {"close", [&] { OSAPI::close(bad); }, with_error("close: ", EBADF)},
        {"dup", [&] { OSAPI::dup(bad); }, with_error("dup: ", EBADF)},
        {"dup2", [&] { OSAPI::dup2(bad, bad + 1); }, with_error("dup2: ", EBADF)},
        {"close_on_exec", [&] { OSAPI::close_on_exec(bad); }, with_error("fcntl: ", EBADF)},
        {"set_blocking", [&] { OSAPI::set_blocking(bad, false); }, with_error("fcntl: ", EBADF)},
        {"ioctl", [&] { OSAPI::FileDescriptor(ro).ioctl(TIOCGWINSZ, buf); },
         with_error("ioctl: ", ENOTTY)},
        {"stat",
         [&] {
             // DiskFile is given the closed number directly; if stat throws, fd is reset to -1
             // before rethrowing, so the destructor does not also try to close it and print a
             // warning.
             OSAPI::DiskFile f;
             f.fd = bad;
             struct stat st;
             try {
                 f.stat(&st);
             } catch (...) {
                 f.fd = -1;
                 throw;
             }
         },
         with_error("fstat: ", EBADF)},
        {"map empty file", [&] { OSAPI::FileMapping m(empty.c_str(), OSAPI::READ); },
         with_error("mmap(file): ", EINVAL)},
        {"map bad fd", [&] { OSAPI::FileMapping m(bad, 16, OSAPI::READ); },
         with_error("mmap(file): ", EBADF)},
        {"anonymous", [&] { OSAPI::AnonMapping m(0, false); },
         with_error("mmap(anonymous): ", EINVAL)},
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer turns mlock into a no-op
        {"mlock", [&] { OSAPI::LockMemory l(hole, page); }, with_error("mlock: ", ENOMEM)},
#endif
    };
    (void)hole;
    // text_of must match the system text exactly, and the full message must also carry the " in <"
    // location part.
    for (const Case& c : cases) {
        std::string m = message_of(c.call);
        EXPECT_EQ(text_of(m), c.text) << c.what;
        EXPECT_NE(m.find(" in <"), std::string::npos) << c.what;
    }
    for (int fd : {ro, wo, pipe_fds[0], pipe_fds[1]}) ::close(fd);
}

// The write through copy moves the position shared with fd to 2, and the write through fd moves it
// to 4, which is what the dup2 calls below must leave unchanged.
TEST(OsapiDescriptors, DupAndDup2) {
    TempDir tmp;
    std::string path = tmp.path("f");
    OSAPI::fd_t fd = OSAPI::open(path.c_str(), OSAPI::WRITE);
    OSAPI::fd_t copy = OSAPI::dup(fd);
    EXPECT_NE(copy, fd);
    OSAPI::write(copy, "ab", 2);
    OSAPI::write(fd, "cd", 2);  // the copy shares the file position

    // Same descriptor on both sides: nothing happens, even for one that is not open.
    int bad = closed_fd();
    // dup2 of a descriptor onto itself does nothing, so even a number that is not open raises
    // nothing.
    EXPECT_NO_THROW(OSAPI::dup2(bad, bad));
    EXPECT_NO_THROW(OSAPI::dup2(fd, fd));
    EXPECT_EQ(OSAPI::lseek(fd, 0, SEEK_CUR), 4);

    int other = ::open("/dev/null", O_WRONLY);
    // dup2 closes /dev/null behind other and makes other refer to the file at position 4, so "ef"
    // lands after "abcd".
    OSAPI::dup2(fd, other);
    OSAPI::write(other, "ef", 2);
    for (int d : {fd, copy, other}) OSAPI::close(d);
    EXPECT_EQ(get_file(path), "abcdef");
}

TEST(OsapiDescriptors, SetBlockingIsAbsoluteAndKeepsOtherFlags) {
    TempDir tmp;
    std::string path = tmp.path("f");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Repeated values check that set_blocking sets the state outright instead of toggling it, and
    // each step checks that O_APPEND survives.
    for (bool blocking : {false, false, true, true, false, true}) {
        OSAPI::set_blocking(fd, blocking);
        int fl = ::fcntl(fd, F_GETFL);
        EXPECT_EQ((fl & O_NONBLOCK) == 0, blocking);
        EXPECT_TRUE(fl & O_APPEND);
    }
    ::close(fd);
}

TEST(OsapiDescriptors, PositionsSizesAndSyncs) {
    TempDir tmp;
    std::string path = tmp.path("f");
    put_file(path, "0123456789");
    OSAPI::fd_t fd = OSAPI::open_can_fail(path.c_str(), OSAPI::READ);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OSAPI::getsize(fd), 10u);
    EXPECT_EQ(OSAPI::getsize(path.c_str()), 10u);
    // 3 bytes back from the end of a 10-byte file is offset 7, so the next read returns "789".
    EXPECT_EQ(OSAPI::lseek(fd, -3, SEEK_END), 7);
    char buf[4] = {};
    EXPECT_EQ(OSAPI::read(fd, buf, 3), 3);
    EXPECT_STREQ(buf, "789");
    OSAPI::close(fd);

    int rw = ::open(path.c_str(), O_RDWR);
    OSAPI::truncate(rw, 4);
    EXPECT_EQ(OSAPI::getsize(path.c_str()), 4u);
    // 1 << 20 is 1048576 bytes; growing past the end adds a hole rather than written data.
    OSAPI::truncate(rw, 1 << 20);  // grows, sparse
    EXPECT_EQ(OSAPI::getsize(rw), 1u << 20);
    EXPECT_NO_THROW(OSAPI::sync(rw));
    EXPECT_NO_THROW(OSAPI::datasync(rw));
    // sync with no descriptor flushes the whole system.
    OSAPI::sync();
    ::close(rw);

    sword page = OSAPI::get_page_size();
    EXPECT_EQ(page, ::sysconf(_SC_PAGESIZE));
    // A power of two has a single set bit, so page & (page - 1) is 0.
    EXPECT_EQ(page & (page - 1), 0);
}

TEST(OsapiDescriptors, FileDescriptorAndDiskFileClose) {
    TempDir tmp;
    std::string path = tmp.path("f");
    put_file(path, "x");

    OSAPI::FileDescriptor d(::open(path.c_str(), O_RDONLY));
    int n = d.fd;
    d.close();
    // close marks the object closed with fd -1, which makes a second close harmless; fcntl on the
    // old number failing shows the descriptor really was released.
    EXPECT_EQ(d.fd, -1);
    EXPECT_EQ(::fcntl(n, F_GETFD), -1);
    EXPECT_NO_THROW(d.close());  // twice is harmless

    {
        OSAPI::DiskFile f(path.c_str(), OSAPI::READ);
        n = f.fd;
        EXPECT_TRUE(::fcntl(n, F_GETFD) & FD_CLOEXEC);
        // The access time is set to 1000000000 and the modification time to 1234567890.5 s;
        // get_mtime is expected to give only the whole seconds.
        struct timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_EQ(f.get_mtime(), 1234567890);
        struct stat st;
        f.stat(&st);
        EXPECT_EQ(st.st_size, 1);
    }
    EXPECT_EQ(::fcntl(n, F_GETFD), -1);  // closed by the destructor

    // A close that fails in the destructor is a warning, not an exception.
    testing::internal::CaptureStderr();
    { OSAPI::DiskFile f(closed_fd()); }
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the very start, so stderr must begin with the warning
    // text and its location.
    EXPECT_EQ(err.rfind(with_error("warning: close: ", EBADF) + " in <", 0), 0u) << err;
    EXPECT_NE(err.find("DiskFile::~DiskFile()"), std::string::npos) << err;
}
