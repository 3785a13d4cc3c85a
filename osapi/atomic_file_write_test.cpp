#include "osapi/atomic_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "base/array.h"
#include "osapi/osapi-testing.h"

using namespace osapi_testing;

namespace {

void write_all(OSAPI::fd_t fd, const std::string& bytes) {
    OSAPI::write(fd, bytes.data(), bytes.size());
}

}  // namespace

TEST(AtomicFileWrite, TemporaryNameAndRemovalWhenNotCompleted) {
    TempDir t;
    std::string out = t.path("out.dat"), tmp = out + ".inprogress";
    put_file(out, "old");
    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        EXPECT_STREQ(w.path.c_str(), out.c_str());
        EXPECT_STREQ(w.tmp.c_str(), tmp.c_str());
        EXPECT_FALSE(w.done);
        EXPECT_TRUE(exists(tmp));
        write_all(w.fd, "half a datab");
        OSAPI::close(w.fd);
    }
    EXPECT_FALSE(exists(tmp));
    EXPECT_EQ(get_file(out), "old");

    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        write_all(w.fd, "whatever");
        w.abort();
        EXPECT_TRUE(w.done);
        EXPECT_FALSE(exists(tmp));
        OSAPI::close(w.fd);
    }
    EXPECT_EQ(get_file(out), "old");

    std::string missing = t.path("no/such.dat");
    EXPECT_EQ(text_of(message_of([&] { OSAPI::AtomicFileWrite w(missing.c_str(), OSAPI::WRITE); })),
              "opening file \"" + missing + ".inprogress\": " + std::strerror(ENOENT));
}

TEST(AtomicFileWrite, CompleteReplacesTheFile) {
    TempDir t;
    std::string out = t.path("out.dat"), tmp = out + ".inprogress";
    put_file(out, "old");
    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        write_all(w.fd, "new contents");
        EXPECT_EQ(get_file(out), "old");  // readers still see the old file
        w.complete();
        EXPECT_TRUE(w.done);
        OSAPI::close(w.fd);
    }
    EXPECT_EQ(get_file(out), "new contents");
    EXPECT_FALSE(exists(tmp));
    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        write_all(w.fd, "newer");
        OSAPI::close(w.fd);
        w.complete_nosync();
    }
    EXPECT_EQ(get_file(out), "newer");
    EXPECT_FALSE(exists(tmp));
}

TEST(AtomicFileWrite, ExclusiveRefusesASecondWriter) {
    TempDir t;
    std::string out = t.path("out.dat"), tmp = out + ".inprogress";
    scoped_ptr<OSAPI::AtomicFileWrite> first(OSAPI::AtomicFileWrite::exclusive(out.c_str()));
    ASSERT_TRUE(first.get());
    EXPECT_STREQ(first->tmp.c_str(), tmp.c_str());
    EXPECT_FALSE(first->done);
    EXPECT_NE(::fcntl(first->fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(first->fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    struct stat st;
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0664, 0u);

    EXPECT_EQ(OSAPI::AtomicFileWrite::exclusive(out.c_str()), nullptr);
    std::string missing = t.path("no/such.dat");
    EXPECT_EQ(OSAPI::AtomicFileWrite::exclusive(missing.c_str()), nullptr);

    write_all(first->fd, "locked");
    first->complete();
    OSAPI::close(first->fd);
    first.reset();
    EXPECT_EQ(get_file(out), "locked");

    scoped_ptr<OSAPI::AtomicFileWrite> again(OSAPI::AtomicFileWrite::exclusive(out.c_str()));
    ASSERT_TRUE(again.get());
    OSAPI::close(again->fd);
    again.reset();  // not completed: the lock goes away with it
    EXPECT_FALSE(exists(tmp));
    EXPECT_EQ(get_file(out), "locked");
}

TEST(AtomicFileWrite, DestructorWarnsWhenTheTemporaryFileCannotBeRemoved) {
    TempDir t;
    std::string out = t.path("out.dat"), tmp = out + ".inprogress";
    testing::internal::CaptureStderr();
    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        OSAPI::close(w.fd);
        // Something else took the temporary name over.
        ASSERT_EQ(::unlink(tmp.c_str()), 0);
        ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    }
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.rfind("warning: unlink(" + tmp + "): " + std::strerror(EISDIR), 0), 0u)
        << warning;
}
