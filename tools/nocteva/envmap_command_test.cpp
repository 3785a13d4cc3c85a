// The envmap command through the real program: the file a renderer reads
// (tiled, MIP-mapped, the envmap attribute, the unit), the light of a whole
// catalogue, the observed frame against `nocteva sky`, and bad input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfTiledInputFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lib/envmap/envmap_testing.h"
#include "lib/sky/sky_frames.h"
#include "libimgops/stars.h"
#include "osapi/osapi-testing.h"

namespace {

// Every test runs this binary through run(). `db import` reads the bundled catalogue from CATALOG;
// the failure message at the import points at scripts/fetch-catalog when that file is absent.
const std::string PROGRAM = NOCTEVA_PROGRAM;
const std::string CATALOG = NOCTEVA_BUNDLED_CATALOG;

// run() always overwrites status. It holds the exit code, or 128 plus the signal number when a
// signal ended the child, so SIGKILL (9) reads as 137.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the program with `args`, capturing its standard output and error.
Result run(const std::vector<std::string>& args, const std::string& dir) {
    // Both capture files sit in the test's own folder and are unlinked after reading, so they
    // never count among the entries checked at the end of BadInputFailsClearlyWithoutOutput.
    const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    pid_t pid = fork();
    // In the child, descriptors 1 and 2 are replaced by the capture files before execv, so
    // everything the program prints lands there. argv starts with the program path and ends with
    // the null pointer execv requires.
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(PROGRAM.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM.c_str(), argv.data());
        // This is reached only when execv fails. _exit leaves the parent's copied stdio buffers
        // and exit handlers alone, and 127 becomes the parent's status.
        _exit(127);
    }
    int status = 0;
    // waitpid blocks until the child has ended, so both capture files are complete when they are
    // read below.
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = osapi_testing::get_file(out_path);
    r.err = osapi_testing::get_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

// The database is the record array written byte for byte. For the one-star database in
// BadInputFailsClearlyWithoutOutput this comes to 64 bytes, the size checked there after `-o db`
// is refused.
void write_database(const std::string& path, const std::vector<envmap_testing::Star>& stars) {
    const std::vector<star> records = envmap_testing::records(stars);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(records.data()),
               std::streamsize(records.size() * sizeof(star)));
}

// geometry describes the whole map: its layout and level-0 width. rgb holds the level actually
// read, as interleaved R, G, B floats in row order.
struct Map {
    SkyMapGeometry geometry{SkyMapLayout::kLatLong, 0};
    std::vector<float> rgb;
};

// Level `level` of a map file, as floats.
Map read_map(const std::string& path, int level = 0, Imf::Header* header = nullptr) {
    // geometry takes levelWidth(0) even when another level is read. Callers that read level 1
    // therefore index rgb by hand with that level's width instead of passing geometry on.
    Imf::TiledInputFile in(path.c_str());
    if (header) *header = in.header();
    const int w = in.levelWidth(level), h = in.levelHeight(level);
    Map m;
    m.geometry = {
        Imf::envmap(in.header()) == Imf::ENVMAP_CUBE ? SkyMapLayout::kCube : SkyMapLayout::kLatLong,
        in.levelWidth(0)};
    // Each channel's slice starts ch floats into rgb, with an x stride of 3 floats and a y stride
    // of one row of w × 3 floats. R, G and B therefore interleave, and index (y × w + x) × 3 + 1
    // is green.
    m.rgb.resize(size_t(w) * size_t(h) * 3);
    Imf::FrameBuffer fb;
    for (int ch = 0; ch < 3; ++ch)
        fb.insert(std::string(1, "RGB"[ch]),
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(m.rgb.data() + ch),
                             3 * sizeof(float), size_t(w) * 3 * sizeof(float)));
    in.setFrameBuffer(fb);
    // One call reads every tile of the chosen level, columns 0 to numXTiles − 1 and rows 0 to
    // numYTiles − 1.
    in.readTiles(0, in.numXTiles(level) - 1, 0, in.numYTiles(level) - 1, level);
    return m;
}

// Each test gets a fresh TempDir. tmp is declared before dir, so dir's reference is bound after
// tmp is built.
class EnvmapProgram : public ::testing::Test {
  protected:
    const osapi_testing::TempDir tmp;
    const std::string& dir = tmp.dir;
};

TEST_F(EnvmapProgram, WritesATiledMipMappedMapHoldingTheCataloguesLight) {
    // The bundled catalogue, imported here; its light summed as the node
    // shades it, against the map's pixel values times solid angles.
    const std::string db = dir + "/hip.nsd", out = dir + "/sky.exr";
    ASSERT_EQ(run({"db", "import", "--quiet", CATALOG, db}, dir).status, 0)
        << "run scripts/fetch-catalog (" << CATALOG << ")";
    Result r =
        run({"envmap", "--db", db, "--size", "1024", "--pixel-type", "float", "-o", out}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    Imf::Header header;
    const Map map = read_map(out, 0, &header);
    const Imf::TileDescription& tiles = header.tileDescription();
    // The writer is expected to use 64 × 64 tiles, MIP levels rounded down, and ZIP compression.
    EXPECT_EQ(tiles.xSize, 64u);
    EXPECT_EQ(tiles.ySize, 64u);
    EXPECT_EQ(tiles.mode, Imf::MIPMAP_LEVELS);
    EXPECT_EQ(tiles.roundingMode, Imf::ROUND_DOWN);
    EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
    ASSERT_TRUE(Imf::hasEnvmap(header));
    EXPECT_EQ(Imf::envmap(header), Imf::ENVMAP_LATLONG);
    const auto* unit = header.findTypedAttribute<Imf::StringAttribute>("nocteva/radiance_unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(unit->value().find("per square arcminute"), std::string::npos);
    // Without --faint-light the header has no faint_light attribute.
    EXPECT_EQ(header.findTypedAttribute<Imf::FloatAttribute>("nocteva/faint_light"), nullptr);
    EXPECT_EQ(map.geometry.width(), 1024);

    MMAPStarFile file(db.c_str());
    ASSERT_TRUE(file.is_valid());
    const star* records = static_cast<const star*>(file.mapping.addr);
    // EnvmapOptions() with no changes is the look the command uses by default. Summing
    // sky_map_star_light over the records, from record 1 on, gives the light the map must hold to
    // within 0.1% per channel.
    const StarLook look = envmap_star_look(EnvmapOptions());  // the command's defaults
    double expected[3] = {0, 0, 0};
    for (u32 i = 1; i < file.count; ++i) {
        float rgb[3];
        if (sky_map_star_light(look, records[i], rgb))
            for (int ch = 0; ch < 3; ++ch) expected[ch] += rgb[ch];
    }
    const envmap_testing::Light light = envmap_testing::total_light(map.rgb, map.geometry);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(light.rgb[ch] / expected[ch], 1.0, 1e-3) << ch;

    // Each MIP level averages 2 × 2 pixels of the one above; the last is 1 × 1.
    const Map level1 = read_map(out, 1);
    // Nine level-1 pixels are spot-checked. For level-1 (311, 100) the box is level-0 columns 622
    // and 623 on rows 200 and 201, summed in pairs and then quartered. EXPECT_FLOAT_EQ allows a
    // few units in the last place of rounding.
    for (int y : {0, 100, 255})
        for (int x : {0, 311, 511}) {
            const auto at = [&](int xx, int yy) {
                return map.rgb[(size_t(yy) * 1024 + xx) * 3 + 1];
            };
            const float box = ((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y)) +
                               (at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1))) *
                              0.25f;
            EXPECT_FLOAT_EQ(level1.rgb[(size_t(y) * 512 + x) * 3 + 1], box);
        }
    Imf::TiledInputFile in(out.c_str());
    // A width of 1024 halves down to 512, 256, …, 1. That is 11 levels, and level 10 is 1 × 1.
    EXPECT_EQ(in.numLevels(), 11);
    EXPECT_EQ(in.levelWidth(10), 1);
    EXPECT_EQ(in.levelHeight(10), 1);
}

TEST_F(EnvmapProgram, FaintLightKeepsTheLightOfEveryStar) {
    // The bundled catalogue with most of its stars under the threshold: a
    // cube map's light is that of every star, drawn or not, as the node
    // shades them.
    const std::string db = dir + "/hip.nsd", out = dir + "/sky.exr";
    ASSERT_EQ(run({"db", "import", "--quiet", CATALOG, db}, dir).status, 0)
        << "run scripts/fetch-catalog (" << CATALOG << ")";
    // The look built below copies --bias 1.5 and --lum-threshold 0.01 so that the expected sums
    // match this command line.
    Result r =
        run({"envmap", "--db", db, "--layout", "cube", "--size", "256", "--pixel-type", "float",
             "--lum-threshold", "0.01", "--bias", "1.5", "--faint-light", "-o", out},
            dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // With --faint-light the command reports on standard output that fainter stars go into a
    // background.
    EXPECT_NE(r.out.find("fainter stars as a background"), std::string::npos) << r.out;

    Imf::Header header;
    const Map map = read_map(out, 0, &header);
    const auto* faint = header.findTypedAttribute<Imf::FloatAttribute>("nocteva/faint_light");
    ASSERT_NE(faint, nullptr);
    // The faint_light attribute is present and holds 1.0.
    EXPECT_EQ(faint->value(), 1.0f);

    MMAPStarFile file(db.c_str());
    ASSERT_TRUE(file.is_valid());
    const star* records = static_cast<const star*>(file.mapping.addr);
    StarLook look = envmap_star_look(EnvmapOptions());
    look.bias = 1.5;
    look.lum_threshold = 0.01;
    double expected[3] = {0, 0, 0}, drawn[3] = {0, 0, 0};
    for (u32 i = 1; i < file.count; ++i) {
        float rgb[3];
        // Stars with no positive luminance, or refused by sky_map_star_shade, count nowhere. Every
        // other star adds to expected; drawn gets only those sky_map_star_light also accepts.
        if (!(records[i].luminance > 0) || !sky_map_star_shade(look, records[i], rgb)) continue;
        const bool lit = sky_map_star_light(look, records[i], rgb);
        for (int ch = 0; ch < 3; ++ch) expected[ch] += rgb[ch], drawn[ch] += lit ? rgb[ch] : 0;
    }
    // This guard keeps the test meaningful. With drawn under half of the total green, a map
    // holding only the drawn stars would miss the 0.5% tolerance below.
    ASSERT_LT(drawn[1], 0.5 * expected[1]);  // most of the light is the faint stars'
    const envmap_testing::Light light = envmap_testing::total_light(map.rgb, map.geometry);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(light.rgb[ch] / expected[ch], 1.0, 0.005) << ch;
}

TEST_F(EnvmapProgram, CubeMapsAreSixFacesInOpenExrsOrder) {
    const std::string db = dir + "/one.nsd", out = dir + "/cube.exr";
    // A star straight along +Y (the pole) and one along −Z (RA 90°).
    write_database(db, {{0, 90, 1}, {90, 0, 1}});
    Result r = run({"envmap", "--db", db, "--layout", "cube", "--size", "64", "--brightness", "1",
                    "--saturation", "1", "-o", out},
                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Imf::Header header;
    const Map map = read_map(out, 0, &header);
    EXPECT_EQ(Imf::envmap(header), Imf::ENVMAP_CUBE);
    // Cube faces are stacked vertically, each 64 rows of a 64-wide image. Six faces end at row 6 ×
    // 64 − 1 = 383.
    EXPECT_EQ(header.dataWindow().max.y, 6 * 64 - 1);
    // Each star lies on its face's centre, the corner of four pixels that
    // share its light alike: the +Y face's (rows 128..191) and the −Z face's
    // (rows 320..383). Nothing reaches the ±X faces.
    const auto value = [&](int x, int y) { return map.rgb[(size_t(y) * 64 + size_t(x)) * 3 + 1]; };
    // top 128 is the third face and 320 the sixth. A face centre at 31.5 falls between pixels 31
    // and 32, so four pixels must match to 1e-5 relative. The pixel at column 30 must be under a
    // third of v, which shows the light is not spread out.
    for (int top : {128, 320}) {
        const float v = value(31, top + 31);
        EXPECT_GT(v, 0) << top;
        EXPECT_NEAR(value(32, top + 31), v, 1e-5 * v) << top;
        EXPECT_NEAR(value(31, top + 32), v, 1e-5 * v) << top;
        EXPECT_NEAR(value(32, top + 32), v, 1e-5 * v) << top;
        EXPECT_GT(v, 3 * value(30, top + 31)) << top;
    }
    // Rows 0 to 127 are the first two faces. No star lies there, so every pixel must be exactly
    // zero.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(value(x, y), 0) << x << " " << y;
}

TEST_F(EnvmapProgram, ObservedFrameIsWhatNoctevaSkyPrints) {
    // `nocteva sky` names the catalogue place at an azimuth and altitude; a
    // star there must land on that azimuth and altitude of the map.
    const std::vector<std::string> site = {
        "--site", "-24.6272,-70.4048,2635", "--time", "2026-12-13T04:30:00Z", "--north", "12"};
    // The same site, time and north vector is later appended to the envmap command, so both
    // commands share one observed frame.
    std::vector<std::string> sky = {"sky", "--aim", "123.4,37.8", "--json"};
    sky.insert(sky.end(), site.begin(), site.end());
    Result s = run(sky, dir);
    ASSERT_EQ(s.status, 0) << s.err;
    const nlohmann::json j = nlohmann::json::parse(s.out);
    // `sky --json` reports the catalogue place of the aimed azimuth and altitude under pointing.ra
    // and pointing.dec.
    const double ra = j["pointing"]["ra"], dec = j["pointing"]["dec"];

    // The frame itself, to ERFA's precision.
    EnvmapOptions o;
    o.frame = EnvmapFrame::kObserved;
    EnvmapSite es;
    es.site = {-24.6272, -70.4048, 2635};
    es.time = parse_utc("2026-12-13T04:30:00Z", "--time");
    es.north = 12;
    o.site = es;
    // The library's scene direction for that place must agree within half an arcsecond with the
    // direction built straight from azimuth 123.4, altitude 37.8 and north 12.
    const Vec3 d = EnvmapSky(o.frame, o.site, o.up).scene_direction(ra, dec);
    EXPECT_LT(arcsec_between(d, scene_from_observed(123.4, 37.8, 12)), 0.5);

    // And the map the command writes.
    const std::string db = dir + "/one.nsd", out = dir + "/obs.exr";
    // A single star is placed at the printed place. A 4096-wide map without MIP levels keeps
    // pixels small enough for the tolerance below.
    write_database(db, {{ra, dec, 1}});
    std::vector<std::string> args = {
        "envmap", "--db", db, "--size", "4096", "--pixel-type", "float", "--no-mipmaps", "-o", out};
    args.insert(args.end(), site.begin(), site.end());
    Result r = run(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Map map = read_map(out);
    // The star's light is located by its centroid near d. observed_from_scene then turns the
    // centroid back into an azimuth and altitude.
    const Vec3 c = envmap_testing::centroid(map.rgb, map.geometry, d, 0.01);
    double az, alt;
    observed_from_scene(c, 12, az, alt);
    // One pixel is 360/4096 ≈ 0.088°, so the tolerance is about 0.0018°.
    EXPECT_NEAR(az, 123.4, 0.02 * 360.0 / 4096);  // within 2% of a pixel
    EXPECT_NEAR(alt, 37.8, 0.02 * 360.0 / 4096);
}

// Threads as `nocteva render` takes them: more than the machine offers draw
// on those it has, silently, and the file is the same on any number; past
// the bound they are refused before anything is read.
TEST_F(EnvmapProgram, ThreadsBeyondTheMachineDrawTheSameMapSilently) {
    const std::string db = dir + "/sky.nsd";
    std::vector<envmap_testing::Star> stars;
    // The 200 stars spread over the sky. k = 7 gives RA 331.1 and declination 125.3 − 90 = 35.3,
    // and the third value cycles through 0.01 to 4.01.
    for (int k = 0; k < 200; ++k)
        stars.push_back(
            {std::fmod(k * 47.3, 360.0), std::fmod(k * 17.9, 180.0) - 90, float(0.01 + k % 5)});
    write_database(db, stars);
    // hardware_concurrency may return 0, in which case beyond is 1. The loop still runs, just
    // without a count above the machine's.
    const int beyond = int(std::thread::hardware_concurrency()) + 1;
    std::vector<std::string> files;
    for (int threads : {1, 2, beyond, 256}) {
        const std::string out = dir + "/j" + std::to_string(threads) + ".exr";
        const Result r = run({"envmap", "--db", db, "--size", "256", "--faint-light",
                              "--lum-threshold", "1", "-j", std::to_string(threads), "-o", out},
                             dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "-j " << threads;
        files.push_back(osapi_testing::get_file(out));
    }
    // Every thread count must produce a file byte-identical to the one written with -j 1.
    for (size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[0] == files[i]) << i;
    // Counts past 256, and negative ones, are refused by the option's 0-to-256 range before any
    // work. The status is nonzero and no output appears.
    for (const char* threads : {"257", "1000", "100000", "-1"}) {
        const Result r = run({"envmap", "--db", db, "-j", threads, "-o", dir + "/no.exr"}, dir);
        EXPECT_NE(r.status, 0) << threads;
        EXPECT_NE(r.err.find("--threads: Value " + std::string(threads) + " not in range 0 to 256"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(osapi_testing::exists(dir + "/no.exr"));
    }
}

// Through its zone index a deep database's map reads each zone only up to
// its first star under the threshold, and is the same file as the map read
// record by record; a damaged index is not read from.
TEST_F(EnvmapProgram, AZoneIndexGivesTheSameMapFromFewerRecords) {
    const std::string db = dir + "/deep.nsd";
    // --zones makes `db synth` also write db.zones, the index the first map is drawn through.
    ASSERT_EQ(run({"db", "synth", "--quiet", "--stars", "20000", "--zones", db}, dir).status, 0);
    ASSERT_TRUE(osapi_testing::exists(db + ".zones"));
    // Each call renders the same 256-wide map under a new name and returns its bytes, so the three
    // results can be compared byte for byte.
    auto map = [&](const std::string& name) {
        const std::string out = dir + "/" + name + ".exr";
        const Result r = run({"envmap", "--db", db, "--size", "256", "--lum-threshold", "0.01",
                              "--pixel-type", "float", "-o", out},
                             dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return osapi_testing::get_file(out);
    };
    const std::string zoned = map("zoned");
    const std::string index = osapi_testing::get_file(db + ".zones");
    std::string damaged = index;
    // One byte past the index header is altered and written back. The next map is drawn with that
    // damaged index in place.
    damaged[sizeof(StarZoneHeader) + 40] ^= 0x10;  // a base zone's brightest star
    osapi_testing::put_file(db + ".zones", damaged);
    const std::string from_damaged = map("damaged");
    // With the index removed, the command reads the database record by record. Both the zoned and
    // the damaged-index maps must equal that file.
    ASSERT_EQ(unlink((db + ".zones").c_str()), 0);
    const std::string whole = map("whole");
    EXPECT_TRUE(zoned == whole);
    EXPECT_TRUE(from_damaged == whole);
}

TEST_F(EnvmapProgram, BadInputFailsClearlyWithoutOutput) {
    const std::string db = dir + "/one.nsd", out = dir + "/map.exr";
    // The one-star database serves every case. The junk file is 64 bytes that are not a star
    // database.
    write_database(db, {{10, 10, 1}});
    const std::string junk = dir + "/junk.nsd";
    std::ofstream(junk) << std::string(64, 'x');
    const std::string when = "2026-12-13T02:30:00Z";
    // Each case's arguments are appended to a valid base command. The case passes when its message
    // appears anywhere in standard error.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--size", "0"}, "bad --size"},
        {{"--size", "-8"}, "bad --size"},
        {{"--size", "1023"}, "bad --size 1023: a lat-long map's width must be even"},
        {{"--size", "1e9"}, "bad --size"},
        {{"--size", "524288"}, "bad --size 524288: a lat-long map is at most"},
        {{"--size", "wide"}, "bad --size 'wide'"},
        {{"--layout", "cube", "--size", "100"}, "must be a power of two"},
        {{"--layout", "cube", "--size", "262144", "--no-mipmaps"}, "a cube face is at most"},
        {{"--layout", "sphere"}, "bad --layout 'sphere': expected latlong or cube"},
        {{"--frame", "ecliptic"}, "bad --frame 'ecliptic': expected icrs, galactic or observed"},
        {{"--up", "x"}, "bad --up 'x': expected y or z"},
        {{"--site", "51,0"}, "bad --site: it needs --time"},
        {{"--time", when}, "bad --time: it needs --site"},
        {{"--frame", "observed"}, "bad --frame: the observed frame needs --site and --time"},
        {{"--frame", "galactic", "--site", "51,0", "--time", when}, "bad --site"},
        {{"--site", "91,0", "--time", when}, "--site"},
        {{"--site", "51,0", "--time", "yesterday"}, "--time"},
        {{"--spot", "0"}, "bad --spot"},
        {{"--spot", "-3"}, "bad --spot"},
        {{"--spot", "nan"}, "bad --spot"},
        {{"--brightness", "inf"}, "bad --brightness"},
        // Look values the node refuses, in its words: they would overflow a
        // star's light and leave the map black.
        {{"--brightness", "1e308"},
         "bad --brightness 1e+308: out of range: the render takes values from -1e+06 to 1e+06"},
        {{"--saturation", "-1e300"}, "bad --saturation -1e+300: out of range"},
        {{"--tint-strength", "2e3"}, "bad --tint-strength 2000: out of range"},
        {{"--tint-color", "0,1e300,0"},
         "bad --tint-color 1e+300: out of range: the render takes values from -1000 to 1000"},
        {{"--lum-max", "1e39"}, "bad --lum-max 1e+39: out of range"},
        {{"--lum-max", "-2e6"}, "bad --lum-max -2e+06: out of range"},
        {{"--bias", "1e-30"}, "bad --bias 1e-30: 0 (an exponent of 100) or from 0.01 up"},
        {{"--bias", "-1"}, "bad --bias"},
        {{"--tint-color", "1,2"}, "bad --tint-color '1,2': expected R,G,B"},
        {{"--pixel-type", "int"}, "bad --pixel-type 'int'"},
        {{"--north", "10"}, "bad --north: it needs --site and --time"},
        {{"--dut1", "0.1"}, "bad --dut1: it needs --site and --time"},
        {{"--site", "51,0", "--time", when, "--dut1", "5"},
         "bad --dut1 '5': UT1 - UTC is within -0.9..0.9 s"},
        {{"--site", "51,0", "--time", when, "--dut1", "1e300"}, "bad --dut1 '1e+300'"},
        {{"--site", "51,0", "--time", when, "--north", "nan"}, "bad --north"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"envmap", "--db", db, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Cases that do not test --size get --size 64, so a command that wrongly succeeded would
        // still write only a small map.
        if (std::find(c.args.begin(), c.args.end(), "--size") == c.args.end())
            args.insert(args.end(), {"--size", "64"});
        const Result r = run(args, dir);
        // Every bad value must give exactly status 1, and the output file must never be created.
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(osapi_testing::exists(out)) << c.message;
    }
    // A database that is not one, one that is missing, and the database as
    // the output.
    Result r = run({"envmap", "--db", junk, "--size", "64", "-o", out}, dir);
    EXPECT_EQ(r.status, 1);
    // The junk file is opened but refused as a database.
    EXPECT_NE(r.err.find("error in star database file"), std::string::npos) << r.err;
    r = run({"envmap", "--db", dir + "/none.nsd", "--size", "64", "-o", out}, dir);
    EXPECT_EQ(r.status, 1);
    // For a missing database the message names the file.
    EXPECT_NE(r.err.find("none.nsd"), std::string::npos) << r.err;
    r = run({"envmap", "--db", db, "--size", "64", "-o", db}, dir);
    EXPECT_EQ(r.status, 1);
    // An output path equal to the database is refused. The database stays at its 64 bytes.
    EXPECT_NE(r.err.find("bad -o"), std::string::npos) << r.err;
    EXPECT_EQ(osapi_testing::get_file(db).size(), 64u);
    // Nothing but the inputs is left behind.
    EXPECT_EQ(tmp.entries().size(), 2u);
}

}  // namespace
