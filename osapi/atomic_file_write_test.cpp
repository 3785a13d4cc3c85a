/*
 * Tests the atomic writer on real files in a temporary directory: the temporary name and its
 * removal, replacement on completion, the exclusive lock, the warning when a removal fails, two
 * writers to one path, device and directory targets, and removal on stop signals. Each test checks
 * the final file's bytes and which files remain.
 */
#include "osapi/atomic_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "base/array.h"
#include "osapi/interruption.h"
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
        // A name of its own beside the final one: "out.dat.XXXXXX.inprogress".
        tmp = w.tmp.c_str();
        EXPECT_EQ(tmp.rfind(out + ".", 0), 0u) << tmp;
        // One dot, six letters and ".inprogress" add 1 + 6 + 11 = 18 characters.
        EXPECT_EQ(tmp.size(), out.size() + 18) << tmp;
        EXPECT_EQ(tmp.substr(tmp.size() - 11), ".inprogress") << tmp;
        EXPECT_FALSE(w.done);
        EXPECT_TRUE(exists(tmp));
        write_all(w.fd, "half a datab");
        // With CALLER_CLOSES the test closes fd itself; leaving the scope without completing
        // removes the temporary file.
        OSAPI::close(w.fd);
    }
    EXPECT_FALSE(exists(tmp));
    EXPECT_EQ(get_file(out), "old");

    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        tmp = w.tmp.c_str();
        write_all(w.fd, "whatever");
        w.abort();
        EXPECT_TRUE(w.done);
        EXPECT_FALSE(exists(tmp));
        // abort() does not close a descriptor the caller owns, so the test still has to close it
        // here.
        OSAPI::close(w.fd);
    }
    EXPECT_EQ(get_file(out), "old");

    std::string missing = t.path("no/such.dat");
    // The directory does not exist, so open fails with ENOENT, which is not retried, and the
    // message names the final path.
    EXPECT_EQ(text_of(message_of([&] { OSAPI::AtomicFileWrite w(missing.c_str(), OSAPI::WRITE); })),
              "cannot create a file beside '" + missing + "': " + std::strerror(ENOENT));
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
        // Closing first works with complete_nosync, which never syncs the descriptor.
        OSAPI::close(w.fd);
        w.complete_nosync();
    }
    EXPECT_EQ(get_file(out), "newer");
    EXPECT_FALSE(exists(tmp));
}

TEST(AtomicFileWrite, ExclusiveRefusesASecondWriter) {
    TempDir t;
    std::string out = t.path("out.dat"), tmp = out + ".inprogress";
    // The fixed name is the lock, so the temporary name is exactly "out.dat.inprogress".
    scoped_ptr<OSAPI::AtomicFileWrite> first(OSAPI::AtomicFileWrite::exclusive(out.c_str()));
    ASSERT_TRUE(first.get());
    EXPECT_STREQ(first->tmp.c_str(), tmp.c_str());
    EXPECT_FALSE(first->done);
    EXPECT_NE(::fcntl(first->fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(first->fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    struct stat st;
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    // The umask may clear bits of 0664, but no bit outside 0664 may be set.
    EXPECT_EQ(st.st_mode & 0777 & ~0664, 0u);

    // While the first writer holds the lock a second one gets null, as does a path whose directory
    // is missing.
    EXPECT_EQ(OSAPI::AtomicFileWrite::exclusive(out.c_str()), nullptr);
    std::string missing = t.path("no/such.dat");
    EXPECT_EQ(OSAPI::AtomicFileWrite::exclusive(missing.c_str()), nullptr);

    write_all(first->fd, "locked");
    first->complete();
    // An exclusive() writer does not own fd, so the test closes it.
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
    std::string out = t.path("out.dat"), tmp;
    testing::internal::CaptureStderr();
    {
        OSAPI::AtomicFileWrite w(out.c_str(), OSAPI::WRITE);
        tmp = w.tmp.c_str();
        OSAPI::close(w.fd);
        // Something else took the temporary name over.
        ASSERT_EQ(::unlink(tmp.c_str()), 0);
        // A directory at the temporary name makes its removal fail with EISDIR, and the destructor
        // reports that as a warning on stderr.
        ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    }
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.rfind("warning: unlink(" + tmp + "): " + std::strerror(EISDIR), 0), 0u)
        << warning;
}

TEST(AtomicFileWrite, WritersToOnePathNeverShareATemporaryFile) {
    TempDir t;
    std::string out = t.path("db");
    OSAPI::AtomicFileWrite a(out.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    OSAPI::AtomicFileWrite b(out.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    EXPECT_STRNE(a.tmp.c_str(), b.tmp.c_str());
    a.write("first writer", 12);
    b.write("second", 6);
    // b commits first and a second, so a's contents end up in the file.
    b.commit();
    EXPECT_EQ(get_file(out), "second");
    a.commit();  // the last complete rename wins, and every file is whole
    EXPECT_EQ(get_file(out), "first writer");

    // The new file gets the mode any new file gets.
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The umask is read by setting it and then restoring it.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(AtomicFileWrite, SpecialFilesAreWrittenInPlaceOrRefused) {
    // A character device is written in place, never replaced by a plain file.
    {
        OSAPI::AtomicFileWrite w("/dev/null", OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
        w.write("frame", 5);
        // commit() on a device closes it, with neither a sync nor a rename.
        w.commit();
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    TempDir t;
    std::string dir = t.path("folder");
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    // A directory is neither a regular file nor a device, so the constructor refuses it before
    // creating anything.
    EXPECT_EQ(text_of(message_of([&] { OSAPI::AtomicFileWrite w(dir.c_str(), OSAPI::WRITE); })),
              "'" + dir + "' is not a regular file: refusing to replace it");
}

// The first stop signal removes every unfinished temporary file at once, and
// asks the program to stop; a second one ends the process.
TEST(AtomicFileWrite, StopSignalsRemoveTemporaryFiles) {
    for (int signals : {1, 2}) {
        TempDir t;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child arms the signal handling, starts a write and raises SIGINT once or twice; the
        // parent reads the outcome from the child's exit status.
        if (pid == 0) {
            OSAPI::stop_on_signals();
            OSAPI::AtomicFileWrite w(t.path("frame.exr").c_str(), OSAPI::WRITE,
                                     OSAPI::AtomicFileWrite::CLOSES_FD);
            w.write("partial", 7);
            for (int i = 0; i < signals; ++i) raise(SIGINT);
            // Still running after one signal: the stop is seen, nothing is published.
            _exit(OSAPI::interrupted() && !exists(w.tmp.c_str()) ? 42 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // After one signal the child exits with 42; after two it is killed by SIGINT.
        if (signals == 1) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 42);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        }
        // In both cases no temporary file is left in the directory.
        EXPECT_EQ(t.entries(), std::vector<std::string>{}) << signals;
    }
}
