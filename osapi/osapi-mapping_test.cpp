/*
 * Tests the memory mappings against the real system, with each file made in a TempDir and written
 * through a temporary ofstream that is flushed and closed by the end of its statement. Contents
 * are checked byte for byte, and lengths are checked against the sizes requested. Leaked
 * descriptors are found by counting the entries of /proc/self/fd before and after. Expected
 * failures are compared by their text, with text_of removing the source location and with_error
 * building the system's wording. The last test truncates a mapped file and expects read-only
 * mappings to go on reading while writable ones die of SIGBUS.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "osapi/osapi-testing.h"
#include "osapi/osapi-unix.h"

using namespace osapi_testing;

namespace {

// The count includes "." and ".." and the descriptor that opendir itself holds; only two counts
// are ever compared, so these constant extras cancel out.
int open_descriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (::readdir(d)) n++;
    ::closedir(d);
    return n;
}

// Cycles through 'a' to 'z', so bytes(16) is a prefix of bytes(64) and a range can be checked by
// its content; for example, bytes(28) ends in "ab".
std::string bytes(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char('a' + i % 26);
    return s;
}

}  // namespace

TEST(OsapiFileMapping, ReadOnlyMappingOutlivesTheFile) {
    TempDir tmp;
    std::string path = tmp.path("hundred");
    std::ofstream(path, std::ios::binary) << bytes(100);
    int before = open_descriptors();
    {
        OSAPI::FileMapping m(path.c_str(), OSAPI::READ);
        EXPECT_EQ(open_descriptors(), before);  // the descriptor is closed once mapped
        ASSERT_NE(m.addr, nullptr);
        EXPECT_EQ(m.len, 100u);
        ::unlink(path.c_str());
        // The name is gone, but the mapping still reads the same 100 bytes.
        EXPECT_EQ(std::string(static_cast<const char*>(m.addr), 100), bytes(100));
    }
    // Failures leave no descriptor behind either.
    std::ofstream(tmp.path("empty"));
    // An empty file gives a length of 0, which mmap rejects with EINVAL; the DiskFile in the
    // constructor still closes its descriptor as the exception leaves.
    EXPECT_EQ(
        text_of(message_of([&] { OSAPI::FileMapping m(tmp.path("empty").c_str(), OSAPI::READ); })),
        with_error("mmap(file): ", EINVAL));
    EXPECT_EQ(open_descriptors(), before);
}

TEST(OsapiFileMapping, WritableMappingKeepsTheFile) {
    // Either writable mode makes the constructor open the file O_RDWR, without O_CREAT or O_TRUNC.
    for (int mode : {int(OSAPI::WRITE), OSAPI::READ | OSAPI::WRITE}) {
        TempDir tmp;
        std::string path = tmp.path("f");
        std::ofstream(path, std::ios::binary) << "0123456789";
        {
            OSAPI::FileMapping m(path.c_str(), mode);
            ASSERT_EQ(m.len, 10u);
            char* p = static_cast<char*>(m.addr);
            EXPECT_EQ(std::string(p, 10), "0123456789");
            // A MAP_SHARED mapping writes through to the file, which is read back once the mapping
            // has been unmapped at the end of the scope.
            std::memcpy(p + 2, "AB", 2);
        }
        EXPECT_EQ(get_file(path), "01AB456789") << "mode " << mode;

        // A missing file is not created just to fail mapping it.
        std::string missing = tmp.path("missing");
        // Without O_CREAT, open fails with ENOENT, and access then confirms that no file appeared.
        EXPECT_EQ(text_of(message_of([&] { OSAPI::FileMapping m(missing.c_str(), mode); })),
                  with_error("opening file \"" + missing + "\": ", ENOENT));
        EXPECT_NE(::access(missing.c_str(), F_OK), 0);
    }
}

TEST(OsapiFileMapping, MapFromDescriptorAndRemap) {
    TempDir tmp;
    std::string path = tmp.path("f");
    std::ofstream(path, std::ios::binary) << bytes(64);
    int fd = ::open(path.c_str(), O_RDONLY);
    OSAPI::FileMapping m(fd, 16, OSAPI::READ);
    EXPECT_EQ(m.len, 16u);
    EXPECT_EQ(std::string(static_cast<const char*>(m.addr), 16), bytes(16));
    // map first calls unmap_file, so the 16-byte range is released before the 64-byte one is made.
    m.map(fd, 64, OSAPI::READ);
    EXPECT_EQ(m.len, 64u);
    EXPECT_EQ(std::string(static_cast<const char*>(m.addr), 64), bytes(64));
    // A failed map leaves the object empty.
    EXPECT_EQ(text_of(message_of([&] { m.map(fd, 0, OSAPI::READ); })),
              with_error("mmap(file): ", EINVAL));
    // unmap_file cleared addr and len before mmap failed on length 0, so nothing is left mapped.
    EXPECT_EQ(m.addr, nullptr);
    EXPECT_EQ(m.len, 0u);
    ::close(fd);
}

TEST(OsapiAnonMapping, ZeroFilledWritableAndLockable) {
    sword page = OSAPI::get_page_size();
    for (bool shared : {false, true}) {
        OSAPI::AnonMapping m(3 * page, shared);
        ASSERT_NE(m.addr, nullptr);
        EXPECT_EQ(m.len, uword(3 * page));
        char* p = static_cast<char*>(m.addr);
        // Anonymous pages start zero-filled, whether private or shared.
        EXPECT_EQ(std::string(p, 3 * page), std::string(3 * page, '\0'));
        p[3 * page - 1] = 7;
        // lock is declared after m, so it is destroyed first and munlock runs while the page is
        // still mapped.
        OSAPI::LockMemory lock(p, page);
        EXPECT_EQ(lock.addr, p);
        EXPECT_EQ(lock.len, uword(page));
    }
}

TEST(OsapiAnonMapping, FailedUnmapIsAWarning) {
    sword page = OSAPI::get_page_size();
    char* base;
    testing::internal::CaptureStderr();
    {
        OSAPI::AnonMapping m(2 * page, false);
        base = static_cast<char*>(m.addr);
        m.addr = base + 1;  // not page-aligned: munmap refuses it
    }
    std::string err = testing::internal::GetCapturedStderr();
    // rfind at position 0 checks that the warning text is a prefix of the captured stderr,
    // followed by the source location.
    EXPECT_EQ(err.rfind(with_error("warning: munmap: ", EINVAL) + " in <", 0), 0u) << err;
    // unmap set addr to null even though munmap failed, so the test frees the real range itself.
    EXPECT_EQ(::munmap(base, 2 * page), 0);
}

// Pages past the end of a file that shrank read as zeros for a read-only
// mapping, which says so; a writable mapping is not guarded, and a SIGBUS
// outside any read-only mapping still ends the process.
TEST(OsapiFileMapping, ReadOnlyMappingSurvivesItsFileShrinking) {
    TempDir tmp;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::string path = tmp.path("shrinks");
    std::ofstream(path, std::ios::binary) << std::string(3 * page, 'x');
    OSAPI::FileMapping m(path.c_str(), OSAPI::READ);
    EXPECT_FALSE(m.changed());
    // This leaves one page plus 10 bytes. With 4096-byte pages, the 12288-byte mapping then holds
    // 4106 'x' bytes and 8182 zero bytes: the tail of the second page and the whole third page.
    ASSERT_EQ(::truncate(path.c_str(), off_t(page + 10)), 0);
    const char* p = static_cast<const char*>(m.addr);
    size_t xs = 0, zeros = 0;
    for (size_t i = 0; i < m.len; ++i) {
        if (p[i] == 'x') ++xs;
        if (p[i] == 0) ++zeros;
    }
    EXPECT_EQ(xs, page + 10);
    EXPECT_EQ(zeros, 2 * page - 10);
    // Reading past the new end is expected to make changed() report it.
    EXPECT_TRUE(m.changed());

    // A fresh mapping of the already-shrunk file has its own guard and has seen nothing change.
    OSAPI::FileMapping other(path.c_str(), OSAPI::READ);
    EXPECT_FALSE(other.changed());

    // map guards only mappings without WRITE, so a store into a page past the truncated end raises
    // SIGBUS, and the child process dies.
    EXPECT_DEATH(
        {
            std::ofstream(path, std::ios::binary) << std::string(3 * page, 'x');
            OSAPI::FileMapping w(path.c_str(), OSAPI::READ | OSAPI::WRITE);
            ::truncate(path.c_str(), 0);
            static_cast<volatile char*>(w.addr)[2 * page] = 'y';
        },
        "");
}
