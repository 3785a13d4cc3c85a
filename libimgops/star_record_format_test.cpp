/*
 * Checks that the encoders, the decoder and the in-place struct layout of the record format agree.
 * A sample star is encoded into a buffer pre-filled with 0xCD, then read back both by casting the
 * buffer to a star and through decode_star_record, with and without distances. Header records are
 * checked for their magic, their zero tail and the version star_header_version reports, including
 * magics it must reject.
 */
#include "libimgops/star_record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Zeroing first defines the struct's padding; a longitude just under 360 and a luminance of 1/3
// are values whose round trip would show any lost bit.
star sample(double distance) {
    star s;
    std::memset(&s, 0, sizeof s);
    s.longitude = 359.9999999999;
    s.latitude = -89.5;
    s.luminance = 1.0f / 3.0f;
    s.color[0] = 255, s.color[1] = 128, s.color[2] = 7;
    s.pad = 0xAB;  // never written: the padding byte is always zero
    s.distance = distance;
    return s;
}

std::string bytes(const u8* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// What a writer encodes is what the engine reads in place, field for field.
TEST(StarRecordFormat, WrittenRecordsReadInPlace) {
    for (bool with_distance : {false, true}) {
        SCOPED_TRACE(with_distance);
        const star s = sample(42.25);
        alignas(star) u8 rec[STAR_RECORD_SIZE];
        // The 0xCD fill shows any byte the encoder leaves unwritten.
        std::memset(rec, 0xCD, sizeof rec);
        encode_star_record(s, with_distance, rec);

        // Reading through this cast relies on the buffer being aligned like star.
        const star* in_place = reinterpret_cast<const star*>(rec);
        EXPECT_EQ(in_place->longitude, s.longitude);
        EXPECT_EQ(in_place->latitude, s.latitude);
        EXPECT_EQ(in_place->luminance, s.luminance);
        EXPECT_EQ(bytes(in_place->color, 3), bytes(s.color, 3));
        EXPECT_EQ(rec[23], 0);
        // A version-1 record's distance bytes are padding, written as zeros.
        EXPECT_EQ(bytes(rec + 24, 8), with_distance
                                          ? bytes(reinterpret_cast<const u8*>(&s.distance), 8)
                                          : std::string(8, '\0'));

        const star back = decode_star_record(rec, with_distance);
        EXPECT_EQ(back.longitude, s.longitude);
        EXPECT_EQ(back.latitude, s.latitude);
        EXPECT_EQ(back.luminance, s.luminance);
        EXPECT_EQ(bytes(back.color, 3), bytes(s.color, 3));
        // Without distances the decoder returns 0, infinitely far, whatever bytes the record holds
        // there.
        EXPECT_EQ(back.distance, with_distance ? s.distance : 0.0);
    }
}

TEST(StarRecordFormat, HeadersNameTheirVersion) {
    for (int version : {1, 2}) {
        u8 head[STAR_RECORD_SIZE];
        std::memset(head, 0xCD, sizeof head);
        encode_star_header(version, head);
        EXPECT_EQ(bytes(head, 8), version == 2 ? "RORUDUV2" : "DUZOROV1");
        EXPECT_EQ(bytes(head + 8, 24), std::string(24, '\0'));
        EXPECT_EQ(star_header_version(head), version);
    }
    const struct {
        const char* magic;  // 8 bytes read
        int version;
    } cases[] = {
        {"DUZOROV1", 1}, {"RORUDUV2", 2}, {"DUZOROV3", 0}, {"duzorov1", 0}, {"DUZORO\0\0", 0},
    };
    // The last three cases, a later version, lower case and a magic cut short by NUL bytes, all
    // read as unknown, 0.
    for (const auto& c : cases) EXPECT_EQ(star_header_version(c.magic), c.version) << c.magic;
}
