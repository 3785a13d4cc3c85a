#include "libimgops/star_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/xception.h"
#include "libimgops/star_renderer_internal.h"
#include "libimgops/test_stars.h"
#include "osapi/osapi-testing.h"

namespace {

StarRendererData default_data() {
    StarRendererData d = {};
    d.left = -1, d.right = 1, d.bottom = -1, d.top = 1;
    d.star_size_x = d.star_size_y = 20;
    d.lum_threshold = 0;
    d.lum_max = 1e30;
    d.brightness = 1;
    d.saturation = 1;
    d.inv_bias = 1;
    d.projection = OP_STARS_HEMISPHERICAL;
    d.lines = OP_STARS_LINES_ALL;
    return d;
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

}  // namespace

TEST(StarRenderer, GainAndSpotRadii) {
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
        TestFrame f(c.w, c.h);
        MemoryStars db;
        Array<camera> cams = cameras(c.cams);
        StarRenderer r(d, f.fb, db, cams);
        StarRenderer::PrivateData& p = StarRendererAccess::priv(r);
        EXPECT_EQ(p.gain, c.gain) << c.what;
        EXPECT_EQ(p.spot[0], c.spot_x) << c.what;
        EXPECT_EQ(p.spot[1], c.spot_y) << c.what;
        EXPECT_EQ(p.index, 1u) << c.what;
    }
    EXPECT_EQ((double)3.6863999366760254f, 3.6863999366760254);
}

TEST(StarRenderer, PerCameraMatrices) {
    Array<camera> cams = cameras(2);
    double a[3] = {0.1, 0.2, 0.3};
    cams[1].view = DblMatrix4::from_euler_angles(a);
    cams[1].view(3, 2) = 5;
    cams[1].focal = 7;
    TestFrame f(10, 10);
    for (op_stars_projection proj : {OP_STARS_HEMISPHERICAL, OP_STARS_AZIMUTHAL_EQUIDISTANT}) {
        StarRendererData d = default_data();
        d.projection = proj;
        MemoryStars db;
        StarRenderer r(d, f.fb, db, cams);
        const Array<DblMatrix4>& x = StarRendererAccess::priv(r).xforms;
        ASSERT_EQ(x.len(), 2);
        EXPECT_EQ(x[0], cams[0].view);
        EXPECT_EQ(x[1], cams[1].view);
    }
    StarRendererData d = default_data();
    d.projection = OP_STARS_PERSPECTIVE;
    MemoryStars db;
    StarRenderer r(d, f.fb, db, cams);
    EXPECT_EQ(StarRendererAccess::priv(r).xforms[1],
              cams[1].view * DblMatrix4::perspective(7, cams[1].znear, -1));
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
        EXPECT_EQ(StarRendererAccess::priv(r).index, 4u);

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
        EXPECT_EQ(StarRendererAccess::priv(r).index, 1u);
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
        EXPECT_EQ(StarRendererAccess::priv(r).index, 1u);
        EXPECT_EQ(db.cursor, 2u);
    }
}

// A mapped database takes the inline step for culled records: it must keep the
// same protocol and draw the same frame as any other source.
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
    ASSERT_NE(StarRendererAccess::priv(mapped).mapped, nullptr);
    bool mapped_drawn = false, memory_drawn = false;
    for (u32 call = 1; call <= 6; call++) {
        SCOPED_TRACE(call);
        EXPECT_EQ(mapped.render_star(mapped_drawn), call < 6);
        EXPECT_TRUE(memory.render_star(memory_drawn) == (call < 6));
        EXPECT_EQ(mapped_drawn, memory_drawn);
        EXPECT_EQ(StarRendererAccess::priv(mapped).index, call + 1);
        EXPECT_EQ(
            static_cast<MMAPStarFile&>(*file).cur,
            static_cast<const star*>(static_cast<MMAPStarFile&>(*file).mapping.addr) + call + 1);
    }
    EXPECT_FALSE(mapped.render_star(mapped_drawn));  // exhausted: no effect
    EXPECT_EQ(StarRendererAccess::priv(mapped).index, 7u);
    EXPECT_TRUE(mapped_frame.same_bits(memory_frame));
    EXPECT_FALSE(mapped_frame.empty());

    // Brightness 0 reads nothing, through the inline step too.
    file->reset();
    d.brightness = 0;
    StarRenderer dark(d, mapped_frame.fb, *file, cams);
    bool drawn = false;
    EXPECT_FALSE(dark.render_star(drawn));
    EXPECT_EQ(StarRendererAccess::priv(dark).index, 1u);
    EXPECT_EQ(static_cast<MMAPStarFile&>(*file).cur,
              static_cast<const star*>(static_cast<MMAPStarFile&>(*file).mapping.addr) + 1);
}
