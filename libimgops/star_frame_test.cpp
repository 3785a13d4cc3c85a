// Whole frames on several threads: exactly the bits of drawing the stars one
// after the other, and reference frames pinned by the hash of their pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "libimgops/star_frame.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_shading.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"
#include "osapi/osapi-testing.h"

namespace {

// A version-2 sky of n stars, some at finite distances, bright enough that a
// good share is drawn.
MemoryStars random_sky(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    MemoryStars db("RORUDUV2");
    for (int i = 0; i < n; i++) {
        double lon = u(rng) * 360 - 180, lat = std::asin(2 * u(rng) - 1) * 180 / M_PI;
        float lum = (float)std::pow(10.0, -3.5 * u(rng));
        db.add(lon, lat, lum, rng() & 255, rng() & 255, rng() & 255,
               u(rng) < 0.5 ? -1 : 0.5 + 20 * u(rng));
    }
    return db;
}

struct Look {
    op_stars_projection proj;
    int samples;  // camera samples: more than one is motion blur
    op_stars_lines lines;
};

StarRendererData look_data(const Look& look) {
    return test_settings(TestLook::kBusySky, look.proj, look.lines);
}

// Samples of a camera that turns and tilts during the shutter, so that
// streaks run across many rows.
Array<camera> turning(int samples) {
    Array<camera> cams;
    for (int i = 0; i < samples; i++) {
        camera& c = cams.append();
        double a[3] = {0.3 + 0.03 * i, 0.1 + 0.04 * i, 0.01 * i};
        c.view = DblMatrix4::from_euler_angles(a);
        c.view(3, 0) = 0.1 * i;
        c.focal = 1.5;
        c.znear = 0.10000000149011612;
        c.zfar = -1;
    }
    return cams;
}

// Occlusion over part of the picture, fully blocked in places.
void occlude(TestFrame& f) {
    std::mt19937 rng(5);
    for (int y = 0; y < f.h; y++)
        for (int x = 0; x < f.w; x++)
            f.occlusion(x, y) = rng() % 4 == 0 ? (rng() % 3) * 0.5f : 0.0f;
}

// One star after the other, as the render loop protocol draws them.
bool render_one_by_one(const StarRendererData& d, StarInput& db, const Array<camera>& cams,
                       TestFrame& f) {
    db.reset();
    StarRenderer r(d, f.fb, db, cams);
    bool drawn = false;
    while (r.render_star(drawn)) {
    }
    return drawn;
}

bool render_on_threads(const StarRendererData& d, StarInput& db, const Array<camera>& cams,
                       TestFrame& f, int threads) {
    db.reset();
    StarRenderer r(d, f.fb, db, cams);
    return r.render_frame(threads);
}

const Look kLooks[] = {
    {OP_STARS_PERSPECTIVE, 1, OP_STARS_LINES_ALL},
    {OP_STARS_PERSPECTIVE, 5, OP_STARS_LINES_ALL},
    {OP_STARS_HEMISPHERICAL, 1, OP_STARS_LINES_EVEN},
    {OP_STARS_HEMISPHERICAL, 4, OP_STARS_LINES_ALL},
    {OP_STARS_AZIMUTHAL_EQUIDISTANT, 1, OP_STARS_LINES_ALL},
    {OP_STARS_AZIMUTHAL_EQUIDISTANT, 3, OP_STARS_LINES_ODD},
};

std::string what(const Look& look, bool planar, bool occluded) {
    return "projection " + std::to_string(look.proj) + ", " + std::to_string(look.samples) +
           " samples, lines " + std::to_string(look.lines) + (planar ? ", planar" : "") +
           (occluded ? ", occluded" : "");
}

uint64_t fnv1a(const TestFrame& f) {
    uint64_t h = 1469598103934665603ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.px.data());
    for (size_t i = 0; i < f.px.size() * sizeof(float); i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(StarFrame, SameBitsOnAnyNumberOfThreads) {
    // 1, 2, 3 and 8 threads split a 160 x 90 frame into bands of 90, 3, 2 and
    // 1 rows, thinner than the spots (radius 2, footprint up to 15 rows), with
    // streaks crossing many bands and spots on every band edge, and the 3000
    // stars into chunks of 256 records. (Batches of several chunks, one after
    // the other, are tested with splits of their own below.)
    MemoryStars sky = random_sky(3000, 12345);
    for (const Look& look : kLooks)
        for (bool planar : {false, true})
            for (bool occluded : {false, true}) {
                const StarRendererData d = look_data(look);
                const Array<camera> cams = turning(look.samples);
                TestFrame one_by_one(160, 90, planar), reference(160, 90, planar);
                if (occluded) occlude(one_by_one), occlude(reference);
                const bool drawn = render_one_by_one(d, sky, cams, one_by_one);
                ASSERT_TRUE(drawn) << what(look, planar, occluded);
                sky.reset();
                render_stars_reference(d, reference.fb, sky, cams);
                EXPECT_TRUE(one_by_one.same_bits(reference)) << what(look, planar, occluded);
                for (int threads : {1, 2, 3, 8}) {
                    TestFrame f(160, 90, planar);
                    if (occluded) occlude(f);
                    EXPECT_EQ(render_on_threads(d, sky, cams, f, threads), drawn);
                    EXPECT_TRUE(f.same_bits(one_by_one))
                        << what(look, planar, occluded) << ", " << threads << " threads";
                    EXPECT_EQ(sky.cursor, sky.records.size());  // every record read
                }
            }
}

TEST(StarFrame, AnySplitOfRecordsAndRowsOverRangesOfRecords) {
    // The finest splits there are, a record per chunk and a row per band, and
    // the records given as ranges with gaps between them, read in place from a
    // mapped file and through the cursor of another source: the frame of a
    // database holding just the records of the ranges, drawn one by one.
    MemoryStars sky = random_sky(500, 777);
    osapi_testing::TempDir tmp;
    const std::string path = tmp.path("sky.db");
    osapi_testing::put_file(path, std::string(reinterpret_cast<const char*>(sky.records.data()),
                                              sky.records.size() * sizeof(star)));
    scoped_ptr<StarInput> file(op_stars_file_input(path.c_str()));
    const StarRecordRange ranges[] = {{1, 2}, {5, 200}, {200, 201}, {260, 480}};
    MemoryStars picked("RORUDUV2");
    for (const StarRecordRange& r : ranges)
        for (u32 i = r.begin; i < r.end; i++) picked.records.push_back(sky.records[i]);
    picked.count = (u32)picked.records.size();

    for (const Look& look : kLooks) {
        const StarRendererData d = look_data(look);
        const Array<camera> cams = turning(look.samples);
        TestFrame expected(61, 37);
        render_one_by_one(d, picked, cams, expected);
        ASSERT_FALSE(expected.empty());
        for (StarInput* source :
             {static_cast<StarInput*>(file.get()), static_cast<StarInput*>(&sky)})
            for (const StarFrameSplit split :
                 {StarFrameSplit{3, 1, 5, 1}, StarFrameSplit{2, 7, 3, 3},
                  StarFrameSplit{8, 64, 1, 5}}) {
                TestFrame f(61, 37);
                const StarFrameSetup setup(d, f.fb, cams);
                source->reset();
                ASSERT_TRUE(source->is_valid());
                for (u32 i = 1; i < ranges[0].begin; i++) source->next();
                render_star_ranges(d, setup, *source, ranges, 4, split);
                EXPECT_TRUE(f.same_bits(expected))
                    << what(look, false, false) << (source == &sky ? ", in memory" : ", mapped")
                    << ", chunks of " << split.chunk_records << ", bands of " << split.band_rows;
                // The cursor stands past the last range.
                EXPECT_EQ(source->next(),
                          &*file == source ? static_cast<const star*>(
                                                 static_cast<MMAPStarFile&>(*file).mapping.addr) +
                                                 480
                                           : &sky.records[480]);
            }
    }
}

TEST(StarFrame, RendersWhatRemainsAfterStarsDrawnOneByOne) {
    MemoryStars sky = random_sky(800, 31);
    const Look look = {OP_STARS_HEMISPHERICAL, 3, OP_STARS_LINES_ALL};
    const StarRendererData d = look_data(look);
    const Array<camera> cams = turning(3);
    TestFrame expected(120, 80), f(120, 80);
    render_one_by_one(d, sky, cams, expected);
    sky.reset();
    StarRenderer r(d, f.fb, sky, cams);
    bool drawn = false;
    for (int i = 0; i < 300; i++) r.render_star(drawn);
    r.render_frame(3);
    EXPECT_TRUE(f.same_bits(expected));
    EXPECT_FALSE(r.render_star(drawn));  // exhausted
    EXPECT_FALSE(r.render_frame(2));
}

TEST(StarFrame, NothingForZeroBrightnessOrAnEmptyDatabase) {
    const Array<camera> cams = turning(1);
    StarRendererData d = look_data(kLooks[0]);
    d.brightness = 0;
    MemoryStars sky = random_sky(50, 1);
    TestFrame f(40, 30);
    sky.reset();
    StarRenderer dark(d, f.fb, sky, cams);
    EXPECT_FALSE(dark.render_frame(2));
    EXPECT_EQ(sky.cursor, 1u);  // nothing read past the header
    EXPECT_TRUE(f.empty());

    MemoryStars empty;
    StarRenderer none(look_data(kLooks[0]), f.fb, empty, cams);
    EXPECT_FALSE(none.render_frame(2));
    EXPECT_TRUE(f.empty());
}

TEST(StarFrame, UnknownProjectionRaisesFromTheThreads) {
    StarRendererData d = look_data(kLooks[0]);
    d.projection = (op_stars_projection)3;
    const Array<camera> cams = turning(1);
    MemoryStars sky = random_sky(2000, 2);
    TestFrame f(40, 30);
    sky.reset();
    StarRenderer r(d, f.fb, sky, cams);
    EXPECT_THROW(r.render_frame(3), StrXception);
}

// A check that never says yes changes no bit. One that says yes part way
// gives the frame up at once, from whatever task asked: on one thread the
// whole batch is one band, so the yes comes from between its spots.
TEST(StarFrame, AStopGivesTheFrameUpPartWay) {
    MemoryStars sky = random_sky(6000, 77);
    const Look look = {OP_STARS_PERSPECTIVE, 5, OP_STARS_LINES_ALL};
    const StarRendererData d = look_data(look);
    const Array<camera> cams = turning(look.samples);
    for (int threads : {1, 3}) {
        TestFrame whole(160, 90), f(160, 90), part(160, 90);
        render_on_threads(d, sky, cams, whole, threads);

        std::atomic<int> asked(0);
        sky.reset();
        StarRenderer r(d, f.fb, sky, cams);
        r.render_frame(threads, [&] { return ++asked < 0; });
        EXPECT_TRUE(f.same_bits(whole)) << threads << " threads";
        const int all = asked;
        EXPECT_GT(all, 10) << threads << " threads";

        asked = 0;
        sky.reset();
        StarRenderer s(d, part.fb, sky, cams);
        try {
            s.render_frame(threads, [&] { return ++asked >= 4; });
            ADD_FAILURE() << threads << " threads: the frame was not stopped";
        } catch (const StrXception& e) {
            EXPECT_STREQ(e.text().c_str(), "render stopped before the frame was finished");
        }
        EXPECT_LE(asked, 3 + threads) << "asked again after a yes, of " << all;
        EXPECT_FALSE(part.same_bits(whole));
    }
}

TEST(StarFrame, ReferenceFramesArePinned) {
    // Any change that alters one bit of these frames shows here. The hashes are
    // those of the engine that drew one star after the other on one thread; a
    // change meant to alter the picture updates them.
    struct Pinned {
        op_stars_projection proj;
        int samples;
        uint64_t hash;
    } pinned[] = {
        {OP_STARS_PERSPECTIVE, 1, 0x948ca5997f2608a9},
        {OP_STARS_PERSPECTIVE, 5, 0x8938c91d5c09b620},
        {OP_STARS_HEMISPHERICAL, 1, 0xe4976ad82934ad76},
        {OP_STARS_HEMISPHERICAL, 5, 0x3bca4fc023affa2d},
        {OP_STARS_AZIMUTHAL_EQUIDISTANT, 1, 0x960fdeb426907317},
        {OP_STARS_AZIMUTHAL_EQUIDISTANT, 5, 0x1ce13f019f1cfda9},
    };
    MemoryStars sky = random_sky(3000, 2024);
    for (const Pinned& p : pinned) {
        const Look look = {p.proj, p.samples, OP_STARS_LINES_ALL};
        const StarRendererData d = look_data(look);
        const Array<camera> cams = turning(p.samples);
        TestFrame f(192, 108);
        render_on_threads(d, sky, cams, f, 2);
        EXPECT_FALSE(f.empty());
        EXPECT_EQ(fnv1a(f), p.hash) << what(look, false, false) << std::hex << ": 0x" << fnv1a(f);
    }
}
