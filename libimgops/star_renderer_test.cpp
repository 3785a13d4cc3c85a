#include "libimgops/star_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xception.h"
#include "libimgops/star_projection_internal.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"
#include "osapi/osapi-testing.h"

namespace {

StarRendererData default_data() {
    return test_settings(TestLook::kPlainSpot, OP_STARS_HEMISPHERICAL);
}

Array<camera> cameras(int n) {
    Array<camera> cams;
    for (int i = 0; i < n; i++) {
        camera& c = cams.append();
        c.view = DblMatrix4::the_identity();
        c.focal = 3.2000000476837158;
        c.znear = 0.10000000149011612;
        c.zfar = -1;
    }
    return cams;
}

// White stars of luminance 1 drawn the plain way: each through world_to_screen
// under every sample's matrix and op_star_streak, with the given gain and
// spot radii.
void draw_expected(const StarRendererData& d, const MemoryStars& db,
                   const std::vector<DblMatrix4>& xforms, float gain, float sx, float sy,
                   TestFrame& f) {
    const Color3 white = {{1, 1, 1}};
    for (size_t i = 1; i < db.records.size(); i++) {
        const star& s = db.records[i];
        Vector2 prev, cur;
        auto place = [&](size_t k, Vector2& at) {
            return world_to_screen(s.longitude, s.latitude, -1, 0, xforms[k], d.projection, f.w,
                                   f.h, d.left, d.right, d.bottom, d.top, at);
        };
        bool pv = place(0, prev);
        if (xforms.size() == 1) {
            if (pv) op_star_streak(f.fb, prev, prev, gain, white, sx, sy, d.lines);
            continue;
        }
        for (size_t k = 1; k < xforms.size(); k++) {
            bool cv = place(k, cur);
            if (d.projection == OP_STARS_PERSPECTIVE ? pv && cv : pv || cv)
                op_star_streak(f.fb, prev, cur, gain, white, sx, sy, d.lines);
            prev = cur, pv = cv;
        }
    }
}

void render_all(const StarRendererData& d, MemoryStars& db, const Array<camera>& cams,
                TestFrame& f) {
    db.reset();
    StarRenderer r(d, f.fb, db, cams);
    bool drawn = false;
    while (r.render_star(drawn)) {
    }
}

}  // namespace

TEST(StarRenderer, GainAndSpotRadii) {
    // Seen through what is drawn: a star of luminance 1 at the centre of the
    // window must leave exactly the bits of its spot drawn with this gain and
    // these radii.
    struct Case {
        const char* what;
        int cams, w, h;
        double left, bottom, size_x, size_y, brightness;
        float gain, spot_x, spot_y;
    } cases[] = {
        {"one sample", 1, 100, 100, -1, -1, 20, 20, 1, 4, 1, 1},
        {"two segments", 3, 100, 100, -1, -1, 40, 40, 1, 2, 2, 2},
        {"four segments", 5, 100, 100, -1, -1, 40, 40, 2.5, 2.5f, 2, 2},
        {"y half a pixel", 1, 100, 100, -1, -1, 20, 10, 1, 2, 1, 1},
        {"both half a pixel", 1, 100, 100, -1, -1, 10, 10, 1, 1, 1, 1},
        {"2000x1000", 1, 2000, 1000, -2, -1, 2, 1, 1, 4, 2, 1},
        {"1920x1080 at 0.96 px", 1, 1920, 1080, -16.0 / 9, -1, 1, 1, 1, 3.6863999366760254f, 1, 1},
        {"window wider than the frame", 1, 200, 100, -4, -1, 20, 20, 1, 4, 1, 2},
    };
    for (const Case& c : cases) {
        StarRendererData d = default_data();
        d.left = c.left, d.right = -c.left, d.bottom = c.bottom, d.top = -c.bottom;
        d.star_size_x = c.size_x, d.star_size_y = c.size_y, d.brightness = c.brightness;
        TestFrame f(c.w, c.h), expected(c.w, c.h);
        MemoryStars db;
        db.add(90, 0, 1);
        Array<camera> cams = cameras(c.cams);
        {
            StarRenderer r(d, f.fb, db, cams);
            EXPECT_EQ(db.cursor, 1u) << c.what;  // the header is read, no star yet
            bool drawn = false;
            while (r.render_star(drawn)) {
            }
        }
        draw_expected(d, db, std::vector<DblMatrix4>(c.cams, DblMatrix4::the_identity()), c.gain,
                      c.spot_x, c.spot_y, expected);
        EXPECT_FALSE(f.empty()) << c.what;
        EXPECT_TRUE(f.same_bits(expected)) << c.what;
    }
    EXPECT_EQ((double)3.6863999366760254f, 3.6863999366760254);
}

TEST(StarRenderer, PerCameraMatrices) {
    // Stars all over the sky through two samples, the second turned, moved
    // and with another focal length: the frame is what the expected matrices
    // give, the view itself on the sphere and view x perspective otherwise.
    Array<camera> cams = cameras(2);
    double a[3] = {0.1, 0.2, 0.3};
    cams[1].view = DblMatrix4::from_euler_angles(a);
    cams[1].view(3, 2) = 5;
    cams[1].focal = 7;
    MemoryStars db;
    for (int lon = 0; lon < 360; lon += 7)
        for (int lat = -84; lat <= 84; lat += 7) db.add(lon + 0.5, lat + 0.25, 1);
    for (op_stars_projection proj :
         {OP_STARS_HEMISPHERICAL, OP_STARS_AZIMUTHAL_EQUIDISTANT, OP_STARS_PERSPECTIVE}) {
        StarRendererData d = default_data();
        d.projection = proj;
        std::vector<DblMatrix4> x;
        for (const camera& c : cams)
            x.push_back(proj == OP_STARS_PERSPECTIVE
                            ? c.view * DblMatrix4::perspective(c.focal, c.znear, -1)
                            : c.view);
        TestFrame f(100, 100), expected(100, 100);
        render_all(d, db, cams, f);
        draw_expected(d, db, x, 4, 1, 1, expected);
        EXPECT_FALSE(f.empty()) << proj;
        EXPECT_TRUE(f.same_bits(expected)) << proj;
    }
}

TEST(StarRenderer, DatabaseHeader) {
    StarRendererData d = default_data();
    TestFrame f(10, 10);
    Array<camera> cams = cameras(1);
    {
        MemoryStars v1("DUZOROV1");
        StarRenderer r(d, f.fb, v1, cams);
        EXPECT_FALSE(v1.has_distance);
        EXPECT_EQ(v1.cursor, 1u);
    }
    {
        MemoryStars v2("RORUDUV2");
        StarRenderer r(d, f.fb, v2, cams);
        EXPECT_TRUE(v2.has_distance);
    }
    for (const char* bad : {"DUZOROV3", "", "RORUDUV"}) {
        MemoryStars db(bad);
        try {
            StarRenderer r(d, f.fb, db, cams);
            FAIL() << bad;
        } catch (const StrXception& e) {
            EXPECT_EQ(std::string(e.message.c_str()).rfind("error in star database file in <", 0),
                      0u);
        }
        EXPECT_EQ(db.cursor, 1u);  // the header was consumed
    }
    // No camera: caught before the source is touched.
    MemoryStars db;
    Array<camera> none;
    try {
        StarRenderer r(d, f.fb, db, none);
        FAIL();
    } catch (const AssertXception& e) {
        EXPECT_STREQ(e.condition, "priv->cams.len() > 0");
    }
    EXPECT_EQ(db.next_calls, 0);
}

TEST(StarRenderer, RenderLoopProtocol) {
    StarRendererData d = default_data();
    Array<camera> cams = cameras(1);

    // Header only: nothing read after the header.
    {
        TestFrame f(100, 100);
        MemoryStars db;
        StarRenderer r(d, f.fb, db, cams);
        bool drawn = false;
        EXPECT_FALSE(r.render_star(drawn));
        EXPECT_FALSE(drawn);
        EXPECT_EQ(db.next_calls, 1);
    }
    // Three stars: three calls, the last returns false; drawn is OR-ed, never cleared.
    {
        TestFrame f(100, 100);
        MemoryStars db;
        db.add(90, 0, 1);   // visible
        db.add(270, 0, 1);  // behind
        db.add(90, 0, 0);   // too faint
        StarRenderer r(d, f.fb, db, cams);
        bool drawn = false;
        EXPECT_TRUE(r.render_star(drawn));
        EXPECT_TRUE(drawn);
        EXPECT_TRUE(r.render_star(drawn));
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(r.render_star(drawn));
        EXPECT_EQ(db.next_calls, 4);
        EXPECT_FALSE(r.render_star(drawn));  // exhausted: no effect
        EXPECT_EQ(db.next_calls, 4);
        EXPECT_EQ(db.cursor, 4u);

        bool d2 = false;
        EXPECT_FALSE(r.do_render_star(&db.records[2]));
        EXPECT_FALSE(r.do_render_star(&db.records[3]));
        EXPECT_TRUE(r.do_render_star(&db.records[1]) || d2);
    }
    // Brightness 0: nothing read, nothing drawn.
    {
        d.brightness = 0;
        TestFrame f(100, 100);
        MemoryStars db;
        db.add(90, 0, 1);
        StarRenderer r(d, f.fb, db, cams);
        bool drawn = false;
        EXPECT_FALSE(r.render_star(drawn));
        EXPECT_EQ(db.cursor, 1u);
        EXPECT_FALSE(r.render_star(drawn));  // still nothing read
        EXPECT_EQ(db.cursor, 1u);
        EXPECT_TRUE(f.empty());
    }
    // An unknown projection leaves render_star with the index not advanced.
    {
        d.brightness = 1;
        d.projection = (op_stars_projection)3;
        TestFrame f(100, 100);
        MemoryStars db;
        db.add(90, 0, 1);
        StarRenderer r(d, f.fb, db, cams);
        bool drawn = false;
        EXPECT_THROW(r.render_star(drawn), StrXception);
        EXPECT_EQ(db.cursor, 2u);
    }
}

// A mapped database is read in place: it must keep the same protocol and draw
// the same frame as any other source.
TEST(StarRenderer, RenderLoopProtocolOnAMappedFile) {
    StarRendererData d = default_data();
    d.lum_threshold = 0.5;
    Array<camera> cams = cameras(1);
    MemoryStars db;
    db.add(90, 0, 1);     // visible
    db.add(90, 1, 0.1f);  // culled
    db.add(90, 2, 0.2f);  // culled
    db.add(270, 0, 1);    // behind
    db.add(80, 5, 0.7f);  // visible
    db.add(90, 3, 0.3f);  // culled, last

    osapi_testing::TempDir tmp;
    const std::string path = tmp.path("stars.db");
    osapi_testing::put_file(path, std::string(reinterpret_cast<const char*>(db.records.data()),
                                              db.records.size() * sizeof(star)));
    scoped_ptr<StarInput> file(op_stars_file_input(path.c_str()));

    TestFrame mapped_frame(100, 100), memory_frame(100, 100);
    StarRenderer mapped(d, mapped_frame.fb, *file, cams);
    StarRenderer memory(d, memory_frame.fb, db, cams);
    bool mapped_drawn = false, memory_drawn = false;
    for (u32 call = 1; call <= 6; call++) {
        SCOPED_TRACE(call);
        EXPECT_EQ(mapped.render_star(mapped_drawn), call < 6);
        EXPECT_TRUE(memory.render_star(memory_drawn) == (call < 6));
        EXPECT_EQ(mapped_drawn, memory_drawn);
        EXPECT_EQ(
            static_cast<MMAPStarFile&>(*file).cur,
            static_cast<const star*>(static_cast<MMAPStarFile&>(*file).mapping.addr) + call + 1);
    }
    EXPECT_FALSE(mapped.render_star(mapped_drawn));  // exhausted: no effect
    EXPECT_EQ(static_cast<MMAPStarFile&>(*file).cur,
              static_cast<const star*>(static_cast<MMAPStarFile&>(*file).mapping.addr) + 7);
    EXPECT_TRUE(mapped_frame.same_bits(memory_frame));
    EXPECT_FALSE(mapped_frame.empty());

    // Brightness 0 reads nothing, through the inline step too.
    file->reset();
    d.brightness = 0;
    StarRenderer dark(d, mapped_frame.fb, *file, cams);
    bool drawn = false;
    EXPECT_FALSE(dark.render_star(drawn));
    EXPECT_EQ(static_cast<MMAPStarFile&>(*file).cur,
              static_cast<const star*>(static_cast<MMAPStarFile&>(*file).mapping.addr) + 1);
}

// render_frame flags every row it writes: a row left unflagged still holds
// the zeros it was cleared to, for stills, streaks and any thread count; with
// the faint light every row is flagged. Most rows of a sparse sky stay
// unflagged.
TEST(StarRenderer, FlagsTheRowsItWrites) {
    MemoryStars db;
    for (int i = 0; i < 12; i++) db.add(80 + 1.7 * i, -8 + 1.3 * i, i == 5 ? NAN : 0.5f);
    db.add(90, 0, 1e6f);  // a wide spot
    for (int samples : {1, 3})
        for (int threads : {1, 4})
            for (bool faint : {false, true}) {
                SCOPED_TRACE(std::to_string(samples) + " samples, " + std::to_string(threads) +
                             " threads, faint " + std::to_string(faint));
                StarRendererData d = test_settings(TestLook::kBusySky, OP_STARS_PERSPECTIVE);
                d.faint_light = faint;
                Array<camera> cams = cameras(samples);
                for (int k = 0; k < samples; k++) {
                    const double a[3] = {0.01 * k, 0.02 * k, 0};  // looking at longitude 90
                    cams[k].view = DblMatrix4::from_euler_angles(a);
                }
                TestFrame f(320, 180);
                std::vector<u8> written(size_t(f.h), 0);
                db.reset();
                StarRenderer(d, f.fb, db, cams)
                    .render_frame(threads, StarStopCheck(), written.data());
                int flagged = 0, lit = 0;
                for (int y = 0; y < f.h; y++) {
                    bool any = false;
                    for (int x = 0; x < f.w; x++)
                        for (int c = 0; c < 4; c++) any = any || f.chan(x, y, c) != 0;
                    if (any) {
                        EXPECT_TRUE(written[size_t(y)]) << "row " << y;
                    }
                    flagged += written[size_t(y)] != 0;
                    lit += any;
                }
                EXPECT_GT(lit, 0);
                if (faint)
                    EXPECT_EQ(flagged, f.h);
                else
                    EXPECT_LT(flagged, f.h);
            }
}
