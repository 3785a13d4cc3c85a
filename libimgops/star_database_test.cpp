#include "libimgops/star_database.h"

#include <fcntl.h>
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
    } cases[] = {{1, 0}, {31, 0}, {32, 1}, {63, 1}, {64, 2}, {100, 3}, {32 * 1000 + 5, 1000}};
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
        {"DUZOROV1", true, false},          // shorter than one record
        {"DUZ", false, false},              // the rest of the page reads as zeros
        {std::string(32, '\0'), false, false},
    };
    for (auto& c : cases) {
        TempDir tmp;
        scoped_ptr<StarInput> in(op_stars_file_input(put(tmp, c.bytes).c_str()));
        EXPECT_EQ(in->is_valid(), c.valid) << c.bytes.substr(0, 8);
        EXPECT_EQ(in->has_distance, c.distance) << c.bytes.substr(0, 8);
    }
}

TEST(StarDatabase, FilesThatCannotBeOpened) {
    TempDir tmp;
    std::string missing = tmp.path("missing.db");
    EXPECT_EQ(text_of(message_of([&] { delete op_stars_file_input(missing.c_str()); })),
              with_error("opening file \"" + missing + "\": ", ENOENT));

    std::string empty = put(tmp, "");
    EXPECT_EQ(text_of(message_of([&] { delete op_stars_file_input(empty.c_str()); })),
              with_error("mmap(file): ", EINVAL));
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
