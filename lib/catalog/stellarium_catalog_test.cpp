/*
 * Tests the catalogue reader on level-0 catalogues that `fixture` builds in memory with the same
 * zone geometry the reader uses. The stars are decoded back through `read_stellarium_catalog` and
 * compared in position, magnitude, colour, Hipparcos number and parallax. Damaged copies of one
 * good file check each error message word for word. Further tests check how a folder's catalogue
 * files are listed and ordered. When the catalogues and the bundled catalogue are installed, the
 * decoded stars are also compared with Hipparcos.
 */
#include "lib/catalog/stellarium_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lib/catalog/stellarium_zones.h"
#include "lib/common/user_error.h"
#include "osapi/osapi-testing.h"

namespace {

using Vec = StellariumVec;

// Unit vector for RA and Dec in degrees: x points to RA 0 on the equator and z to the north pole.
Vec direction(double ra_deg, double dec_deg) {
    const double ra = ra_deg * M_PI / 180, dec = dec_deg * M_PI / 180;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Angle between two directions in arcseconds.
double arcsec_between(double ra1, double dec1, double ra2, double dec2) {
    const Vec a = direction(ra1, dec1), b = direction(ra2, dec2);
    const Vec c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // atan2 of |a×b| against a·b keeps its precision for tiny angles, where acos of the dot
    // product would not; the fixture tolerances go down to 1e-3″.
    return std::atan2(std::sqrt(dot(c, c)), dot(a, b)) * 180 / M_PI * 3600;
}

// Writes v little-endian into four bytes that must already exist, since indexing does not grow the
// string.
void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Sets `bits` bits of the little-endian record at `p` from bit `first`.
void put_bits(std::string& s, size_t p, int first, int bits, s64 value) {
    // Bit b of the record lands in byte b>>3 at bit b&7; for example, first 20 with 20 bits starts
    // at bit 4 of byte 2 and ends in byte 4.
    for (int i = 0; i < bits; ++i) {
        const int b = first + i;
        const char mask = char(1 << (b & 7));
        char& byte = s[p + size_t(b >> 3)];
        byte = (value >> i) & 1 ? char(byte | mask) : char(byte & ~mask);
    }
}

struct FixtureStar {
    double ra, dec;
    u32 mag, bv;
    s32 hip, plx;
};

// Largest position integer, indexed by record type: a signed 32-bit field for type 0 and a signed
// 20-bit field (2^19−1) for type 1.
const double MAX_POS[2] = {2147483647.0, 524287.0};

// A level-0 catalogue of record type 0 (28 bytes) or 1 (10 bytes), written
// as the format describes, with each star in the zone that holds it.
std::string fixture(u32 type, const std::vector<FixtureStar>& stars) {
    // Each star goes to the first zone that holds it with zero slack, so a star on a shared edge
    // lands in the lower-numbered zone.
    const StellariumZones zones(0);
    std::vector<std::vector<FixtureStar>> by_zone(zones.count());
    for (const FixtureStar& s : stars)
        for (size_t z = 0; z < zones.count(); ++z)
            if (zones.contains(z, direction(s.ra, s.dec), 0)) {
                by_zone[z].push_back(s);
                break;
            }
    // A 32-byte header, then a four-byte star count for each of the 20 level-0 zones: 112 bytes
    // before the first record.
    std::string f(32 + 4 * zones.count(), '\0');
    // Header words at offsets 0 to 28: magic, type, major 0, minor 8, level 0, magnitude minimum
    // −2000 mmag, range 12800 mmag, 256 steps; the error test edits these offsets.
    const u32 header[8] = {0x835F040A, type, 0, 8, 0, u32(-2000), 12800, 256};
    for (int i = 0; i < 8; ++i) put32(f, size_t(4 * i), header[i]);
    const size_t size = type == 0 ? 28 : 10;
    // Position unit in radians of the tangent plane; for type 0 it is about 0.764/2147483647 ≈
    // 3.6e-10.
    const double unit = zones.scale() / MAX_POS[type];
    for (size_t z = 0; z < zones.count(); ++z) {
        put32(f, 32 + 4 * z, u32(by_zone[z].size()));
        const StellariumZone& zone = zones.zone(z);
        for (const FixtureStar& s : by_zone[z]) {
            const Vec p = direction(s.ra, s.dec);
            // Gnomonic projection: dividing the east and north components by the cosine to the
            // zone centre gives tangent-plane coordinates, which are then rounded to whole units.
            const double c = dot(p, zone.centre);
            const s64 x0 = std::llround(dot(p, zone.east) / c / unit);
            const s64 x1 = std::llround(dot(p, zone.north) / c / unit);
            const size_t at = f.size();
            f.append(size, '\0');
            // Type 0 layout: the Hipparcos number in the low 24 bits, the two positions at bytes 4
            // and 8, B−V and magnitude steps at bytes 12 and 13, and parallax at byte 24; every
            // other byte stays zero.
            if (type == 0) {
                put_bits(f, at, 0, 24, s.hip);
                put32(f, at + 4, u32(x0));
                put32(f, at + 8, u32(x1));
                f[at + 12] = char(s.bv);
                f[at + 13] = char(s.mag);
                put32(f, at + 24, u32(s.plx));
            } else {
                // Type 1 packs 20+20 position bits, 14+14 proper-motion bits, 7 B−V bits and 5
                // magnitude bits: 80 bits, which is 10 bytes.
                put_bits(f, at, 0, 20, x0);
                put_bits(f, at, 20, 20, x1);
                put_bits(f, at, 40, 14, -3);  // a proper motion, to fill its bits
                put_bits(f, at, 54, 14, 5);
                put_bits(f, at, 68, 7, s.bv);
                put_bits(f, at, 75, 5, s.mag);
            }
        }
    }
    return f;
}

const std::vector<FixtureStar> STARS = {
    {101.2872, -16.7161, 12, 33, 32349, 37921},  // Sirius-like
    {37.95, 89.26, 21, 50, 11767, 0},            // near the pole
    {0.0, 0.0, 30, 127, 1, 10},                  // on a zone edge at RA 0
    {359.9999, -45.0, 0, 0, 0, 0},
    {250.0, 60.0, 31, 64, 0, 250},
};

// Collects stars in the order the reader hands them over, which is zone by zone.
std::vector<StellariumStar> decode(const std::string& bytes) {
    std::vector<StellariumStar> out;
    read_stellarium_catalog("t.cat", bytes, [&](const StellariumStar& s) { out.push_back(s); });
    return out;
}

// Returns the UserError text, or an empty string when the bytes decode without error.
std::string error_of(const std::string& bytes) {
    try {
        decode(bytes);
    } catch (const UserError& e) {
        return e.text().c_str();
    }
    return "";
}

}  // namespace

TEST(StellariumCatalog, DecodesBothRecordTypes) {
    for (u32 type : {0u, 1u}) {
        SCOPED_TRACE(type);
        const std::vector<StellariumStar> got = decode(fixture(type, STARS));
        ASSERT_EQ(got.size(), STARS.size());
        for (const FixtureStar& want : STARS) {
            // Stars come zone by zone; find each by position.
            const StellariumStar* s = nullptr;
            for (const StellariumStar& g : got)
                if (arcsec_between(g.ra, g.dec, want.ra, want.dec) < 1) s = &g;
            ASSERT_TRUE(s) << want.ra << " " << want.dec;
            // A position unit is 7e-5″ (type 0) or 0.4″ (type 1, level 0).
            EXPECT_LT(arcsec_between(s->ra, s->dec, want.ra, want.dec), type == 0 ? 1e-3 : 0.5);
            EXPECT_GE(s->ra, 0);
            EXPECT_LT(s->ra, 360);
            // V = (−2000 + (step + ½)·12800/256) mmag; B−V = step·4/127 − 0.5.
            EXPECT_DOUBLE_EQ(s->v, (-2000 + (want.mag + 0.5) * 50) / 1000);
            EXPECT_NEAR(s->bv, want.bv * 4.0 / 127 - 0.5, 1e-12);
            if (type == 0) {
                EXPECT_EQ(s->hip, want.hip);
                EXPECT_DOUBLE_EQ(s->parallax, want.plx / 100.0);
            } else {
                EXPECT_EQ(s->parallax, 0);
                // Only type 1 carries the proper motion the fixture writes; in type 0 those bytes
                // are zero.
                EXPECT_NE(s->pm_ra, 0);
            }
        }
    }
}

TEST(StellariumCatalog, DamagedFilesNameTheFileAndZone) {
    const std::string good = fixture(0, STARS);
    const size_t table_end = 32 + 4 * 20;
    // The first zone with a star, and where its first record lies.
    u32 zone = 0;
    size_t before = 0;
    while (good[32 + 4 * zone] == 0) ++zone;
    for (u32 z = 0; z < zone; ++z) before += u8(good[32 + 4 * z]);
    // The first record follows the 112-byte table and the 28-byte records of all earlier zones.
    const size_t first = table_end + 28 * before;
    const u32 in_zone = u8(good[32 + 4 * zone]);
    const std::string z = "zone " + std::to_string(zone) + ": ";
    const std::string star1 = z + "star 1 of " + std::to_string(in_zone) + ": ";

    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string bad_type = good;
    put32(bad_type, 4, 7);
    std::string bad_major = good;
    put32(bad_major, 8, 1);
    std::string bad_level = good;
    put32(bad_level, 16, 30);
    std::string outside = good;  // a position far outside its zone
    // Both tangent coordinates set to their maximum, which the reader must reject as lying outside
    // the zone.
    put32(outside, first + 4, 0x7FFFFFFF);
    put32(outside, first + 8, 0x7FFFFFFF);
    std::string bad_mag = good;
    bad_mag[first + 13] = char(255);
    // The magnitude steps drop to 100 while the record holds step 255, so the step exceeds the
    // file's range.
    put32(bad_mag, 28, 100);
    std::string count_too_big = good;
    // A count of 1000 asks for 28000 bytes, more than the file holds after the first record.
    put32(count_too_big, 32 + 4 * zone, 1000);

    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "",
         "t.cat: too short for a Stellarium star catalogue (0 bytes; its header alone "
         "has 32)"},
        {"magic", bad_magic,
         "t.cat: not a Stellarium star catalogue (its magic number is not 0x835F040A)"},
        {"type", bad_type, "t.cat: unknown record type 7 (0, 1 or 2)"},
        {"major", bad_major,
         "t.cat: catalogue version 1.8 is not supported (the major version must be 0)"},
        {"level", bad_level, "t.cat: zone level 30 is out of range (0 to 8)"},
        {"zone table", good.substr(0, 50),
         "t.cat: truncated in its table of zones (50 bytes; 20 zones need 112)"},
        {"truncated zone", good.substr(0, first + 10),
         "t.cat: " + z + "truncated: its " + std::to_string(in_zone) + " stars need " +
             std::to_string(28 * in_zone) + " bytes at offset " + std::to_string(first) +
             ", but the file has 10 left"},
        {"count", count_too_big,
         "t.cat: " + z + "truncated: its 1000 stars need 28000 bytes at offset " +
             std::to_string(first) + ", but the file has " + std::to_string(good.size() - first) +
             " left"},
        {"trailing", good + "xyz",
         "t.cat: 3 bytes follow the last zone's stars: the file is damaged or not a star "
         "catalogue"},
        {"outside", outside,
         "t.cat: " + star1 + "its position lies outside the zone: the file is damaged"},
        {"magnitude", bad_mag,
         "t.cat: " + star1 + "magnitude step 255 is beyond the file's 100: the file is damaged"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.message) << c.what;
    // The unchanged file must decode without error, so each failure above comes from its own edit.
    EXPECT_EQ(error_of(good), "");
}

TEST(StellariumCatalog, FolderWithoutCataloguesIsRefused) {
    osapi_testing::TempDir dir;
    // Neither this file nor readme.txt counts as a catalogue, so the folder must be refused.
    std::ofstream(dir.path("stars_hip_sp_0v0_4.cat")) << "not a star catalogue";
    std::ofstream(dir.path("readme.txt")) << "x";
    try {
        stellarium_catalog_files(dir.dir);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(e.file, dir.dir);
        EXPECT_NE(e.problem.find("no Stellarium star catalogue in this folder"), std::string::npos);
    }
    EXPECT_THROW(stellarium_catalog_files(dir.path("missing")), UserError);
    // Level order, whatever the directory's order; a file stands for itself.
    for (const char* name : {"stars_3_1v0_4.cat", "stars_0_0v0_8.cat", "stars_2_0v0_8.cat"})
        std::ofstream(dir.path(name)) << "";
    EXPECT_EQ(
        stellarium_catalog_files(dir.dir),
        (std::vector<std::string>{dir.path("stars_0_0v0_8.cat"), dir.path("stars_2_0v0_8.cat"),
                                  dir.path("stars_3_1v0_4.cat")}));
    EXPECT_EQ(stellarium_catalog_files(dir.path("stars_2_0v0_8.cat")),
              std::vector<std::string>{dir.path("stars_2_0v0_8.cat")});
}

// The catalogues Debian's stellarium-data installs against the bundled
// Hipparcos catalogue, for the stars both hold.
TEST(StellariumCatalog, AgreesWithHipparcos) {
    // Paths come from build macros; the test is skipped rather than failed when either file is
    // absent.
    const std::string folder = NOCTEVA_STELLARIUM_STARS;
    std::ifstream bundled(NOCTEVA_BUNDLED_CATALOG);
    if (!bundled || !std::ifstream(folder + "/stars_0_0v0_8.cat"))
        GTEST_SKIP() << "the Stellarium catalogues or the bundled catalogue are not installed";
    struct Hip {
        double ra, dec, v;
    };
    std::map<s32, Hip> hipparcos;
    const nlohmann::json doc = nlohmann::json::parse(bundled);
    // GeoJSON features: the id is the HIP number, the coordinates are RA and Dec in degrees, and
    // the V magnitude is under properties.mag.
    for (const auto& f : doc["features"]) {
        const auto& c = f["geometry"]["coordinates"];
        hipparcos[f["id"].get<s32>()] = {c[0].get<double>(), c[1].get<double>(),
                                         f["properties"]["mag"].get<double>()};
    }

    std::map<s32, std::vector<StellariumStar>> by_hip;
    u64 stars = 0;
    for (const std::string& file : stellarium_catalog_files(folder)) {
        read_stellarium_catalog(file, read_stellarium_file(file), [&](const StellariumStar& s) {
            ++stars;
            if (s.hip > 0) by_hip[s.hip].push_back(s);
        });
    }
    // Exact star count of the installed catalogue set.
    EXPECT_EQ(stars, 603418u);

    // Positions: J2000 as stored, or, for the few records the catalogue holds
    // at the Hipparcos epoch J1991.25, after 8.75 years of proper motion.
    // Magnitudes: the catalogue's V comes from mixed sources, so most, not
    // all, agree within 0.05 mag.
    u64 matched = 0, at_j2000 = 0, at_j1991 = 0, v_close = 0;
    std::vector<double> dv;
    for (const auto& [hip, records] : by_hip) {
        auto h = hipparcos.find(hip);
        // Skips HIP numbers with several records, and those absent from the bundled catalogue.
        if (records.size() != 1 || h == hipparcos.end()) continue;  // components
        const StellariumStar& s = records[0];
        ++matched;
        const double sep = arcsec_between(s.ra, s.dec, h->second.ra, h->second.dec);
        if (sep <= 1) {
            ++at_j2000;
        } else {
            const double years = 8.75, dec = s.dec * M_PI / 180;
            // pm_ra is µα·cos δ, so dividing by cos δ gives the RA rate; mas/yr × years ÷ 3.6e6
            // gives degrees.
            const double ra2 = s.ra + years * s.pm_ra / 3600e3 / std::cos(dec);
            const double dec2 = s.dec + years * s.pm_dec / 3600e3;
            at_j1991 += arcsec_between(ra2, dec2, h->second.ra, h->second.dec) <= 1;
        }
        v_close += std::fabs(s.v - h->second.v) <= 0.05;
        dv.push_back(s.v - h->second.v);
    }
    // Sorted so that the middle element is the median difference that the checks below use.
    std::sort(dv.begin(), dv.end());
    // Measured: 106,978 single stars, 106,595 within 1" at J2000 and 329 more
    // after the epoch shift; 99% within 0.05 mag.
    EXPECT_GT(matched, 105000u);
    EXPECT_GT(double(at_j2000) / matched, 0.995);
    EXPECT_GT(double(at_j2000 + at_j1991) / matched, 0.999);
    EXPECT_GT(double(v_close) / matched, 0.98) << v_close << " of " << matched;
    EXPECT_LE(std::fabs(dv[dv.size() / 2]), 0.05);  // no bias
    std::printf(
        "%llu stars, %llu matched; within 1\": %llu at J2000, %llu more at J1991.25; "
        "%llu within 0.05 mag; median dV %.3f\n",
        (unsigned long long)stars, (unsigned long long)matched, (unsigned long long)at_j2000,
        (unsigned long long)at_j1991, (unsigned long long)v_close, dv[dv.size() / 2]);
}
