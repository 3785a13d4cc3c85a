// The sky-zone index: frames drawn through it have exactly the bits of the
// full walk of the same file, and an index that does not belong to its
// database, or is damaged, is refused with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "libimgops/star_frame_setup.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_zone_visit.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"
#include "libimgops/test_zone_index.h"
#include "osapi/osapi-testing.h"

namespace {

star make_star(double lon, double lat, float lum, double distance, std::mt19937& rng) {
    star s = {};
    s.longitude = lon, s.latitude = lat, s.luminance = lum, s.distance = distance;
    for (int c = 0; c < 3; c++) s.color[c] = (u8)(rng() & 255);
    return s;
}

// Stars all over the sky, crowded near both poles and the longitude seam,
// some near the origin, and a few that no zone holds or no cull removes.
std::vector<star> sky_stars(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<star> stars;
    for (int i = 0; i < n; i++) {
        double lon = u(rng) * 360 - 180, lat = std::asin(2 * u(rng) - 1) * 180 / M_PI;
        if (i % 7 == 0) lat = std::copysign(85 + 5 * u(rng), lat);
        if (i % 11 == 0) lon = 180 * (u(rng) < 0.5 ? 1 : -1) + 4 * (u(rng) - 0.5);
        const float lum = (float)std::pow(10.0, -4 * u(rng));
        const double distance = u(rng) < 0.5 ? -1 : 0.3 + 30 * u(rng);
        stars.push_back(make_star(lon, lat, lum, distance, rng));
    }
    stars.push_back(make_star(NAN, 10, 0.5f, -1, rng));    // no direction
    stars.push_back(make_star(1000, -740, 0.5f, 2, rng));  // far beyond a turn
    stars.push_back(make_star(30, 20, NAN, -1, rng));      // no luminance
    return stars;
}

StarRendererData sky_data(op_stars_projection projection) {
    return test_settings(TestLook::kZonedSky, projection);
}

// World to camera for a camera at eye looking along forward (the camera looks
// along +Z), rolled about it, its axes scaled by stretch (an extra transform).
DblMatrix4 look_along(const double forward[3], const double eye[3], double roll, double stretch) {
    double f[3],
        n = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    for (int i = 0; i < 3; i++) f[i] = forward[i] / n;
    double up[3] = {0, 1, 0};
    if (std::fabs(f[1]) > 0.99) up[1] = 0, up[0] = 1;
    double r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2],
                   up[0] * f[1] - up[1] * f[0]};
    n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (int i = 0; i < 3; i++) r[i] /= n;
    double v[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    double axes[3][3];
    for (int i = 0; i < 3; i++) {
        axes[0][i] = std::cos(roll) * r[i] + std::sin(roll) * v[i];
        axes[1][i] = (-std::sin(roll) * r[i] + std::cos(roll) * v[i]) * stretch;
        axes[2][i] = f[i];
    }
    DblMatrix4 m = DblMatrix4::the_identity();
    for (int j = 0; j < 3; j++) {
        double t = 0;
        for (int i = 0; i < 3; i++) m(i, j) = axes[j][i], t += eye[i] * axes[j][i];
        m(3, j) = -t;
    }
    return m;
}

struct Shot {
    op_stars_projection projection;
    int samples;
    double forward[3];
    double eye[3];
    double focal;
    double turn;  // radians the camera turns between samples
};

Array<camera> shot_cameras(const Shot& s, double roll, double stretch) {
    Array<camera> cams;
    for (int i = 0; i < s.samples; i++) {
        const double a = s.turn * i;
        const double f[3] = {s.forward[0] * std::cos(a) - s.forward[2] * std::sin(a),
                             s.forward[1] + 0.5 * a,
                             s.forward[0] * std::sin(a) + s.forward[2] * std::cos(a)};
        camera& c = cams.append();
        c.view = look_along(f, s.eye, roll, stretch);
        c.focal = s.focal;
        c.znear = 0.1;
        c.zfar = -1;
    }
    return cams;
}

// One frame through the index (op_stars_file_input opens it) and one by the
// full walk of the same file.
struct Frames {
    TestFrame zoned, full;
    u64 visited = 0;  // records the index leaves to draw
};

Frames render_both(const std::string& path, const StarRendererData& d, const Array<camera>& cams,
                   int w = 192, int h = 108) {
    Frames out{TestFrame(w, h), TestFrame(w, h)};
    std::unique_ptr<StarInput> zoned(op_stars_file_input(path.c_str()));
    MMAPStarFile& file = static_cast<MMAPStarFile&>(*zoned);
    EXPECT_TRUE(file.zones && file.zones->valid()) << file.zones->problem();
    {
        StarFrameSetup setup(d, out.zoned.fb, cams);
        std::vector<StarRecordRange> ranges;
        std::vector<ZoneFaintLight> faint;
        if (visible_zone_ranges(*file.zones, d, setup, file.records(), ranges, faint))
            for (const StarRecordRange& r : ranges) out.visited += r.end - r.begin;
    }
    StarRenderer(d, out.zoned.fb, *zoned, cams).render_frame(2);
    MMAPStarFile full(path.c_str());
    StarRenderer(d, out.full.fb, full, cams).render_frame(2);
    return out;
}

class ZonedSky : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new osapi_testing::TempDir;
        path = dir->path("sky.nsd");
        stars = test_zones::write_zoned_database(path, sky_stars(12000, 7), 2, 4).size();
    }
    static void TearDownTestSuite() { delete dir; }
    static osapi_testing::TempDir* dir;
    static std::string path;
    static size_t stars;
};
osapi_testing::TempDir* ZonedSky::dir;
std::string ZonedSky::path;
size_t ZonedSky::stars;

}  // namespace

TEST_F(ZonedSky, SameBitsAsTheFullWalkForRandomCameras) {
    // Every projection, still and blurred, narrow and wide, aimed anywhere and
    // at the poles and the longitude seam, from the origin and from beside
    // the near stars, rolled and stretched.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const double kFocals[] = {0.6, 2, 8, 30};
    u64 visited = 0, walked = 0;
    for (int i = 0; i < 60; i++) {
        Shot s;
        s.projection = (op_stars_projection)(i % 3);
        s.samples = i % 4 == 3 ? 3 : 1;
        // Anywhere, both poles, and longitudes 180 and 0.
        const double aims[5][3] = {{u(rng), u(rng), u(rng)},
                                   {0.01, 1, 0},
                                   {0.02, -1, 0.01},
                                   {-1, 0.05, 0.01},
                                   {1, -0.03, 0.002}};
        for (int k = 0; k < 3; k++) s.forward[k] = aims[(i / 2) % 5][k];
        const double offset = i % 5 == 0 ? 0.8 : 0;
        for (int k = 0; k < 3; k++) s.eye[k] = offset * u(rng);
        s.focal = kFocals[(i / 3) % 4];
        s.turn = 0.04 * u(rng);
        StarRendererData d = sky_data(s.projection);
        d.threed = i % 2 == 0;
        d.parallax = i % 6 < 3 ? 0 : 2;
        const Frames f = render_both(path, d, shot_cameras(s, u(rng), i % 8 == 1 ? 1.7 : 1));
        EXPECT_TRUE(f.zoned.same_bits(f.full)) << "shot " << i;
        visited += f.visited;
        walked += stars;
    }
    // The index left most records out.
    EXPECT_LT(visited, walked / 2);
}

// An index of the version before, whose zones keep their stars in any order
// and give no light, still leaves zones out, with the same bits.
TEST(StarZoneIndex, AnIndexWithoutLightStillLeavesZonesOut) {
    osapi_testing::TempDir dir;
    const std::string path = dir.path("old.nsd");
    test_zones::write_zoned_database(path, sky_stars(3000, 5), 1, 3, false);
    {
        MMAPStarFile db(path.c_str());
        const StarZoneIndex index(path.c_str(), db);
        ASSERT_TRUE(index.valid()) << index.problem();
        EXPECT_EQ(index.header().version, 2u);
        EXPECT_FALSE(index.lit());
    }
    for (int i = 0; i < 3; i++) {
        Shot s = {OP_STARS_PERSPECTIVE, 1 + 2 * (i == 2), {1, 0.2 * i, 0.5}, {0, 0, 0}, 4, 0.01};
        StarRendererData d = sky_data(s.projection);
        d.faint_light = i == 1;
        const Frames f = render_both(path, d, shot_cameras(s, 0, 1));
        EXPECT_TRUE(f.zoned.same_bits(f.full)) << i;
        EXPECT_LT(f.visited, 3000u) << i;
    }
}

TEST_F(ZonedSky, KeepsAZoneOutsideThePictureWhoseBrightSpotReachesIn) {
    // A lone bright star a few pixels right of the picture, in a zone of its
    // own far from every other star, lights the picture's edge.
    osapi_testing::TempDir dir;
    const std::string lone = dir.path("lone.nsd");
    std::mt19937 rng(3);
    std::vector<star> stars = {make_star(-60, -30, 0.001f, -1, rng)};
    // The picture spans atan(16/9 / 20) = 5.08 degrees either side of +Z at
    // longitude 90; a degree is some 19 pixels.
    stars.push_back(make_star(90 - 5.25, 0, 0.5f, -1, rng));
    test_zones::write_zoned_database(lone, stars, 1, 5);
    Shot s = {OP_STARS_PERSPECTIVE, 1, {0, 0, 1}, {0, 0, 0}, 20, 0};
    StarRendererData d = sky_data(s.projection);
    d.star_size_x = d.star_size_y = 60;
    const Frames f = render_both(lone, d, shot_cameras(s, 0, 1));
    EXPECT_FALSE(f.zoned.empty());
    EXPECT_TRUE(f.zoned.same_bits(f.full));
    EXPECT_EQ(f.visited, 1u);
}

namespace {

void append_bytes(const std::string& path, size_t n) {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(n, '\0');
}
void overwrite(const std::string& path, long at, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f << bytes;
}
// Sets the file's modification time back to what it was.
void keep_time(const std::string& path, const struct stat& before) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}
// Reads an index, lets `edit` change its header and entries, and writes it
// back with the checksums made right again for the version it then has.
template <class Edit>
void rewrite_index(const std::string& index, Edit edit) {
    StarZoneHeader h;
    std::vector<StarZoneEntry> e;
    std::vector<StarZoneLight> light;
    {
        std::ifstream f(index, std::ios::binary);
        f.read(reinterpret_cast<char*>(&h), sizeof h);
        e.resize(star_zone_entry_count(h.finest_level));
        f.read(reinterpret_cast<char*>(e.data()), e.size() * sizeof e[0]);
        light.resize(e.size());
        f.read(reinterpret_cast<char*>(light.data()), light.size() * sizeof light[0]);
    }
    edit(h, e);
    const std::vector<u64> parts = star_zone_part_checksums(e.data(), light.data(), e.size());
    h.checksum = h.version >= 5 ? star_zone_header_checksum(h, parts.data(), parts.size())
                                : star_zone_checksum(h, e.data(), light.data(), e.size());
    std::ofstream f(index, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(&h), sizeof h);
    f.write(reinterpret_cast<const char*>(e.data()), e.size() * sizeof e[0]);
    f.write(reinterpret_cast<const char*>(light.data()), light.size() * sizeof light[0]);
    if (h.version >= 5)
        f.write(reinterpret_cast<const char*>(parts.data()), parts.size() * sizeof parts[0]);
}

// An entry's record count changed.
void miscount(const std::string& index) {
    rewrite_index(index, [](StarZoneHeader&, std::vector<StarZoneEntry>& e) {
        e[star_zone_level_start(1) + 5].record_count += 1;
    });
}

// The index as version 3 wrote it, naming the database by records sampled
// across it, the fingerprint moved by `off`.
void as_version_3(const std::string& db, const std::string& index, u64 off) {
    std::ifstream in(db, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    rewrite_index(index, [&](StarZoneHeader& h, std::vector<StarZoneEntry>&) {
        h.version = 3;
        h.database_fingerprint =
            star_zone_database_fingerprint(bytes.data(), bytes.size(), 3) + off;
    });
}

}  // namespace

// A version-3 index, which names its database by records sampled across the
// whole file, is still checked that way and used.
TEST(StarZoneIndex, AnIndexOfTheVersionBeforeIsStillUsed) {
    osapi_testing::TempDir dir;
    const std::string db = dir.path("d.nsd");
    test_zones::write_zoned_database(db, sky_stars(500, 5), 2, 2);
    as_version_3(db, db + STAR_ZONE_SUFFIX, 0);
    MMAPStarFile file(db.c_str());
    const StarZoneIndex index(db.c_str(), file);
    ASSERT_TRUE(index.valid()) << index.problem();
    EXPECT_EQ(index.header().version, 3u);
    EXPECT_TRUE(index.lit());
}

TEST(StarZoneIndex, RefusesAnIndexThatIsNotTheDatabasesOrIsDamaged) {
    struct Case {
        const char* damage;
        const char* problem;
        void (*apply)(const std::string& db, const std::string& index);
    };
    const Case cases[] = {
        {"a star appended", "is stale: it describes a database of",
         [](const std::string& db, const std::string&) { append_bytes(db, 32); }},
        {"a star edited, the time kept", "the database's file was written, replaced",
         [](const std::string& db, const std::string&) {
             struct stat st;
             stat(db.c_str(), &st);
             overwrite(db, 32 * 40 + 16, "\x01\x02");
             keep_time(db, st);
         }},
        {"the file replaced by an edited copy with its times", "was written, replaced",
         [](const std::string& db, const std::string&) {
             struct stat st;
             stat(db.c_str(), &st);
             std::filesystem::copy_file(db, db + ".new");
             overwrite(db + ".new", 32 * 40 + 16, "\x01\x02");
             keep_time(db + ".new", st);
             std::filesystem::rename(db + ".new", db);
         }},
        {"an index of version 1", "is stale: it was written by an older nocteva",
         [](const std::string&, const std::string& index) { overwrite(index, 8, "\x01"); }},
        {"a star edited", "is stale",
         [](const std::string& db, const std::string&) {
             overwrite(db, 32 * 40 + 16, "\x01\x02");
             struct stat st;
             stat(db.c_str(), &st);
             st.st_mtim.tv_sec -= 5;
             keep_time(db, st);
         }},
        {"a version-3 index naming other sampled records",
         "is stale: the database's records are not those it was written for",
         [](const std::string& db, const std::string& index) { as_version_3(db, index, 1); }},
        {"index truncated", "is truncated",
         [](const std::string&, const std::string& index) {
             std::filesystem::resize_file(index, std::filesystem::file_size(index) - 32);
         }},
        {"index cut to its first bytes", "is truncated",
         [](const std::string&, const std::string& index) {
             std::filesystem::resize_file(index, 20);
         }},
        {"index empty", "is truncated",
         [](const std::string&, const std::string& index) {
             std::filesystem::resize_file(index, 0);
         }},
        {"wrong magic", "its magic is wrong",
         [](const std::string&, const std::string& index) { overwrite(index, 0, "X"); }},
        {"newer version", "has version 7",
         [](const std::string&, const std::string& index) { overwrite(index, 8, "\x07"); }},
        {"an entry's byte flipped", "checksum does not match",
         [](const std::string&, const std::string& index) {
             overwrite(index, sizeof(StarZoneHeader) + 32 * 3, "\xff");
         }},
        {"a zone's light changed", "checksum does not match",
         [](const std::string&, const std::string& index) {
             // The last zone's light, before the one part's checksum.
             overwrite(index, long(std::filesystem::file_size(index)) - 8 - 5, "\x7f");
         }},
        {"a part's checksum changed", "its checksum does not match",
         [](const std::string&, const std::string& index) {
             overwrite(index, long(std::filesystem::file_size(index)) - 3, "\x7f");
         }},
        {"a miscounted zone", "a zone does not hold its children's records",
         [](const std::string&, const std::string& index) { miscount(index); }},
        {"index is a directory", "cannot be read",
         [](const std::string&, const std::string& index) {
             std::filesystem::remove(index);
             std::filesystem::create_directory(index);
         }},
    };
    for (const Case& c : cases) {
        osapi_testing::TempDir dir;
        const std::string db = dir.path("d.nsd"), index = db + STAR_ZONE_SUFFIX;
        test_zones::write_zoned_database(db, sky_stars(500, 5), 2, 2);
        c.apply(db, index);

        std::unique_ptr<StarInput> input(op_stars_file_input(db.c_str()));
        const StarZoneIndex& zones = *static_cast<MMAPStarFile&>(*input).zones;

        // The frame is the full walk's: a part found corrupt is not drawn from.
        const StarRendererData d = sky_data(OP_STARS_PERSPECTIVE);
        Shot s = {OP_STARS_PERSPECTIVE, 1, {1, 0.2, 0.3}, {0, 0, 0}, 2, 0};
        const Array<camera> cams = shot_cameras(s, 0, 1);
        TestFrame zoned(96, 54), full(96, 54);
        StarRenderer(d, zoned.fb, *input, cams).render_frame(2);
        MMAPStarFile file(db.c_str());
        StarRenderer(d, full.fb, file, cams).render_frame(2);
        EXPECT_TRUE(zoned.same_bits(full)) << c.damage;
        EXPECT_FALSE(full.empty());

        // Damage in the zones shows once they are read: by the frame's walk,
        // or by a look at the whole file.
        EXPECT_FALSE(zones.check_whole()) << c.damage;
        EXPECT_EQ(zones.state(), StarZoneIndex::State::kInvalid) << c.damage;
        EXPECT_NE(zones.problem().find("zone index '" + index + "'"), std::string::npos)
            << c.damage << ": " << zones.problem();
        EXPECT_NE(zones.problem().find(c.problem), std::string::npos)
            << c.damage << ": " << zones.problem();
        const std::string warning = star_zone_fallback_warning(zones, 500);
        EXPECT_NE(warning.find("every record is read for each frame ('nocteva db index " + db),
                  std::string::npos)
            << warning;
    }
}

// A part of the zones is checked when a frame first reads it, not when the
// index opens: a frame that looks elsewhere draws through the index; one
// that needs the damaged part draws every record instead, the same picture,
// and the index is not trusted again.
TEST(StarZoneIndex, ADamagedPartIsFoundWhenAFrameNeedsItAndNeverDrawnFrom) {
    osapi_testing::TempDir dir;
    const std::string db = dir.path("d.nsd"), index = db + STAR_ZONE_SUFFIX;
    test_zones::write_zoned_database(db, sky_stars(20000, 3), 2, 5);
    // Level 5's northern zones (base zones 8 to 11) fill the last part.
    const u64 entries = star_zone_entry_count(5);
    ASSERT_EQ(star_zone_part_count(entries), 4u);
    const u64 north = star_zone_level_start(5) + (u64(10) << 10);
    ASSERT_EQ(north / STAR_ZONE_PART_ENTRIES, 3u);
    overwrite(index, long(sizeof(StarZoneHeader) + north * sizeof(StarZoneEntry) + 4), "\x7f");

    std::unique_ptr<StarInput> input(op_stars_file_input(db.c_str()));
    const StarZoneIndex& zones = *static_cast<MMAPStarFile&>(*input).zones;
    EXPECT_TRUE(zones.valid()) << zones.problem();
    const StarRendererData d = sky_data(OP_STARS_PERSPECTIVE);
    MMAPStarFile file(db.c_str());
    struct Aim {
        const char* name;
        double forward[3];
        bool valid_after;
    } aims[] = {{"south", {0.02, -1, 0.01}, true}, {"north", {0.01, 1, 0}, false}};
    for (const Aim& a : aims) {
        SCOPED_TRACE(a.name);
        Shot s = {
            OP_STARS_PERSPECTIVE, 1, {a.forward[0], a.forward[1], a.forward[2]}, {0, 0, 0}, 8, 0};
        const Array<camera> cams = shot_cameras(s, 0, 1);
        TestFrame zoned(96, 54), full(96, 54);
        StarRenderer(d, zoned.fb, *input, cams).render_frame(2);
        StarRenderer(d, full.fb, file, cams).render_frame(2);
        input->reset();
        file.reset();
        EXPECT_TRUE(zoned.same_bits(full));
        EXPECT_FALSE(full.empty());
        EXPECT_EQ(zones.valid(), a.valid_after);
    }
    EXPECT_NE(zones.problem().find("is corrupt (part 3's checksum does not match)"),
              std::string::npos)
        << zones.problem();
}

TEST(StarZoneIndex, AMissingIndexIsWorthAWarningOnlyForADeepDatabase) {
    osapi_testing::TempDir dir;
    const std::string db = dir.path("d.nsd");
    test_zones::write_zoned_database(db, sky_stars(50, 5), 1, 0);
    std::filesystem::remove(db + STAR_ZONE_SUFFIX);
    std::unique_ptr<StarInput> input(op_stars_file_input(db.c_str()));
    const StarZoneIndex& zones = *static_cast<MMAPStarFile&>(*input).zones;
    EXPECT_EQ(zones.state(), StarZoneIndex::State::kMissing);
    EXPECT_EQ(star_zone_fallback_warning(zones, 50), "");
    EXPECT_EQ(star_zone_fallback_warning(zones, 30000000),
              "star database '" + db +
                  "' has no zone index: every record is read for each frame ('nocteva db index " +
                  db + "' writes one)");
}
