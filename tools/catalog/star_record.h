#pragma once
// The star database's 32-byte little-endian records, as a writer produces them.
// Record 0 is the header (an 8-byte magic, then 24 zero bytes); every other
// record is one star. Bytes the reader ignores (the star's byte 23, and bytes
// 24 to 31 of version-1 stars) are written as zeros.
#include <cstring>

#include "base/types.h"
#include "tools/catalog/star_color.h"

constexpr int STAR_RECORD_SIZE = 32;
constexpr const char* STAR_MAGIC_V1 = "DUZOROV1";
constexpr const char* STAR_MAGIC_V2 = "RORUDUV2";
// The record count, header included, is a 32-bit number.
constexpr u64 STAR_MAX_STARS = 0xFFFFFFFFull - 1;

// One star as a catalogue converter produces it.
struct CatalogStar {
    double longitude = 0;  // degrees, 0 to 360
    double latitude = 0;   // degrees, -90 to 90
    float luminance = 0;
    StarRgb color = STAR_WHITE;
    double distance = 0;  // scene units; 0 means infinitely far (version 2 only)
};

inline void store_le64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = u8(v >> (8 * i));
}
inline void store_le32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}
inline u64 load_le64(const u8* p) {
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v |= u64(p[i]) << (8 * i);
    return v;
}
inline u32 load_le32(const u8* p) {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= u32(p[i]) << (8 * i);
    return v;
}

inline void encode_header(int version, u8* out) {
    std::memset(out, 0, STAR_RECORD_SIZE);
    std::memcpy(out, version == 2 ? STAR_MAGIC_V2 : STAR_MAGIC_V1, 8);
}

inline void encode_star(const CatalogStar& s, bool with_distance, u8* out) {
    u64 bits;
    std::memcpy(&bits, &s.longitude, 8);
    store_le64(out, bits);
    std::memcpy(&bits, &s.latitude, 8);
    store_le64(out + 8, bits);
    u32 lum;
    std::memcpy(&lum, &s.luminance, 4);
    store_le32(out + 16, lum);
    out[20] = s.color.r;
    out[21] = s.color.g;
    out[22] = s.color.b;
    out[23] = 0;
    if (with_distance) {
        std::memcpy(&bits, &s.distance, 8);
        store_le64(out + 24, bits);
    } else {
        store_le64(out + 24, 0);
    }
}

inline CatalogStar decode_star(const u8* in, bool with_distance) {
    CatalogStar s;
    u64 bits = load_le64(in);
    std::memcpy(&s.longitude, &bits, 8);
    bits = load_le64(in + 8);
    std::memcpy(&s.latitude, &bits, 8);
    u32 lum = load_le32(in + 16);
    std::memcpy(&s.luminance, &lum, 4);
    s.color = StarRgb{in[20], in[21], in[22]};
    if (with_distance) {
        bits = load_le64(in + 24);
        std::memcpy(&s.distance, &bits, 8);
    }
    return s;
}
