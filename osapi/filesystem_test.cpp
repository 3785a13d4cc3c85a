/*
 * Tests the file-system wrappers inside temporary directories: the exact error text of each call
 * on a missing path, the _ifexist forms, permission and type queries, modification times, rename
 * and removal, and working-directory changes, including a path longer than getcwd's first buffer.
 * It also checks that the scope guards warn when their clean-up fails, that lsdir closes its
 * directory when a visitor raises, Glob's sorted matches and the cached host name. KeepCwd puts
 * back the working directory for the tests that change it.
 */
#include "osapi/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "osapi/osapi-common.h"
#include "osapi/osapi-testing.h"

using namespace osapi_testing;

namespace {

// The descriptor number the next open would get: the lowest free one.
int next_fd() {
    // dup returns the lowest free number and closing it leaves the table as it was, so comparing
    // two calls shows a descriptor left open in between; it needs descriptor 0 to be open.
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// Restores the test process's working directory, whatever a test did to it.
class KeepCwd {
  public:
    // Declared first in a test, it is destroyed last, after TempDir.
    KeepCwd() : saved(OSAPI::getcwd().c_str()) {}
    ~KeepCwd() {
        // A destructor cannot report the failure, and later tests would run in the wrong
        // directory.
        if (::chdir(saved.c_str()) != 0) std::abort();
    }
    std::string saved;
};

}  // namespace

TEST(FileSystem, ErrorsOnMissingPaths) {
    TempDir t;
    // deep's parent is missing, so mkdir and mknod on it fail with ENOENT.
    std::string m = t.path("missing"), deep = t.path("missing/x");
    const char* p = m.c_str();
    std::string enoent = std::strerror(ENOENT);
    struct Case {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { OSAPI::is_directory(p); }, "stat(" + m + "): " + enoent},
        {[&] { OSAPI::get_mtime(p); }, "stat(" + m + "): " + enoent},
        {[&] { OSAPI::set_mtime(p, 5); }, "utime(" + m + "): " + enoent},
        {[&] { OSAPI::rm(p); }, "unlink(" + m + "): " + enoent},
        {[&] { OSAPI::rename(p, "elsewhere"); }, "rename(" + m + ",elsewhere): " + enoent},
        {[&] { OSAPI::chdir(p); }, "chdir(" + m + "): " + enoent},
        {[&] { OSAPI::mkdir(deep.c_str()); }, "mkdir(" + deep + "): " + enoent},
        {[&] { OSAPI::make_named_pipe(deep.c_str()); }, "mknod(" + deep + "): " + enoent},
        {[&] {
             Array<String> names;
             OSAPI::lsdir(p, names);
         },
         "opendir(\"" + m + "\"): " + enoent},
    };
    // Each message must match exactly: call name, path and the system's error text.
    for (const Case& c : cases) EXPECT_EQ(text_of(message_of(c.call)), c.text);

    // The forms that accept a missing file.
    EXPECT_EQ(OSAPI::get_mtime_ifexist(p), 0);
    // message_of gives "(nothing raised)" when the call did not throw.
    EXPECT_EQ(message_of([&] { OSAPI::rm_ifexist(p); }), "(nothing raised)");
    EXPECT_FALSE(OSAPI::file_exists(p, 0));
    // Other failures of the forms that accept a missing file still raise.
    put_file(t.path("file"));
    // A path under a regular file fails with ENOTDIR, not ENOENT, so the _ifexist forms raise for
    // it.
    std::string under_file = t.path("file/x");
    EXPECT_EQ(text_of(message_of([&] { OSAPI::rm_ifexist(under_file.c_str()); })),
              "unlink(" + under_file + "): " + std::strerror(ENOTDIR));
    EXPECT_EQ(text_of(message_of([&] { OSAPI::get_mtime_ifexist(under_file.c_str()); })),
              "stat(" + under_file + "): " + std::strerror(ENOTDIR));
}

TEST(FileSystem, QueriesAndChanges) {
    TempDir t;
    std::string f = t.path("f"), d = t.path("d"), fifo = t.path("fifo");
    put_file(f);
    EXPECT_TRUE(OSAPI::file_exists(f.c_str(), 0));
    EXPECT_TRUE(OSAPI::file_exists(f.c_str(), OSAPI::READ | OSAPI::WRITE));
    ::chmod(f.c_str(), 0444);
    // Root passes access's write test whatever the mode bits, so this check only holds for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(OSAPI::file_exists(f.c_str(), OSAPI::WRITE));
    }
    EXPECT_TRUE(OSAPI::file_exists(f.c_str(), OSAPI::READ));

    OSAPI::mkdir(d.c_str());
    EXPECT_TRUE(OSAPI::is_directory(d.c_str()));
    EXPECT_FALSE(OSAPI::is_directory(f.c_str()));
    EXPECT_EQ(text_of(message_of([&] { OSAPI::mkdir(d.c_str()); })),
              "mkdir(" + d + "): " + std::strerror(EEXIST));

    OSAPI::make_named_pipe(fifo.c_str());
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    OSAPI::set_mtime(f.c_str(), 1234567890);
    EXPECT_EQ(OSAPI::get_mtime(f.c_str()), 1234567890);
    EXPECT_EQ(OSAPI::get_mtime_ifexist(f.c_str()), 1234567890);
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // set_mtime sets the access time too.
    EXPECT_EQ(st.st_atime, 1234567890);

    std::string g = t.path("g");
    OSAPI::rename(f.c_str(), g.c_str());
    EXPECT_FALSE(exists(f));
    OSAPI::rm(g.c_str());
    EXPECT_FALSE(exists(g));
}

TEST(FileSystem, WorkingDirectory) {
    KeepCwd keep;
    TempDir t;
    std::string sub = t.path("sub");
    OSAPI::mkdir(sub.c_str());
    // realpath resolves any symbolic links in the temporary path, matching what getcwd reports
    // after a chdir into it.
    char* resolved = ::realpath(sub.c_str(), nullptr);
    std::string real = resolved;
    ::free(resolved);

    OSAPI::chdir(".");
    EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), keep.saved);
    {
        OSAPI::ScopedChdir into(sub.c_str());
        EXPECT_TRUE(into.changed);
        EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), real);
    }
    EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), keep.saved);
    {
        OSAPI::ScopedChdir stay("");
        EXPECT_FALSE(stay.changed);
    }
    EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), keep.saved);
    std::string missing = t.path("missing");
    // A constructor whose chdir fails raises and leaves the directory unchanged.
    EXPECT_EQ(text_of(message_of([&] { OSAPI::ScopedChdir bad(missing.c_str()); })),
              "chdir(" + missing + "): " + std::strerror(ENOENT));
    EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), keep.saved);

    // A working directory longer than a first guess at its length.
    std::string deep = real;
    OSAPI::chdir(real.c_str());
    // 40 parts of 60 letters plus a slash add 2440 characters, so getcwd's buffer must grow from
    // 256 past 2048 to 4096; relative names keep each mkdir and chdir path short.
    for (int i = 0; i < 40; ++i) {
        std::string part(60, char('a' + i % 26));
        OSAPI::mkdir(part.c_str());
        OSAPI::chdir(part.c_str());
        deep += "/" + part;
    }
    EXPECT_EQ(std::string(OSAPI::getcwd().c_str()), deep);
}

TEST(FileSystem, GuardsWarnWhenTheirCleanUpFails) {
    KeepCwd keep;
    TempDir t;
    std::string victim = t.path("victim");
    put_file(victim);
    { OSAPI::Remover r(victim.c_str()); }
    EXPECT_FALSE(exists(victim));
    { OSAPI::Remover r(String(victim.c_str())); }  // already gone: quiet

    // A directory cannot be unlinked.
    std::string dir = t.path("dir");
    OSAPI::mkdir(dir.c_str());
    testing::internal::CaptureStderr();
    { OSAPI::Remover r(dir.c_str()); }
    std::string warning = testing::internal::GetCapturedStderr();
    // rfind at 0 returning 0 checks that the warning starts with this text.
    EXPECT_EQ(warning.rfind("warning: unlink(" + dir + "): " + std::strerror(EISDIR), 0), 0u)
        << warning;

    // The directory to return to disappears while we are away.
    std::string away = t.path("away"), inner = t.path("away/inner");
    OSAPI::mkdir(away.c_str());
    OSAPI::mkdir(inner.c_str());
    OSAPI::chdir(away.c_str());
    testing::internal::CaptureStderr();
    {
        // saved is "away"; once both directories are removed, the destructor's chdir back fails
        // with ENOENT.
        OSAPI::ScopedChdir g("inner");
        ASSERT_EQ(::rmdir(inner.c_str()), 0);
        ASSERT_EQ(::rmdir(away.c_str()), 0);
    }
    warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.rfind("warning: chdir(", 0), 0u) << warning;
    EXPECT_NE(warning.find(std::strerror(ENOENT)), std::string::npos) << warning;
}

TEST(FileSystem, Lsdir) {
    TempDir t;
    put_file(t.path("b"));
    put_file(t.path("a"));
    OSAPI::mkdir(t.path("c").c_str());
    Array<String> names;
    // lsdir appends, so "kept" stays first.
    names.append(String("kept"));
    OSAPI::lsdir(t.dir.c_str(), names);
    std::vector<std::string> got;
    for (const String& n : names) got.push_back(n.c_str());
    EXPECT_EQ(got[0], "kept");
    // readdir's order is unspecified, so only the entries after "kept" are sorted before
    // comparing.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"kept", ".", "..", "a", "b", "c"}));

    // A listing that fails part-way still closes the directory.
    struct Failing : OSAPI::DirVisitor {
        int seen = 0;
        void entry(const char*) override {
            // Raising at the second entry stops the listing part-way.
            if (++seen == 2) XTHROW("out of memory");
        }
    } failing;
    int before = next_fd();
    EXPECT_EQ(text_of(message_of([&] { OSAPI::lsdir(t.dir.c_str(), failing); })), "out of memory");
    EXPECT_EQ(failing.seen, 2);
    // The same next descriptor means closedir ran on the failure path.
    EXPECT_EQ(next_fd(), before);
}

TEST(FileSystem, Glob) {
    TempDir t;
    std::string none = t.path("*.csv");
    OSAPI::Glob empty(none.c_str());
    EXPECT_EQ(empty.next(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);

    for (const char* name : {"m.csv", "b.csv", "z.csv", "a.txt"}) put_file(t.path(name));
    // The same pattern, now with files, matches the three .csv names in sorted order and leaves
    // out a.txt.
    OSAPI::Glob three(none.c_str());
    std::vector<std::string> got;
    while (const char* p = three.next()) got.push_back(p);
    EXPECT_EQ(got, (std::vector<std::string>{t.path("b.csv"), t.path("m.csv"), t.path("z.csv")}));
    EXPECT_EQ(three.next(), nullptr);
}

TEST(FileSystem, Hostname) {
    char expected[256] = {};
    // Passing size - 1 keeps a terminator, as the wrapper forces one in its last byte.
    ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
    String first = OSAPI::gethostname();
    EXPECT_STREQ(first.c_str(), expected);
    // The second call comes from the cached buffer.
    EXPECT_STREQ(OSAPI::gethostname().c_str(), expected);
}
