/*
 * Reads a binary star catalogue of sky zones into one record per star, handed to a callback. The
 * header decides the byte order of its own words, the record type and the zone level. Next comes a
 * table of star counts, one per zone, and then each zone's fixed-size records in zone order. Each
 * record's tangent-plane position is turned back into right ascension and declination, and its
 * magnitude step, colour step and proper motion are scaled. stellarium_catalog_files lists a
 * folder's catalogue files by level, read_stellarium_file loads one whole regular file, and
 * read_stellarium_catalog decodes those bytes.
 */
#include "lib/catalog/stellarium_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "lib/catalog/stellarium_zones.h"
#include "lib/common/user_error.h"
#include "osapi/interruption.h"

namespace {

// The first four bytes, read little-endian, must equal one of these three values. MAGIC_SWAPPED
// means the header's words are big-endian.
constexpr u32 MAGIC = 0x835F040A;
constexpr u32 MAGIC_SWAPPED = 0x0A045F83;
constexpr u32 MAGIC_NATIVE = 0x835F040B;  // written in the writer's own order
constexpr size_t HEADER_BYTES = 32;

// Record sizes and the largest position integer of each record type.
constexpr size_t RECORD_BYTES[3] = {28, 10, 6};
// The largest value of each type's signed position field: a 32-bit field for type 0, 20 bits (2^19
// − 1) for type 1, and 18 bits (2^17 − 1) for type 2.
constexpr double MAX_POS[3] = {2147483647.0, 524287.0, 131071.0};

// How far (radians, about 4″) a star may lie outside its zone: the grid is
// computed in single precision by the catalogue's writer.
constexpr double ZONE_SLACK = 2e-5;

u32 le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

u32 be32(const u8* p) {
    return u32(p[3]) | u32(p[2]) << 8 | u32(p[1]) << 16 | u32(p[0]) << 24;
}

// `bits` bits of the little-endian integer `p` from bit `first`, as unsigned.
u64 field(const u8* p, int first, int bits) {
    u64 v = 0;
    for (int i = 0; i < bits; ++i) {
        const int b = first + i;
        // Bit b comes from byte b/8, bit b%8. For example, first 20 and bits 20 take bits 20 to
        // 39, which lie in bytes 2 to 4.
        v |= u64((p[b >> 3] >> (b & 7)) & 1) << i;
    }
    return v;
}

s64 signed_field(const u8* p, int first, int bits) {
    const u64 v = field(p, first, bits);
    // Two's complement: when the top bit is set, 2^bits is subtracted. A 20-bit 0xFFFFF gives -1.
    return (v >> (bits - 1)) & 1 ? s64(v) - (s64(1) << bits) : s64(v);
}

// The fields of one record before conversion.
struct RawRecord {
    s64 x0 = 0, x1 = 0, dx0 = 0, dx1 = 0;
    u32 bv = 0, mag = 0;
    s32 hip = 0, plx = 0;
    u8 cid = 0;
};

// Type 1 packs 20+20+14+14+7+5 = 80 bits into 10 bytes, and type 2 packs 18+18+7+5 = 48 bits into
// 6 bytes. Type 0 reads bytes 0 to 13 and 16 to 27, leaving bytes 14 and 15 unread. Whole words
// are read little-endian.
RawRecord decode(u32 type, const u8* p) {
    RawRecord r;
    if (type == 0) {
        r.hip = s32(signed_field(p, 0, 24));
        r.cid = p[3];
        r.x0 = s32(le32(p + 4));
        r.x1 = s32(le32(p + 8));
        r.bv = p[12];
        r.mag = p[13];
        r.dx0 = s32(le32(p + 16));
        r.dx1 = s32(le32(p + 20));
        r.plx = s32(le32(p + 24));
    } else if (type == 1) {
        r.x0 = signed_field(p, 0, 20);
        r.x1 = signed_field(p, 20, 20);
        r.dx0 = signed_field(p, 40, 14);
        r.dx1 = signed_field(p, 54, 14);
        r.bv = u32(field(p, 68, 7));
        r.mag = u32(field(p, 75, 5));
    } else {
        r.x0 = signed_field(p, 0, 18);
        r.x1 = signed_field(p, 18, 18);
        r.bv = u32(field(p, 36, 7));
        r.mag = u32(field(p, 43, 5));
    }
    return r;
}

using Vec = StellariumVec;

double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec scaled(const Vec& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

Vec sum(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec normalised(const Vec& v) {
    return scaled(v, 1 / std::sqrt(dot(v, v)));
}

// The star's own proper motion from the stored one, which the zone's
// gnomonic projection magnifies by 1/cos³θ away from the centre and 1/cosθ
// across, θ being the star's distance from the centre.
void proper_motion(const StellariumZone& z, const Vec& p, double ra, double dec, s64 dx0, s64 dx1,
                   double& pm_ra, double& pm_dec) {
    const Vec east = {-std::sin(ra), std::cos(ra), 0};
    const Vec north = {-std::sin(dec) * std::cos(ra), -std::sin(dec) * std::sin(ra), std::cos(dec)};
    // The stored components are scaled by 0.1 along the local east and north directions of the
    // star.
    const Vec d = sum(scaled(east, 0.1 * double(dx0)), scaled(north, 0.1 * double(dx1)));
    const double c = dot(p, z.centre);
    const Vec away = sum(scaled(p, c), scaled(z.centre, -1));
    Vec m = d;
    // A star at the zone's centre has no radial direction and keeps d unchanged.
    if (dot(away, away) > 1e-30) {
        const Vec r = normalised(away);
        const Vec t = cross(p, r);
        // The radial part is multiplied by cos³θ and the transverse part by cosθ, which undoes the
        // projection's magnification.
        m = sum(scaled(r, c * c * c * dot(d, r)), scaled(t, c * dot(d, t)));
    }
    pm_ra = dot(m, east);
    pm_dec = dot(m, north);
}

std::string zone_text(u32 zone) {
    return "zone " + std::to_string(zone) + ": ";
}

// The level of a catalogue file named stars_L_TvM_m.cat (level, record
// type, version), or -1 for any other name.
int catalogue_level(const std::string& name) {
    size_t at = 0;
    auto literal = [&](const char* text) {
        const size_t n = std::strlen(text);
        if (name.compare(at, n, text) != 0) return false;
        at += n;
        return true;
    };
    auto number = [&](int* out) {
        const size_t start = at;
        while (at < name.size() && at - start < 6 && std::isdigit((unsigned char)name[at])) ++at;
        if (at == start) return false;
        if (out) *out = std::stoi(name.substr(start, at - start));
        return true;
    };
    int level = -1;
    const bool ok = literal("stars_") && number(&level) && literal("_") && number(nullptr) &&
                    literal("v") && number(nullptr) && literal("_") && number(nullptr) &&
                    literal(".cat") && at == name.size();
    return ok ? level : -1;
}

}  // namespace

StellariumHeader read_stellarium_catalog(const std::string& name, const std::string& bytes,
                                         const std::function<void(const StellariumStar&)>& each) {
    auto fail = [&](const std::string& what) { throw UserError(name, 0, 0, what); };
    const u8* data = reinterpret_cast<const u8*>(bytes.data());
    const size_t size = bytes.size();
    if (size < HEADER_BYTES)
        fail("too short for a Stellarium star catalogue (" + std::to_string(size) +
             " bytes; its header alone has 32)");
    StellariumHeader h;
    const u32 magic = le32(data);
    if (magic != MAGIC && magic != MAGIC_NATIVE && magic != MAGIC_SWAPPED)
        fail("not a Stellarium star catalogue (its magic number is not 0x835F040A)");
    // Only the header words go through word(). Record fields are decoded by decode alone.
    h.big_endian = magic == MAGIC_SWAPPED;
    auto word = [&](size_t offset) {
        return h.big_endian ? be32(data + offset) : le32(data + offset);
    };
    h.type = word(4);
    h.major = word(8);
    h.minor = word(12);
    h.level = word(16);
    h.mag_min = s32(word(20));
    h.mag_range = word(24);
    h.mag_steps = word(28);
    if (h.type > 2) fail("unknown record type " + std::to_string(h.type) + " (0, 1 or 2)");
    if (h.major != 0)
        fail("catalogue version " + std::to_string(h.major) + "." + std::to_string(h.minor) +
             " is not supported (the major version must be 0)");
    if (h.level > STELLARIUM_MAX_LEVEL)
        fail("zone level " + std::to_string(h.level) + " is out of range (0 to " +
             std::to_string(STELLARIUM_MAX_LEVEL) + ")");
    if (h.mag_steps == 0 || h.mag_range == 0 || h.mag_range > 100000 || h.mag_min < -100000 ||
        h.mag_min > 100000)
        fail("magnitude scale out of range (minimum " + std::to_string(h.mag_min) + ", range " +
             std::to_string(h.mag_range) + " in " + std::to_string(h.mag_steps) +
             " steps, millimagnitudes)");

    // The zones are built once the file is known to hold their table.
    const size_t zone_count = size_t(20) << (2 * h.level);
    // Level 0 has 20 zones and each level multiplies that by four: level 2 gives 320 zones and a
    // table ending at byte 32 + 1280 = 1312. The size check comes before StellariumZones is built.
    const size_t table = HEADER_BYTES + 4 * zone_count;
    if (size < table)
        fail("truncated in its table of zones (" + std::to_string(size) + " bytes; " +
             std::to_string(zone_count) + " zones need " + std::to_string(table) + ")");
    const StellariumZones zones(h.level);
    const size_t record = RECORD_BYTES[h.type];
    // The largest position integer maps to zones.scale() in the tangent plane.
    const double unit = zones.scale() / MAX_POS[h.type];
    // For example, a minimum of -2000, a range of 8000 and 256 steps give 31.25 millimagnitudes
    // per step.
    const double mag_step = double(h.mag_range) / h.mag_steps;  // millimagnitudes
    const double deg = 180 / M_PI;

    size_t at = table;
    for (u32 z = 0; z < zones.count(); ++z) {
        // The check runs once per zone, so a long decode can be stopped between zones.
        OSAPI::stop_if_interrupted();
        const u64 n = word(HEADER_BYTES + 4 * size_t(z));
        const StellariumZone& zone = zones.zone(z);
        // Dividing the bytes left, rather than multiplying n by record, keeps a huge count from
        // overflowing the test.
        if (n > (size - at) / record)
            fail(zone_text(z) + "truncated: its " + std::to_string(n) + " stars need " +
                 std::to_string(n * record) + " bytes at offset " + std::to_string(at) +
                 ", but the file has " + std::to_string(size - at) + " left");
        for (u64 i = 0; i < n; ++i, at += record) {
            const RawRecord r = decode(h.type, data + at);
            auto where = [&] {
                return zone_text(z) + "star " + std::to_string(i + 1) + " of " + std::to_string(n) +
                       ": ";
            };
            // A step equal to mag_steps is accepted. The bit widths of types 1 and 2 already cap
            // bv at 127, so the colour test below matters for type 0's full byte.
            if (r.mag > h.mag_steps)
                fail(where() + "magnitude step " + std::to_string(r.mag) +
                     " is beyond the file's " + std::to_string(h.mag_steps) +
                     ": the file is damaged");
            if (r.bv > 127)
                fail(where() + "colour index step " + std::to_string(r.bv) +
                     " is beyond 127: the file is damaged");
            if (r.hip < 0) fail(where() + "negative Hipparcos number: the file is damaged");
            // Gnomonic coordinates in the zone's tangent plane.
            const Vec v = sum(zone.centre, sum(scaled(zone.east, double(r.x0) * unit),
                                               scaled(zone.north, double(r.x1) * unit)));
            const Vec p = normalised(v);
            // ZONE_SLACK allows for the writer's single-precision grid.
            if (!zones.contains(z, p, ZONE_SLACK))
                fail(where() + "its position lies outside the zone: the file is damaged");
            StellariumStar s;
            s.zone = z;
            double ra = std::atan2(p[1], p[0]);
            if (ra < 0) ra += 2 * M_PI;
            const double dec = std::asin(std::max(-1.0, std::min(1.0, p[2])));
            s.ra = ra * deg;
            // ra just below 2π can round to 360 degrees, which becomes 0.
            if (s.ra >= 360) s.ra -= 360;
            s.dec = dec * deg;
            // The writer truncated magnitudes to their step: the middle of the
            // step is the unbiased value.
            s.v = (h.mag_min + (r.mag + 0.5) * mag_step) / 1000;
            // Steps 0 to 127 map linearly onto -0.5 to 3.5.
            s.bv = r.bv * 4.0 / 127 - 0.5;
            // Only type 0 reads a parallax. A zero or negative value gives 0.
            s.parallax = r.plx > 0 ? r.plx / 100.0 : 0;
            s.hip = r.hip;
            s.component = r.cid;
            // proper_motion is called only when a motion is stored.
            if (r.dx0 != 0 || r.dx1 != 0)
                proper_motion(zone, p, ra, dec, r.dx0, r.dx1, s.pm_ra, s.pm_dec);
            each(s);
        }
    }
    // Any bytes after the last zone's records mean the counts did not describe the file.
    if (at != size)
        fail(std::to_string(size - at) +
             " bytes follow the last zone's stars: the file is damaged or not a star catalogue");
    return h;
}

// Sniffs only the first four bytes against the same three values, without checking the rest of the
// header.
bool starts_like_stellarium_catalog(const std::string& bytes) {
    if (bytes.size() < 4) return false;
    const u32 magic = le32(reinterpret_cast<const u8*>(bytes.data()));
    return magic == MAGIC || magic == MAGIC_NATIVE || magic == MAGIC_SWAPPED;
}

std::vector<std::string> stellarium_catalog_files(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) throw UserError(path, 0, 0, "cannot read the catalogue folder: " + ec.message());
    // A path that is not a directory is returned alone, as a single catalogue file.
    if (!fs::is_directory(st)) return {path};
    std::vector<std::pair<int, std::string>> found;
    // Errors are taken through ec rather than as exceptions, and the loop stops at the first one,
    // which is reported below.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const int level = catalogue_level(it->path().filename().string());
        if (level >= 0) found.push_back({level, it->path().string()});
    }
    if (ec) throw UserError(path, 0, 0, "cannot read the catalogue folder: " + ec.message());
    if (found.empty())
        throw UserError(path, 0, 0,
                        "no Stellarium star catalogue in this folder (files named "
                        "stars_L_TvM_m.cat, as in /usr/share/stellarium/stars/default)");
    // Sorting by level and then path puts the files in level order and puts equal levels next to
    // each other for the check below.
    std::sort(found.begin(), found.end());
    // Two files of one level (a copy, say) would give every star twice.
    for (size_t i = 1; i < found.size(); ++i)
        if (found[i].first == found[i - 1].first)
            throw UserError(path, 0, 0,
                            found[i - 1].second + " and " + found[i].second +
                                " both hold the stars of level " + std::to_string(found[i].first) +
                                ": each level may come once, or its stars would be imported twice");
    std::vector<std::string> files;
    for (auto& f : found) files.push_back(f.second);
    return files;
}

std::string read_stellarium_file(const std::string& path) {
    const std::string cannot = "cannot read the catalogue: ";
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly forever.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) throw UserError(path, 0, 0, cannot + std::strerror(errno));
    struct stat st;
    if (::fstat(file.fd, &st) != 0) throw UserError(path, 0, 0, cannot + std::strerror(errno));
    // This rejects FIFOs, devices and directories after the non-blocking open, so no read ever
    // waits on them.
    if (!S_ISREG(st.st_mode)) throw UserError(path, 0, 0, cannot + "it is not a regular file");
    if (u64(st.st_size) > MAX_STELLARIUM_FILE_BYTES)
        throw UserError(path, 0, 0,
                        cannot + "it is larger than " + std::to_string(MAX_STELLARIUM_FILE_BYTES) +
                            " bytes, far more than any star catalogue of this kind");
    std::string bytes(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        OSAPI::stop_if_interrupted();
        // Reads at most 16 MiB (1 << 24 bytes) at a time, so interruption is checked between
        // chunks. A read interrupted by a signal is retried.
        const ssize_t n =
            ::read(file.fd, &bytes[done], std::min<size_t>(bytes.size() - done, 1 << 24));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError(path, 0, 0, cannot + std::strerror(errno));
        if (n == 0) break;  // shrank meanwhile: the decoder finds it truncated
        done += size_t(n);
    }
    // If the file shrank, the string is cut to the bytes actually read. If it grew, only the size
    // from fstat is kept.
    bytes.resize(done);
    return bytes;
}
