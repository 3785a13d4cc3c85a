#pragma once
// The star database file format, the one place it is written down: a flat
// sequence of 32-byte little-endian records with no other framing. Record 0 is
// the header, whose first 8 bytes are the magic; every other record is one star.
// The engine reads records in place; writers encode them here, so that reader
// and writer cannot drift apart.
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/types.h"

constexpr size_t STAR_RECORD_SIZE = 32;

// Header magics, 8 ASCII bytes with no terminator in the file. Version 2 adds
// each star's distance; everything else is the same in both versions.
constexpr size_t STAR_MAGIC_SIZE = 8;
constexpr const char* STAR_MAGIC_V1 = "DUZOROV1";
constexpr const char* STAR_MAGIC_V2 = "RORUDUV2";

// Readers count records, the header included, in 32 bits.
constexpr u64 STAR_MAX_RECORDS = std::numeric_limits<u32>::max();
constexpr u64 STAR_MAX_STARS = STAR_MAX_RECORDS - 1;

// Byte offsets of a star record's fields.
constexpr size_t STAR_LONGITUDE_OFFSET = 0;   // f64, degrees
constexpr size_t STAR_LATITUDE_OFFSET = 8;    // f64, degrees
constexpr size_t STAR_LUMINANCE_OFFSET = 16;  // f32
constexpr size_t STAR_COLOR_OFFSET = 20;      // 3 × u8, sRGB red, green, blue
constexpr size_t STAR_PAD_OFFSET = 23;        // u8, not read
constexpr size_t STAR_DISTANCE_OFFSET = 24;   // f64, version 2 only; padding in version 1

// One star record exactly as it lies in the file, so that a pointer into a
// mapping is used directly. Angles are in degrees: longitude around the
// vertical (Y) axis, 0 along +X and 90 along +Z; latitude above the X-Z plane.
struct star {
    double longitude;
    double latitude;
    float luminance;  // linear brightness
    u8 color[3];      // sRGB-encoded red, green, blue
    u8 pad;
    double distance;  // version 2 only: scene units from the origin, <= 0 for infinitely far
};

static_assert(sizeof(star) == STAR_RECORD_SIZE && alignof(star) == 8, "a star record is 32 bytes");
static_assert(offsetof(star, longitude) == STAR_LONGITUDE_OFFSET &&
                  offsetof(star, latitude) == STAR_LATITUDE_OFFSET &&
                  offsetof(star, luminance) == STAR_LUMINANCE_OFFSET &&
                  offsetof(star, color) == STAR_COLOR_OFFSET &&
                  offsetof(star, pad) == STAR_PAD_OFFSET &&
                  offsetof(star, distance) == STAR_DISTANCE_OFFSET,
              "star fields lie where the file puts them");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "records are read in place: little-endian IEEE 754 machines only");

// The version a header's magic names: 1, 2, or 0 for a magic it does not know.
// The magic is compared as text of at most 8 characters (a NUL byte ends it),
// version 1 first.
inline int star_header_version(const void* header) {
    const char* magic = static_cast<const char*>(header);
    if (std::strncmp(magic, STAR_MAGIC_V1, STAR_MAGIC_SIZE) == 0) return 1;
    if (std::strncmp(magic, STAR_MAGIC_V2, STAR_MAGIC_SIZE) == 0) return 2;
    return 0;
}

namespace star_record_detail {

inline void store_le(u8* p, u64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = u8(v >> (8 * i));
}
inline u64 load_le(const u8* p, int bytes) {
    u64 v = 0;
    for (int i = 0; i < bytes; ++i) v |= u64(p[i]) << (8 * i);
    return v;
}
inline void store_f64(u8* p, double d) {
    u64 bits;
    std::memcpy(&bits, &d, 8);
    store_le(p, bits, 8);
}
inline double load_f64(const u8* p) {
    u64 bits = load_le(p, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

}  // namespace star_record_detail

// The header of a version-1 or version-2 database: the magic, then 24 zero bytes.
inline void encode_star_header(int version, u8* out) {
    std::memset(out, 0, STAR_RECORD_SIZE);
    std::memcpy(out, version == 2 ? STAR_MAGIC_V2 : STAR_MAGIC_V1, STAR_MAGIC_SIZE);
}

// One star record. Bytes no reader looks at (the padding byte, and the distance
// of a version-1 star) are written as zeros.
inline void encode_star_record(const star& s, bool with_distance, u8* out) {
    using namespace star_record_detail;
    store_f64(out + STAR_LONGITUDE_OFFSET, s.longitude);
    store_f64(out + STAR_LATITUDE_OFFSET, s.latitude);
    u32 lum;
    std::memcpy(&lum, &s.luminance, 4);
    store_le(out + STAR_LUMINANCE_OFFSET, lum, 4);
    std::memcpy(out + STAR_COLOR_OFFSET, s.color, 3);
    out[STAR_PAD_OFFSET] = 0;
    store_f64(out + STAR_DISTANCE_OFFSET, with_distance ? s.distance : 0.0);
}

// One star record; without distances the star's distance is 0 (infinitely far).
inline star decode_star_record(const u8* in, bool with_distance) {
    using namespace star_record_detail;
    star s;
    s.longitude = load_f64(in + STAR_LONGITUDE_OFFSET);
    s.latitude = load_f64(in + STAR_LATITUDE_OFFSET);
    u32 lum = u32(load_le(in + STAR_LUMINANCE_OFFSET, 4));
    std::memcpy(&s.luminance, &lum, 4);
    std::memcpy(s.color, in + STAR_COLOR_OFFSET, 3);
    s.pad = 0;
    s.distance = with_distance ? load_f64(in + STAR_DISTANCE_OFFSET) : 0.0;
    return s;
}
