#include "libimgops/star_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/array.h"
#include "libimgops/stars.h"
#include "osapi/osapi-testing.h"

using namespace osapi_testing;

namespace {

// A star record in its file form: little-endian fields at fixed offsets.
std::string record(double lon, double lat, float lum, u8 r, u8 g, u8 b, double dist) {
    char rec[32] = {};
    std::memcpy(rec + 0, &lon, 8);
    std::memcpy(rec + 8, &lat, 8);
    std::memcpy(rec + 16, &lum, 4);
    rec[20] = r;
    rec[21] = g;
    rec[22] = b;
    std::memcpy(rec + 24, &dist, 8);
    return std::string(rec, 32);
}

std::string header(const char* magic) {
    std::string h(32, '\x7f');  // bytes after the magic are not read
    std::memcpy(&h[0], magic, std::strlen(magic) < 8 ? std::strlen(magic) + 1 : 8);
    return h;
}

std::string put(const TempDir& tmp, const std::string& bytes) {
    std::string path = tmp.path("stars.db");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

}  // namespace

TEST(StarDatabase, RecordsAreTheMappedBytesThemselves) {
    TempDir tmp;
    std::string bytes = header("RORUDUV2") + record(12.5, -30.25, 3.5f, 255, 128, 7, 42.0) +
                        record(-170, 89.5, 0.125f, 1, 2, 3, -1.0);
    std::string path = put(tmp, bytes);

    scoped_ptr<StarInput> in(op_stars_file_input(path.c_str()));
    EXPECT_EQ(in->count, 3u);
    EXPECT_FALSE(in->has_distance);
    auto* file = dynamic_cast<MMAPStarFile*>(in.get());
    ASSERT_NE(file, nullptr);
    const char* base = static_cast<const char*>(file->mapping.addr);
    ASSERT_EQ(file->mapping.len, bytes.size());

    EXPECT_TRUE(in->is_valid());
    EXPECT_TRUE(in->has_distance);
    const star* a = in->next();
    const star* b = in->next();
    EXPECT_EQ(reinterpret_cast<const char*>(a), base + 32);
    EXPECT_EQ(reinterpret_cast<const char*>(b), base + 64);
    EXPECT_EQ(a->longitude, 12.5);
    EXPECT_EQ(a->latitude, -30.25);
    EXPECT_EQ(a->luminance, 3.5f);
    EXPECT_EQ(a->color[0], 255);
    EXPECT_EQ(a->color[1], 128);
    EXPECT_EQ(a->color[2], 7);
    EXPECT_EQ(a->distance, 42.0);
    EXPECT_EQ(b->longitude, -170.0);
    EXPECT_EQ(b->distance, -1.0);

    // The file is read through the shared mapping, not a private copy.
    int fd = ::open(path.c_str(), O_WRONLY);
    float brighter = 9.0f;
    ASSERT_EQ(::pwrite(fd, &brighter, 4, 32 + 16), 4);
    ::close(fd);
    EXPECT_EQ(a->luminance, 9.0f);

    // A new pass starts at the header again, the very same pointer.
    in->reset();
    EXPECT_EQ(reinterpret_cast<const char*>(in->next()), base);
    EXPECT_EQ(in->next(), a);
    EXPECT_TRUE(in->has_distance);  // reset keeps it
}

TEST(StarDatabase, CountIsWholeRecordsHeaderIncluded) {
    struct {
        size_t size;
        u32 count;
    } cases[] = {{32, 1}, {63, 1}, {64, 2}, {100, 3}, {32 * 1000 + 5, 1000}};
    for (auto& c : cases) {
        TempDir tmp;
        std::string bytes = header("DUZOROV1") + std::string(c.size, '\0');
        bytes.resize(c.size);
        scoped_ptr<StarInput> in(op_stars_file_input(put(tmp, bytes).c_str()));
        EXPECT_EQ(in->count, c.count) << c.size << " bytes";
    }
}

TEST(StarDatabase, MagicSelectsTheVersion) {
    struct {
        std::string bytes;
        bool valid;
        bool distance;
    } cases[] = {
        {header("DUZOROV1"), true, false},  // header only: valid, no stars
        {header("RORUDUV2"), true, true},
        {header("DUZOROV1") + record(1, 2, 3, 4, 5, 6, 7), true, false},
        {header("DUZOROV3"), false, false},
        {header("RORUDUV1"), false, false},
        {header("duzorov1"), false, false},
        {header("DUZOROV"), false, false},  // NUL-terminated 7 bytes
        {std::string(32, '\0'), false, false},
    };
    for (auto& c : cases) {
        TempDir tmp;
        scoped_ptr<StarInput> in(op_stars_file_input(put(tmp, c.bytes).c_str()));
        EXPECT_EQ(in->is_valid(), c.valid) << c.bytes.substr(0, 8);
        EXPECT_EQ(in->has_distance, c.distance) << c.bytes.substr(0, 8);
    }
}

// Every reason a path is no database is told, with the path; none waits.
TEST(StarDatabase, FilesThatCannotBeOpened) {
    TempDir tmp;
    std::string missing = tmp.path("missing.db");
    std::string empty = put(tmp, "");
    std::string short_file = tmp.path("short.db");
    put_file(short_file, "DUZOROV1");  // a magic alone was taken for an empty database
    std::string fifo = tmp.path("fifo.db");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string unreadable = tmp.path("unreadable.db");
    put_file(unreadable, header("DUZOROV1"));
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::access(unreadable.c_str(), R_OK) == 0;
    struct {
        std::string path, message;
    } cases[] = {
        {missing, with_error("opening file \"" + missing + "\": ", ENOENT)},
        {empty, "star database file \"" + empty + "\" is empty"},
        {short_file,
         "star database file \"" + short_file + "\" is too short (8 bytes) for its 32-byte header"},
        {tmp.dir, "opening file \"" + tmp.dir + "\": not a regular file (a directory)"},
        {fifo, "opening file \"" + fifo + "\": not a regular file (a FIFO)"},
        {"/dev/zero", "opening file \"/dev/zero\": not a regular file (a character device)"},
        {unreadable,
         root ? "(nothing raised)" : with_error("opening file \"" + unreadable + "\": ", EACCES)},
    };
    for (auto& c : cases) {
        std::string m = message_of([&] { delete op_stars_file_input(c.path.c_str()); });
        EXPECT_EQ(text_of(m), c.message);
    }
}

// A database that shrinks while it is read: the walk goes on over zeros
// instead of dying of SIGBUS, and the source says it changed.
TEST(StarDatabase, ShrinkingWhileReadIsToldNotFatal) {
    TempDir tmp;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const u32 records = u32(4 * page / 32);
    std::string bytes = header("DUZOROV1");
    for (u32 i = 1; i < records; ++i) bytes += record(i, 0, 1.0f, 1, 2, 3, 0);
    std::string path = put(tmp, bytes);

    scoped_ptr<StarInput> in(op_stars_file_input(path.c_str()));
    ASSERT_EQ(in->count, records);
    EXPECT_TRUE(in->is_valid());
    EXPECT_FALSE(in->changed());
    ASSERT_EQ(::truncate(path.c_str(), off_t(page + 100)), 0);
    u32 read_back = 0, zeros = 0;
    for (u32 i = 1; i < in->count; ++i) {
        const star* s = in->next();
        if (s->luminance == 1.0f && s->longitude == double(i)) ++read_back;
        if (s->luminance == 0.0f && s->longitude == 0.0) ++zeros;
    }
    EXPECT_TRUE(in->changed());
    EXPECT_EQ(read_back, page / 32 + 100 / 32 - 1);  // what is still in the file
    EXPECT_EQ(read_back + zeros, records - 1);

    // The next open sees the file as it now is.
    scoped_ptr<StarInput> again(op_stars_file_input(path.c_str()));
    EXPECT_EQ(again->count, (page + 100) / 32);
    EXPECT_FALSE(again->changed());
}

TEST(StarDatabase, TooManyRecordsForTheCountAreRefused) {
    // Sparse files: the sizes cost no disk space.
    TempDir tmp;
    std::string path = put(tmp, header("DUZOROV1"));
    const u64 limit = u64(1) << 32;
    struct {
        u64 size;
        bool opens;
    } cases[] = {{32 * (limit - 1) + 31, true}, {32 * limit, false}, {32 * (limit + 5), false}};
    for (auto& c : cases) {
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        if (c.opens) {
            scoped_ptr<StarInput> in(op_stars_file_input(path.c_str()));
            EXPECT_EQ(in->count, 0xffffffffu);
            EXPECT_TRUE(in->is_valid());
        } else {
            std::string m = message_of([&] { delete op_stars_file_input(path.c_str()); });
            EXPECT_EQ(text_of(m), "star database file \"" + path + "\" holds " +
                                      std::to_string(c.size / 32) +
                                      " records, more than the 4294967295 it can hold");
        }
    }
}

namespace {

// How many mappings of the file the process holds, a file replaced since
// ("path (deleted)") included.
int mappings_of(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find(path) != std::string::npos;
    return n;
}

}  // namespace

TEST(StarDatabase, SourcesOfOneFileShareOneMapping) {
    TempDir tmp;
    const std::string path =
        put(tmp, header("DUZOROV1") + record(1, 2, 3, 4, 5, 6, 7) + record(8, 9, 1, 2, 3, 4, 5));
    scoped_ptr<StarInput> a(op_stars_shared_file_input(path.c_str()));
    scoped_ptr<StarInput> b(op_stars_shared_file_input(path.c_str()));
    EXPECT_EQ(mappings_of(path), 1);
    EXPECT_EQ(a->records().in_place, b->records().in_place);
    EXPECT_EQ(b->count, 3u);
    // Each keeps its own cursor.
    EXPECT_TRUE(a->is_valid());
    EXPECT_EQ(a->next()->longitude, 1.0);
    EXPECT_TRUE(b->is_valid());
    EXPECT_EQ(b->next()->longitude, 1.0);
    EXPECT_EQ(a->next()->longitude, 8.0);
    b->reset();
    EXPECT_EQ(b->next(), b->records().in_place);

    // A file put in its place is another file; the old mapping goes with its
    // last source.
    const std::string next = tmp.path("next.db");
    std::ofstream(next, std::ios::binary) << header("DUZOROV1") + record(5, 5, 5, 5, 5, 5, 5);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    scoped_ptr<StarInput> c(op_stars_shared_file_input(path.c_str()));
    EXPECT_EQ(c->count, 2u);
    EXPECT_NE(c->records().in_place, a->records().in_place);
    EXPECT_EQ(mappings_of(path), 2);
    a.reset();
    b.reset();
    EXPECT_EQ(mappings_of(path), 1);
    // Opened alone, it is still shared with nobody and valid.
    EXPECT_TRUE(c->is_valid());
    EXPECT_EQ(c->next()->longitude, 5.0);
}
