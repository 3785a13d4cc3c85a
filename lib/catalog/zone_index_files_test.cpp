// Zone order and the zone index on real files: every record kept and stable
// within its zone, every entry bounding its stars, and the index naming the
// database it was written for.
#include "lib/catalog/zone_index_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "lib/catalog/catalog_testing.h"
#include "lib/catalog/database_files.h"
#include "lib/catalog/synth.h"
#include "lib/catalog/zone_order.h"
#include "libimgops/stars.h"
#include "osapi/interruption.h"
#include "osapi/osapi-testing.h"

namespace {

using osapi_testing::get_file;
using osapi_testing::put_file;

// Quiet NaN and infinity serve as star distances and directions that are not finite, and as the
// `nearest` value every empty zone must hold.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A database file's bytes: the header, the stars, then `trailing` bytes.
std::string database_bytes(int version, const std::vector<star>& stars,
                           const std::string& trailing = "") {
    // The header takes record 0 and star i takes record i + 1. The string starts zeroed, so any
    // byte the encoders leave untouched is zero rather than left over.
    std::string bytes(STAR_RECORD_SIZE * (1 + stars.size()), '\0');
    u8* p = reinterpret_cast<u8*>(&bytes[0]);
    encode_star_header(version, p);
    for (size_t i = 0; i < stars.size(); ++i)
        encode_star_record(stars[i], version == 2, p + STAR_RECORD_SIZE * (i + 1));
    // The trailing bytes come after the last record, so a check can see that reordering leaves
    // everything past the records alone.
    return bytes + trailing;
}

// A distance of 0 never counts towards a zone's nearest star, because only positive distances do.
star make_star(double lon, double lat, float lum, double distance = 0) {
    star s{};
    s.longitude = lon;
    s.latitude = lat;
    s.luminance = lum;
    s.distance = distance;
    return s;
}

// Stars spread over the sky, each with a luminance of its own (its number),
// and the ones that are hard to place: the poles, longitude 0 and 360, NaN
// luminances, directions that are not finite, and every kind of distance.
std::vector<star> awkward_sky() {
    std::vector<star> stars;
    // The fixed seed makes every call return the same stars. Later checks rebuild this sky and
    // compare bytes with a file written from an earlier call.
    StarRandom random(7);
    for (int i = 0; i < 3000; ++i) {
        const double lon = 360 * random.uniform();
        // asin(2u − 1) spreads latitudes evenly over the sphere's area rather than over the angle:
        // u = 0.5 gives 0° and u = 1 gives 90°.
        const double lat = std::asin(2 * random.uniform() - 1) * 180 / M_PI;
        // Cycling on i % 7 gives every kind of distance to about 428 stars. The kinds are zero,
        // negative, NaN, below the smallest float, beyond the largest float, infinite, and an
        // ordinary value from 1 to 100.
        const double distances[] = {0, -3, kNaN, 1e-50, 1e300, kInf, 1 + 99 * random.uniform()};
        // Luminances 1 to 3000 are all different, so no two records are byte-for-byte equal and a
        // record's original position can be found from its bytes.
        stars.push_back(make_star(lon, lat, float(i + 1), distances[i % 7]));
    }
    stars.push_back(make_star(12, 90, 5001));
    stars.push_back(make_star(0, -90, 5002));
    // Longitude 360 and the 0 of the next star name one direction, so a wrap at the seam must
    // still put both in the same zone.
    stars.push_back(make_star(360, 0, 5003));
    stars.push_back(make_star(0, 0, 5004));
    stars.push_back(make_star(kNaN, 10, 5005));   // no direction
    stars.push_back(make_star(40, 1e300, 5006));  // its float is infinite
    // A NaN luminance with a finite direction is still zoned. It makes its zones' brightest value
    // NaN.
    stars.push_back(make_star(100, 20, float(kNaN), 5));
    // As a float, −1e300 is −infinity. With the two stars marked above, this is one of the three
    // stars expected to be unzoned.
    stars.push_back(make_star(-1e300, 0, 5007));
    stars.push_back(make_star(101, 20, -4, 2));
    return stars;
}

// Holds a .zones file as read. Entries and light are kept as one flat array for all levels. The
// part checksums are only size-checked here, because bytes() recomputes them from the entries and
// light.
struct Index {
    StarZoneHeader header;
    std::vector<StarZoneEntry> entries;
    std::vector<StarZoneLight> light;

    explicit Index(const std::string& path) {
        const std::string bytes = get_file(path);
        EXPECT_GE(bytes.size(), sizeof header);
        std::memcpy(&header, bytes.data(), sizeof header);
        // The entry count covers every level from 0 to finest_level together. level() finds each
        // level's slice within it.
        const u64 count = star_zone_entry_count(header.finest_level);
        // The file must be exactly the header, then one entry and one light record per zone of
        // every level, then one u64 checksum per part.
        EXPECT_EQ(bytes.size(), sizeof header +
                                    count * (sizeof(StarZoneEntry) + sizeof(StarZoneLight)) +
                                    star_zone_part_count(count) * sizeof(u64));
        entries.resize(count);
        light.resize(count);
        std::memcpy(entries.data(), bytes.data() + sizeof header, count * sizeof(StarZoneEntry));
        std::memcpy(light.data(), bytes.data() + sizeof header + count * sizeof(StarZoneEntry),
                    count * sizeof(StarZoneLight));
    }
    // Rebuilds the file from the header as held, which may have been replaced. The part checksums
    // are computed afresh from the current entries and light.
    std::string bytes() const {
        std::string file(reinterpret_cast<const char*>(&header), sizeof header);
        file.append(reinterpret_cast<const char*>(entries.data()),
                    entries.size() * sizeof(StarZoneEntry));
        file.append(reinterpret_cast<const char*>(light.data()),
                    light.size() * sizeof(StarZoneLight));
        const std::vector<u64> parts =
            star_zone_part_checksums(entries.data(), light.data(), entries.size());
        file.append(reinterpret_cast<const char*>(parts.data()), parts.size() * sizeof(u64));
        return file;
    }
    // Zone z of level l is level(l)[z]. Levels lie one after another in the flat arrays.
    const StarZoneEntry* level(u32 l) const { return entries.data() + star_zone_level_start(l); }
};

// Steps past the header record at index 0 to the first star.
const star* stars_in(const std::string& bytes) {
    return reinterpret_cast<const star*>(bytes.data()) + 1;
}

// atan2 of the cross product's length and the dot product stays accurate for tiny angles, where
// acos does not. The result does not depend on d's length, since both terms scale with it.
double angle(const float c[3], const double d[3]) {
    const double n = std::sqrt(double(c[0]) * c[0] + double(c[1]) * c[1] + double(c[2]) * c[2]);
    const double u[3] = {c[0] / n, c[1] / n, c[2] / n};
    const double x[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2],
                         u[0] * d[1] - u[1] * d[0]};
    return std::atan2(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]),
                      u[0] * d[0] + u[1] * d[1] + u[2] * d[2]);
}

// Two NaNs count as equal here, though == would say otherwise. 0.0 and −0.0 still differ, because
// they differ bitwise.
bool same_float(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Every entry of every level against the stars it claims, in the ordered
// database `bytes` of a version-`version` file.
void expect_entries_bound_their_stars(const Index& index, const std::string& bytes) {
    const u32 finest = index.header.finest_level;
    const bool with_distance = index.header.database_version == 2;
    ASSERT_EQ(index.entries.size(), star_zone_entry_count(finest));
    // Records are indexed from the file's start, so records[r] is record number r and the header
    // is records[0].
    const star* records = reinterpret_cast<const star*>(bytes.data());
    for (u32 l = 0; l <= finest; ++l) {
        const SkyZones zones(l);
        // Record numbers start at 1, past the header, and each zone must begin where the one
        // before it ended.
        u32 next = 1;
        for (u64 z = 0; z < zones.count(); ++z) {
            const StarZoneEntry& e = index.level(l)[z];
            SCOPED_TRACE("level " + std::to_string(l) + " zone " + std::to_string(z));
            // The zones of a level share out the records from 1 to zoned_end.
            ASSERT_EQ(e.first_record, next);
            next += e.record_count;
            if (l < finest) {
                // The four children of zone z are zones 4z to 4z + 3 of the next level. The parent
                // must start at its first child and count exactly their records, so the levels
                // nest.
                const StarZoneEntry* children = index.level(l + 1) + 4 * z;
                EXPECT_EQ(e.first_record, children[0].first_record);
                EXPECT_EQ(e.record_count, children[0].record_count + children[1].record_count +
                                              children[2].record_count + children[3].record_count);
            }
            double centre[3];
            zones.centre(z, centre);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(e.center[i], float(centre[i]));
            // An empty zone holds fixed values: brightest 0, radius 0 and nearest infinity.
            if (e.record_count == 0) {
                EXPECT_EQ(e.brightest, 0.0f);
                EXPECT_EQ(e.radius, 0.0f);
                EXPECT_EQ(e.nearest, float(kInf));
                continue;
            }
            // The expected brightest starts at −infinity and becomes NaN for good once any star in
            // the zone has a NaN luminance.
            float brightest = -float(kInf);
            double widest = 0, nearest = kInf;
            StarLightSum light;
            for (u32 r = e.first_record; r < e.first_record + e.record_count; ++r) {
                const star& s = records[r];
                light.add(s);
                // A leaf's stars run from brightest to faintest.
                if (l == finest && r > e.first_record) {
                    EXPECT_FALSE(star_zone_brighter_first(s.luminance, records[r - 1].luminance))
                        << r;
                }
                double d[3];
                // Every record before zoned_end must have a direction. The unzoned stars lie only
                // after it.
                ASSERT_TRUE(star_zone_direction(s, d));
                if (l == finest) {
                    // Only leaves are checked star by star against their zone. A coarser zone's
                    // stars follow from the nesting checked above.
                    EXPECT_EQ(zones.zone_of(s), z);
                }
                widest = std::max(widest, angle(e.center, d));
                if (std::isnan(s.luminance) || std::isnan(brightest))
                    brightest = float(kNaN);
                else
                    brightest = std::max(brightest, s.luminance);
                // NaN, 0 and negative distances fail distance > 0 and are skipped. An infinite
                // distance passes but leaves nearest at infinity.
                if (with_distance && s.distance > 0) nearest = std::min(nearest, s.distance);
            }
            EXPECT_TRUE(same_float(e.brightest, brightest)) << e.brightest << " " << brightest;
            // The light of its stars; a coarser zone's summed leaf by leaf.
            const StarZoneLight& kept = index.light[star_zone_level_start(l) + z];
            // The tolerance is relative to the zone's luminance, since a coarser zone's sums add
            // the leaves in a different order from this direct sum.
            EXPECT_NEAR(kept.luminance, light.luminance, 1e-6 * light.luminance);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(kept.colored[ch], light.colored[ch], 1e-6 * light.luminance);
            // Every star within the radius; a leaf's radius is the widest star,
            // rounded up to the next float.
            EXPECT_GE(double(e.radius), widest);
            // For a leaf, the float just below the radius must fall short of the widest star, so
            // the radius is the smallest float not below it.
            if (l == finest) {
                EXPECT_LT(double(std::nextafterf(e.radius, 0)), widest);
            }
            // The nearest distance rounded down, and no further than that.
            EXPECT_LE(double(e.nearest), nearest);
            // The stored nearest must be the largest float not above the true one. For example,
            // 1.1 is stored as the float below 1.1f, because 1.1f exceeds 1.1. The check is
            // skipped when there is no distance or the value rounded to 0.
            if (nearest < kInf && e.nearest > 0) {
                EXPECT_GT(double(std::nextafterf(e.nearest, float(kInf))), nearest);
            }
        }
        // At every level the zones together cover records 1 up to zoned_end, and the unzoned tail
        // follows.
        EXPECT_EQ(next, index.header.zoned_end);
    }
}

class ZoneIndexFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return tmp.path(name); }
    // Counts temporary files left in the directory. Each run must leave none behind.
    int temporary_files() const { return catalog_testing::temporary_files(tmp); }
    static std::string error_of(const std::function<void()>& f) {
        return catalog_testing::error_of(f);
    }

    const osapi_testing::TempDir tmp;
};

}  // namespace

// The cases fit the smallest level whose 12·4^level zones average at most 256 stars. For example,
// 3072 = 12·256 stays at level 0, 3073 needs level 1, and 3221225472 = 256·12·4^10 is exactly
// level 10. The largest star count gives the top level.
TEST(ZoneLevel, HoldsAboutTwoHundredFiftySixStarsAZone) {
    const struct {
        u64 stars;
        u32 level;
    } cases[] = {
        {0, 0},        {3072, 0},      {3073, 1},        {2500000, 5},
        {30000000, 7}, {200000000, 8}, {3221225472, 10}, {STAR_MAX_STARS, STAR_ZONE_MAX_LEVEL}};
    for (const auto& c : cases) EXPECT_EQ(star_zone_level_for(c.stars), c.level) << c.stars;
}

TEST_F(ZoneIndexFiles, KeepsEveryRecordInAStableZoneOrder) {
    const std::vector<star> stars = awkward_sky();
    const std::string before = database_bytes(2, stars, "tail!");
    put_file(path("sky.nsd"), before);
    const ZoneIndexSummary s = index_database_file(path("sky.nsd"), 2);
    EXPECT_TRUE(s.rewritten);
    EXPECT_EQ(s.level, 2u);
    // 192 = 12·4² zones at level 2.
    EXPECT_EQ(s.zones, 192u);
    EXPECT_EQ(s.stars, stars.size());
    // The three unzoned stars are those whose direction is not finite as a float.
    EXPECT_EQ(s.unzoned, 3u);

    const std::string after = get_file(path("sky.nsd"));
    // Reordering keeps the size, the header record and the trailing bytes.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, STAR_RECORD_SIZE), before.substr(0, STAR_RECORD_SIZE));
    EXPECT_EQ(after.substr(after.size() - 5), "tail!");
    // Each record appears once; within a zone the brightest come first, and
    // records of equal luminance, and those of the unzoned tail, keep their
    // order.
    std::map<std::string, size_t> original;
    for (size_t i = 0; i < stars.size(); ++i)
        original[before.substr(STAR_RECORD_SIZE * (i + 1), STAR_RECORD_SIZE)] = i;
    // Original positions are found by each record's bytes, which works only because no two records
    // are equal.
    ASSERT_EQ(original.size(), stars.size());
    const SkyZones zones(2);
    u64 last_zone = 0;
    size_t last_index = 0;
    for (size_t k = 0; k < stars.size(); ++k) {
        auto found = original.find(after.substr(STAR_RECORD_SIZE * (k + 1), STAR_RECORD_SIZE));
        ASSERT_NE(found, original.end()) << k;
        // SkyZones::UNZONED must sort after every real zone, so the unzoned stars form the file's
        // tail.
        const u64 zone = zones.zone_of(stars_in(after)[k]);
        ASSERT_GE(zone, last_zone) << k;
        if (k > 0 && zone == last_zone) {
            const float now = stars_in(after)[k].luminance,
                        before = stars_in(after)[k - 1].luminance;
            if (zone != SkyZones::UNZONED) {
                EXPECT_FALSE(star_zone_brighter_first(now, before)) << k;
            }
            // Stability rule: in the unzoned tail, or when neither star is brighter than the
            // other, the original order must rise.
            if (zone == SkyZones::UNZONED || !star_zone_brighter_first(before, now)) {
                EXPECT_GT(found->second, last_index) << k;
            }
        }
        last_zone = zone, last_index = found->second;
        // Erasing each match makes a record that appeared twice fail to be found the second time.
        original.erase(found);
    }
    EXPECT_EQ(last_zone, SkyZones::UNZONED);
    EXPECT_EQ(temporary_files(), 0);
}

TEST_F(ZoneIndexFiles, EntriesBoundTheirStarsAndTheHeaderNamesTheDatabase) {
    for (int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        put_file(path("sky.nsd"), database_bytes(version, awkward_sky()));
        index_database_file(path("sky.nsd"), 3);
        const std::string bytes = get_file(path("sky.nsd"));
        const Index index(path("sky.nsd.zones"));
        const StarZoneHeader& h = index.header;
        EXPECT_EQ(std::string(h.magic, 8), STAR_ZONE_MAGIC);
        EXPECT_EQ(h.version, STAR_ZONE_VERSION);
        EXPECT_EQ(h.finest_level, 3u);
        EXPECT_EQ(h.database_version, u32(version));
        // zoned_end is the header record plus the zoned stars. Here that is 1 + 3009 − 3, since
        // the three unzoned stars trail.
        EXPECT_EQ(h.zoned_end, 1 + awkward_sky().size() - 3);
        // The header must carry the size, times, device and inode of the database as it now
        // stands, so an index can be matched to its file.
        struct stat st;
        ASSERT_EQ(stat(path("sky.nsd").c_str(), &st), 0);
        EXPECT_EQ(h.database_size, u64(st.st_size));
        EXPECT_EQ(h.database_mtime_seconds, s64(st.st_mtim.tv_sec));
        EXPECT_EQ(h.database_mtime_nanoseconds, u32(st.st_mtim.tv_nsec));
        EXPECT_EQ(h.database_ctime_seconds, s64(st.st_ctim.tv_sec));
        EXPECT_EQ(h.database_ctime_nanoseconds, u32(st.st_ctim.tv_nsec));
        EXPECT_EQ(h.database_device, u64(st.st_dev));
        EXPECT_EQ(h.database_inode, u64(st.st_ino));
        EXPECT_EQ(h.reserved2, 0u);
        EXPECT_EQ(h.database_fingerprint,
                  star_zone_database_fingerprint(bytes.data(), bytes.size()));
        EXPECT_EQ(h.reserved, 0u);
        const std::vector<u64> parts = star_zone_part_checksums(
            index.entries.data(), index.light.data(), index.entries.size());
        // The header checksum covers the header together with the part checksums of the entries
        // and light.
        EXPECT_EQ(h.checksum, star_zone_header_checksum(h, parts.data(), parts.size()));
        expect_entries_bound_their_stars(index, bytes);
        // The version-1 file's distance bytes are padding: nothing is near.
        if (version == 1) {
            // A version-1 file holds no distances, so every zone's nearest stays at infinity.
            for (const StarZoneEntry& e : index.entries) EXPECT_EQ(e.nearest, float(kInf));
        }
    }
}

TEST_F(ZoneIndexFiles, TinyAndHugeDistancesRoundTheSafeWay) {
    // 1e-50 is below the smallest float: it rounds to 0. 1e300 is beyond the
    // largest: it rounds down to that.
    const std::vector<star> stars = {make_star(10, 10, 1, 1e-50), make_star(200, -40, 1, 1e300),
                                     make_star(100, 5, 1, 1.1)};
    put_file(path("near.nsd"), database_bytes(2, stars));
    // At level 0 each of the three stars falls in its own zone, so each entry's nearest is that
    // one star's distance, rounded down to a float.
    index_database_file(path("near.nsd"), 0);
    const Index index(path("near.nsd.zones"));
    const SkyZones zones(0);
    const std::string bytes = get_file(path("near.nsd"));
    const star* placed = stars_in(bytes);
    for (size_t i = 0; i < stars.size(); ++i) {
        const float want = stars[i].distance < 1e-40  ? 0.0f
                           : stars[i].distance > 1e40 ? std::numeric_limits<float>::max()
                                                      : std::nextafterf(1.1f, 0);
        const StarZoneEntry& e = index.level(0)[zones.zone_of(stars[i])];
        EXPECT_EQ(e.record_count, 1u);
        // first_record − 1 is needed because placed starts at record 1. The stored distance itself
        // is unchanged; only the index rounds it.
        EXPECT_EQ(placed[e.first_record - 1].distance, stars[i].distance);
        EXPECT_EQ(e.nearest, want) << i;
    }
}

TEST_F(ZoneIndexFiles, AnOrderedDatabaseIsNotRewritten) {
    SynthOptions o;
    o.stars = 20000;
    ZoneRequest zones;
    // Passing a ZoneRequest writes the database in zone order directly and reports what was done
    // in zones.result.
    synthesize_database_file(path("zoned.nsd"), o, &zones);
    EXPECT_TRUE(zones.result.rewritten);
    EXPECT_EQ(zones.result.level, star_zone_level_for(20000));
    // Written in zone order directly, or ordered afterwards: the same files.
    synthesize_database_file(path("later.nsd"), o);
    EXPECT_TRUE(index_database_file(path("later.nsd"), ZoneRequest::AUTOMATIC).rewritten);
    // Both routes must give the same bytes. The indexes can differ only in their headers, which
    // name different files.
    EXPECT_EQ(get_file(path("zoned.nsd")), get_file(path("later.nsd")));
    EXPECT_EQ(get_file(path("zoned.nsd.zones")).substr(sizeof(StarZoneHeader)),
              get_file(path("later.nsd.zones")).substr(sizeof(StarZoneHeader)));

    struct stat before, after;
    ASSERT_EQ(stat(path("zoned.nsd").c_str(), &before), 0);
    put_file(path("zoned.nsd.zones"), "stale");
    // The database is already in zone order, so it must keep its inode and mtime. Only the index
    // is written.
    const ZoneIndexSummary s = index_database_file(path("zoned.nsd"), ZoneRequest::AUTOMATIC);
    EXPECT_FALSE(s.rewritten);
    ASSERT_EQ(stat(path("zoned.nsd").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The stale index is replaced by one for the file as it is.
    const Index index(path("zoned.nsd.zones"));
    EXPECT_EQ(index.header.database_mtime_nanoseconds, u32(after.st_mtim.tv_nsec));
    // The two databases have the same contents, so their fingerprints agree even though their file
    // identities differ.
    EXPECT_EQ(index.header.database_fingerprint,
              Index(path("later.nsd.zones")).header.database_fingerprint);
    EXPECT_EQ(get_file(path("zoned.nsd.zones")).substr(sizeof(StarZoneHeader)),
              get_file(path("later.nsd.zones")).substr(sizeof(StarZoneHeader)));
    EXPECT_EQ(temporary_files(), 0);
}

TEST_F(ZoneIndexFiles, RefusesBadInputAndStopsCleanly) {
    // Both files exist so that a refusal can be seen to leave an existing index untouched.
    put_file(path("junk.nsd"), std::string(64, 'x'));
    put_file(path("junk.nsd.zones"), "kept");
    put_file(path("sky.nsd"), database_bytes(1, awkward_sky()));
    // −1 means AUTOMATIC, so −2 is refused along with 11, which is beyond the top level.
    const struct {
        std::string file;
        int level;
        std::string error;
    } cases[] = {
        {path("missing.nsd"), 0, "opening file \"" + path("missing.nsd") + "\""},
        {path("junk.nsd"), 0,
         path("junk.nsd") +
             ": not a star database: its header is neither \"DUZOROV1\" nor \"RORUDUV2\""},
        {path("sky.nsd"), 11, path("sky.nsd") + ": zone level 11 is out of range (0 to 10)"},
        {path("sky.nsd"), -2, path("sky.nsd") + ": zone level -2 is out of range (0 to 10)"},
    };
    // rfind(c.error, 0) == 0 checks that the message starts with the expected text. The message is
    // printed again in full when it does not.
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { index_database_file(c.file, c.level); }).rfind(c.error, 0), 0u)
            << error_of([&] { index_database_file(c.file, c.level); });
    EXPECT_EQ(get_file(path("junk.nsd.zones")), "kept");

    // A stop leaves the database and its old index as they were.
    index_database_file(path("sky.nsd"), 1);
    // Writing the unordered bytes back means the next run would have to reorder. The old index now
    // belongs to the earlier file.
    put_file(path("sky.nsd"), database_bytes(1, awkward_sky()));
    const std::string old_index = get_file(path("sky.nsd.zones"));
    OSAPI::request_stop();
    EXPECT_EQ(error_of([&] { index_database_file(path("sky.nsd"), 1); }), "interrupted");
    // The stop is cleared at once, so nothing later is stopped by it.
    OSAPI::clear_interruption();
    EXPECT_EQ(get_file(path("sky.nsd")), database_bytes(1, awkward_sky()));
    EXPECT_EQ(get_file(path("sky.nsd.zones")), old_index);
    EXPECT_EQ(temporary_files(), 0);
}

// A new database put in zone order over an indexed one: a stop or a failure
// while it is ordered keeps the old database with its index, still valid; once
// published, the new database comes with its new index.
TEST_F(ZoneIndexFiles, ANewDatabaseReplacesTheOldOneWithItsIndex) {
    std::vector<star> old_stars = awkward_sky();
    // A smaller old database gives the replacement different bytes and a different index.
    old_stars.resize(100);
    put_file(path("sky.nsd"), database_bytes(1, old_stars));
    index_database_file(path("sky.nsd"), 1);
    const std::string old_db = get_file(path("sky.nsd")),
                      old_index = get_file(path("sky.nsd.zones"));
    const std::string new_db = database_bytes(1, awkward_sky());
    // Each pending write has the whole new database written under its temporary name before it is
    // published.
    const auto pending = [&] {
        auto p = std::make_unique<OSAPI::AtomicFileWrite>(path("sky.nsd").c_str(), OSAPI::WRITE,
                                                          OSAPI::AtomicFileWrite::CLOSES_FD);
        p->write(new_db.data(), new_db.size());
        return p;
    };
    const struct {
        const char* what;
        bool stop;
        std::string error;
    } cases[] = {
        {"a stop", true, "interrupted"},
        // The ordered copy is larger than the file-size limit: a full disk.
        {"a failure", false, "File too large"},
    };
    for (const auto& c : cases) {
        auto p = pending();
        if (c.stop) OSAPI::request_stop();
        std::string error;
        {
            // The size limit is set only after the pending file is fully written. The ordered copy
            // of about 3000 records of 32 bytes exceeds it, and the scope lifts the limit before
            // the files are checked.
            const osapi_testing::FileSizeLimit limit(4096);
            error = error_of([&] { publish_in_zone_order(*p, 1); });
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        OSAPI::clear_interruption();
        // Destroying the failed pending write must leave no temporary file and the old pair
        // unchanged.
        p.reset();
        EXPECT_EQ(get_file(path("sky.nsd")), old_db) << c.what;
        EXPECT_EQ(get_file(path("sky.nsd.zones")), old_index) << c.what;
        EXPECT_EQ(read_database_stats(path("sky.nsd"), 0).zone_index,
                  DatabaseStats::ZoneIndex::VALID)
            << c.what;
        EXPECT_EQ(temporary_files(), 0) << c.what;
    }
    auto p = pending();
    publish_in_zone_order(*p, 1);
    p.reset();
    const DatabaseStats s = read_database_stats(path("sky.nsd"), 0);
    // The record count includes the header record.
    EXPECT_EQ(s.records, awkward_sky().size() + 1);
    EXPECT_EQ(s.zone_index, DatabaseStats::ZoneIndex::VALID) << s.zone_problem;
    EXPECT_TRUE(s.zone_ordered);
    EXPECT_EQ(temporary_files(), 0);
}

// db info calls an index valid only over the records it describes, even when
// the file's identity says it belongs (as a tool that writes the disk
// directly could leave it): the index is rewritten here to name the edited file.
TEST_F(ZoneIndexFiles, InfoChecksTheIndexAgainstTheRecords) {
    // Each edit is made to the database, and then a header is rebuilt to name the edited file.
    // Identity, fingerprint and checksums therefore all match, and only a check against the
    // records can find the fault.
    const struct {
        const char* edit;
        const char* problem;
        void (*apply)(std::string& bytes, const Index& index);
    } cases[] = {
        {"untouched", "", [](std::string&, const Index&) {}},
        {"two zones' first stars swapped", "the stars are not in its zone order",
         [](std::string& bytes, const Index& index) {
             const StarZoneEntry* leaf = index.level(2);
             std::vector<u32> firsts;
             for (u64 z = 0; z < star_zone_count(2); ++z)
                 if (leaf[z].record_count) firsts.push_back(leaf[z].first_record);
             const u32 a = firsts.at(0), b = firsts.at(1);
             // Records are 32 bytes each. Moving the first stars of the first two non-empty leaves
             // puts each star in another zone's range.
             std::swap_ranges(&bytes[32 * a], &bytes[32 * a + 32], &bytes[32 * b]);
         }},
        {"a zone's two brightest stars swapped", "the stars are not in its zone order",
         [](std::string& bytes, const Index& index) {
             const StarZoneEntry* leaf = index.level(2);
             u64 z = 0;
             while (leaf[z].record_count < 2) ++z;
             const u32 a = leaf[z].first_record;
             std::swap_ranges(&bytes[32 * a], &bytes[32 * a + 32], &bytes[32 * (a + 1)]);
         }},
        {"a zone's brightest star brightened in place", "its zones are not those of the stars",
         [](std::string& bytes, const Index& index) {
             // The first star of a leaf is already its brightest, so making it brighter keeps the
             // order. The leaf's stored brightest value no longer matches, though.
             const float bright = 1e9f;
             const StarZoneEntry* leaf = index.level(2);
             while (leaf->record_count == 0) ++leaf;
             const u32 first = leaf->first_record;
             std::memcpy(&bytes[32 * first + STAR_LUMINANCE_OFFSET], &bright, sizeof bright);
         }},
        {"a star's colour changed in place", "its zones' light is not that of the stars",
         [](std::string& bytes, const Index&) { bytes[32 * 2 + STAR_COLOR_OFFSET] ^= 0x40; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        put_file(path("sky.nsd"), database_bytes(2, awkward_sky()));
        index_database_file(path("sky.nsd"), 2);
        Index index(path("sky.nsd.zones"));
        std::string bytes = get_file(path("sky.nsd"));
        c.apply(bytes, index);
        put_file(path("sky.nsd"), bytes);
        {
            // The database is mapped only to build the header, and it is released before the index
            // is written.
            const MMAPStarFile db(path("sky.nsd").c_str());
            index.header = star_zone_header(db, 2, index.header.zoned_end, index.entries.data(),
                                            index.light.data(), index.entries.size());
        }
        // bytes() recomputes the part checksums to match the header just built.
        put_file(path("sky.nsd.zones"), index.bytes());

        const DatabaseStats stats = read_database_stats(path("sky.nsd"), 0);
        // An empty problem marks the untouched case, which must stay valid.
        if (!*c.problem) {
            EXPECT_EQ(stats.zone_index, DatabaseStats::ZoneIndex::VALID) << stats.zone_problem;
            continue;
        }
        EXPECT_EQ(stats.zone_index, DatabaseStats::ZoneIndex::INVALID);
        EXPECT_NE(stats.zone_problem.find("zone index '" + path("sky.nsd.zones") +
                                          "' does not match the database: " + c.problem),
                  std::string::npos)
            << stats.zone_problem;
    }
}
