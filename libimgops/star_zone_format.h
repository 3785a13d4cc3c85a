#pragma once
// The sky-zone index file format, the one place it is written down (the prose
// is docs/zone-index.md). A zone index sits beside a zone-ordered database as
// "<database>.zones": little-endian, a 96-byte header, then one 32-byte entry
// per zone of every level of a HEALPix nested tessellation, coarsest first,
// then (from version 3) the zones' light, then (from version 5) a checksum
// of each part of the zones.
// The renderer reads it to skip zones that put no light into the picture; the
// tool that orders a database writes it. Both use these definitions.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/types.h"

constexpr const char* STAR_ZONE_SUFFIX = ".zones";
constexpr size_t STAR_ZONE_MAGIC_SIZE = 8;
constexpr const char* STAR_ZONE_MAGIC = "NSDZONES";
// Version 1 named the database by size and modification time only, which a
// write that restores the time does not change: such an index is stale.
// Version 2 has no light table, and its zones' records keep the order they
// had; it is still read, for culling only. Versions 2 and 3 fingerprint
// records sampled across the whole database, which a cold start reads most
// of the file for; version 4 fingerprints its first and last pages only.
// Up to version 4 one checksum covers the whole file, which opening it reads
// whole; from version 5 each part of the zones has a checksum of its own, and
// a part is checked when a frame first looks at its zones.
constexpr u32 STAR_ZONE_VERSION = 5;
constexpr u32 STAR_ZONE_OLDEST_READ = 2;
// The finest level a file may hold (star_zone_count gives a level's zones).
constexpr u32 STAR_ZONE_MAX_LEVEL = 10;
// Records sampled into a version-2 or -3 database fingerprint, besides the header.
constexpr u64 STAR_ZONE_SAMPLED_RECORDS = 4096;
// Bytes at each end of the database in a version-4 fingerprint.
constexpr u64 STAR_ZONE_FINGERPRINT_BYTES = 4096;

// The header. The database is named by what its file was when the index was
// written, as version-control indexes name their files: its size, its
// modification and change times, its device and inode, and a fingerprint of
// some of its bytes. Any write to the file moves its change time, which no one
// can set back, so any write makes the index stale.
// checksum covers the header, with the checksum field read as zero, and every
// entry.
struct StarZoneHeader {
    char magic[8];               // STAR_ZONE_MAGIC, no terminator
    u32 version;                 // STAR_ZONE_VERSION
    u32 finest_level;            // the level whose zones order the records
    u64 database_size;           // bytes
    s64 database_mtime_seconds;  // modification time
    u32 database_mtime_nanoseconds;
    u32 database_version;  // 1 or 2: the database header's version
    u32 zoned_end;         // records 1 to zoned_end - 1 are in zone order
    u32 reserved;          // 0
    u64 database_fingerprint;
    u64 checksum;
    s64 database_ctime_seconds;  // status change time
    u32 database_ctime_nanoseconds;
    u32 reserved2;  // 0
    u64 database_device;
    u64 database_inode;
};

// One zone: its records, the brightest of them and what bounds their
// directions. Records beyond zoned_end, whose direction is not finite, belong
// to no zone and are always drawn.
struct StarZoneEntry {
    u32 first_record;  // the zone's records are first_record to first_record + record_count - 1
    u32 record_count;
    float brightest;  // the largest luminance; NaN when any is NaN
    // Every star's unit direction lies within radius radians of center, which
    // is read as center / |center|. Directions are those the renderer computes:
    // (cos lon cos lat, sin lat, sin lon cos lat) from the record's degrees.
    float radius;
    float center[3];
    // The smallest positive star distance, rounded down; infinity when no star
    // has one (and in version-1 databases); 0 when it is too small to hold.
    float nearest;
};

// The light of one zone's stars, summed in double precision and rounded to
// single, for the background of the stars too faint to draw: over the stars of
// positive finite luminance L and colour bytes c, the sum of L and the sums of
// L times each channel's linear colour (star_color_byte_to_linear(c)). From
// version 3 the entries are followed by one of these per entry, in the same
// order. A coarser zone's sums are its children's, summed before rounding.
struct StarZoneLight {
    float luminance;
    float colored[3];
};

// The order of the records within a version-3 zone: brightest first, the NaN
// luminances before every number, records of equal luminance in the order
// they came. The renderer's luminance cull (threshold > L) then leaves out a
// tail of each zone, so a frame reads a zone only up to its first star under
// the threshold.
inline bool star_zone_brighter_first(float a, float b) {
    if (std::isnan(a)) return !std::isnan(b);
    return !std::isnan(b) && a > b;
}

static_assert(sizeof(StarZoneHeader) == 96 && sizeof(StarZoneEntry) == 32 &&
                  sizeof(StarZoneLight) == 16,
              "zone index records are 96 and 32 bytes");
static_assert(offsetof(StarZoneHeader, checksum) == 56 &&
                  offsetof(StarZoneHeader, database_inode) == 88 &&
                  offsetof(StarZoneEntry, nearest) == 28,
              "zone index fields lie where the file puts them");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "zone indexes are read in place");

// The unit vector a stored centre is read as, center / |center|; false when
// the centre has no direction.
inline bool star_zone_axis(const float center[3], double axis[3]) {
    const double x = center[0], y = center[1], z = center[2];
    const double norm = std::sqrt(x * x + y * y + z * z);
    if (!(norm > 0 && std::isfinite(norm))) return false;
    axis[0] = x / norm, axis[1] = y / norm, axis[2] = z / norm;
    return true;
}

// The angle between a unit vector u and any vector d, atan2(|u x d|, u . d):
// accurate at every size, as acos of the dot product is not near 0.
inline double star_zone_angle(const double u[3], const double d[3]) {
    const double cross[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2],
                             u[0] * d[1] - u[1] * d[0]};
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    return std::atan2(sine, u[0] * d[0] + u[1] * d[1] + u[2] * d[2]);
}

// Bounds are stored in single precision, rounded so that they still bound:
// radii up, nearest distances down.
inline float star_zone_round_up(double x) {
    const float f = float(x);
    return double(f) < x ? std::nextafter(f, INFINITY) : f;
}
inline float star_zone_round_down(double x) {
    const float f = float(x);
    return double(f) > x ? std::nextafter(f, -INFINITY) : f;
}

// HEALPix's 12 base zones, each cut in four at every finer level: level l
// has 12 * 4^l zones, numbered in nested order (zone z's children are 4z to
// 4z + 3 one level down).
constexpr u64 star_zone_count(u32 level) {
    return u64(12) << (2 * level);
}
// Zones on levels 0 to finest_level: 12 (4^(finest_level + 1) - 1) / 3.
constexpr u64 star_zone_entry_count(u32 finest_level) {
    return 4 * ((u64(1) << (2 * (finest_level + 1))) - 1);
}
// Where level l's first zone lies among the entries: 12 (4^l - 1) / 3.
constexpr u64 star_zone_level_start(u32 level) {
    return 4 * ((u64(1) << (2 * level)) - 1);
}

// FNV-1a over little-endian 64-bit words; a tail shorter than a word is
// padded with zeros. Continue a running checksum by passing it as h.
constexpr u64 STAR_ZONE_FNV_OFFSET = 0xcbf29ce484222325ull;
inline u64 star_zone_fnv(const void* data, size_t bytes, u64 h = STAR_ZONE_FNV_OFFSET) {
    const u8* p = static_cast<const u8*>(data);
    for (; bytes >= 8; p += 8, bytes -= 8) {
        u64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0x100000001b3ull;
    }
    if (bytes > 0) {
        u64 word = 0;
        std::memcpy(&word, p, bytes);
        h = (h ^ word) * 0x100000001b3ull;
    }
    return h;
}

// The fingerprint that an index of the given version names a database of
// size bytes that lies at data by. From version 4: its first
// STAR_ZONE_FINGERPRINT_BYTES bytes, then its last as many (all of it, twice,
// when it is shorter), a read of two pages. Before: its header record and up
// to STAR_ZONE_SAMPLED_RECORDS records spread evenly over it, the last one
// included.
inline u64 star_zone_database_fingerprint(const void* data, u64 size,
                                          u32 version = STAR_ZONE_VERSION) {
    const u8* bytes = static_cast<const u8*>(data);
    u64 h = STAR_ZONE_FNV_OFFSET;
    if (version >= 4) {
        const u64 end = size < STAR_ZONE_FINGERPRINT_BYTES ? size : STAR_ZONE_FINGERPRINT_BYTES;
        h = star_zone_fnv(bytes, size_t(end), h);
        return star_zone_fnv(bytes + (size - end), size_t(end), h);
    }
    const u64 records = size / 32;
    if (records == 0) return h;
    h = star_zone_fnv(bytes, 32, h);
    const u64 stars = records - 1;
    const u64 samples = stars < STAR_ZONE_SAMPLED_RECORDS ? stars : STAR_ZONE_SAMPLED_RECORDS;
    for (u64 k = 1; k <= samples; k++) {
        const u64 record = k * stars / samples;  // 1 to stars, the last always
        h = star_zone_fnv(bytes + record * 32, 32, h);
    }
    return h;
}

// The checksum of an index up to version 4: its header with the checksum
// field as zero, then its entries, then (from version 3; null for version 2)
// its light table.
inline u64 star_zone_checksum(const StarZoneHeader& header, const StarZoneEntry* entries,
                              const StarZoneLight* light, u64 entry_count) {
    StarZoneHeader zeroed = header;
    zeroed.checksum = 0;
    u64 h = star_zone_fnv(&zeroed, sizeof zeroed);
    h = star_zone_fnv(entries, entry_count * sizeof(StarZoneEntry), h);
    if (light) h = star_zone_fnv(light, entry_count * sizeof(StarZoneLight), h);
    return h;
}

// From version 5 the entries are cut into parts of this many, in file order
// (the last part shorter). A multiple of 4: a zone's four children lie in
// one part.
constexpr u64 STAR_ZONE_PART_ENTRIES = 4096;
constexpr u64 star_zone_part_count(u64 entry_count) {
    return (entry_count + STAR_ZONE_PART_ENTRIES - 1) / STAR_ZONE_PART_ENTRIES;
}

// A part's checksum: its entries, then their light.
inline u64 star_zone_part_checksum(const StarZoneEntry* entries, const StarZoneLight* light,
                                   u64 entry_count, u64 part) {
    const u64 first = part * STAR_ZONE_PART_ENTRIES;
    const u64 rest = entry_count - first;
    const u64 n = rest < STAR_ZONE_PART_ENTRIES ? rest : STAR_ZONE_PART_ENTRIES;
    u64 h = star_zone_fnv(entries + first, n * sizeof(StarZoneEntry));
    return star_zone_fnv(light + first, n * sizeof(StarZoneLight), h);
}

// The checksums of every part, as a version-5 file ends with them.
inline std::vector<u64> star_zone_part_checksums(const StarZoneEntry* entries,
                                                 const StarZoneLight* light, u64 entry_count) {
    std::vector<u64> parts(star_zone_part_count(entry_count));
    for (u64 p = 0; p < parts.size(); p++)
        parts[p] = star_zone_part_checksum(entries, light, entry_count, p);
    return parts;
}

// A version-5 index's checksum: its header with the checksum field as zero,
// then its parts' checksums. Opening the index reads only these.
inline u64 star_zone_header_checksum(const StarZoneHeader& header, const u64* parts,
                                     u64 part_count) {
    StarZoneHeader zeroed = header;
    zeroed.checksum = 0;
    u64 h = star_zone_fnv(&zeroed, sizeof zeroed);
    return star_zone_fnv(parts, part_count * sizeof(u64), h);
}
