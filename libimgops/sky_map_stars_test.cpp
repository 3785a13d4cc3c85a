// A star's light in a map is its light on a plate for the same look: the map
// shades each star by the plate's own shading (the luminance cull, the bias
// exponent, the ceiling, the colour, tint and saturation), with the
// brightness for the plate's gain, and the light a map holds of a star is the
// light a plate draws of it in the map's unit.
#include "libimgops/sky_map_stars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "libimgops/sky_map_renderer.h"
#include "libimgops/sky_map_units.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_shading.h"
#include "libimgops/test_stars.h"

namespace {

// Looks that reach every step of the shading.
std::vector<StarLook> looks() {
    std::vector<StarLook> out;
    StarLook l;  // the default look
    out.push_back(l);
    l.bias = 0;  // luminance^100
    l.lum_max = 1e30;
    out.push_back(l);
    l = StarLook();
    l.bias = 2;
    l.lum_max = 0.3;
    l.brightness = 0.37;
    out.push_back(l);
    l = StarLook();
    l.bias = 0.7;
    l.lum_max = std::numeric_limits<double>::infinity();  // a map's look without a ceiling
    l.tint_strength = 0.3;
    l.tint_color[0] = 0.9, l.tint_color[1] = 0.6, l.tint_color[2] = 0.3;
    l.saturation = 1.3;
    l.brightness = 3;
    out.push_back(l);
    l = StarLook();
    l.saturation = 0;  // grey 0.5
    l.tint_strength = 1;
    l.tint_color[2] = 0.8;
    l.lum_threshold = 0.05;
    out.push_back(l);
    return out;
}

// Stars of every luminance and colour the shading treats apart: under and at
// the threshold, below and above 1 and the ceiling, colour bytes on the
// linear segment and the power segment, black, and NaN.
std::vector<star> stars() {
    const float luminances[] = {0.00005f, 0.0001f, 0.01f, 0.05f,  0.12f,
                                0.25f,    0.9f,    3.7f,  250.0f, NAN};
    const unsigned char colours[][3] = {{255, 255, 255}, {200, 120, 40}, {10, 11, 128}, {0, 0, 0}};
    std::vector<star> out;
    for (float lum : luminances)
        for (const auto& c : colours) {
            star s{};
            s.longitude = 90;
            s.luminance = lum;
            s.color[0] = c[0], s.color[1] = c[1], s.color[2] = c[2];
            out.push_back(s);
        }
    return out;
}

// The settings a plate of the look draws with: 100 × 100 pixels, a window of
// ±1 and spots of radius 5 pixels; one camera sample.
StarRendererData plate_settings(const StarLook& look) {
    StarRendererData d = {};
    d.left = -1, d.right = 1, d.bottom = -1, d.top = 1;
    StarLook l = look;
    l.star_size = 100;
    l.star_aspect = 1;
    set_star_look(l, d);
    d.projection = OP_STARS_HEMISPHERICAL;
    d.lines = OP_STARS_LINES_ALL;
    return d;
}

Array<camera> one_camera() {
    Array<camera> cams;
    camera& c = cams.append();
    c.view = DblMatrix4::the_identity();
    c.focal = 1;
    c.znear = 0.1;
    c.zfar = -1;
    return cams;
}

TEST(SkyMapStars, LightIsThePlatesShadingOfTheSameLook) {
    // A plate's spot peaks at the shaped luminance times its gain, 4 ×
    // brightness for one camera sample and spots of a pixel or more, in its
    // colour; the map's light is the shaped luminance times the brightness in
    // the same colour: a quarter of the plate's peak, bit for bit.
    TestFrame frame(100, 100);
    const Array<camera> cams = one_camera();
    for (const StarLook& look : looks()) {
        const StarRendererData d = plate_settings(look);
        const StarFrameSetup f(d, frame.fb, cams);
        ASSERT_EQ(f.gain, 4 * (float)look.brightness);
        for (const star& s : stars()) {
            float rgb[3] = {0, 0, 0};
            const bool lit = sky_map_star_light(look, s, rgb);
            if (star_luminance_culled(d, s.luminance)) {
                EXPECT_FALSE(lit) << s.luminance;
                continue;
            }
            const float peak = star_intensity(d, f, s.luminance);
            const Color3 colour = star_color<StarEvaluation::kReference>(d, f, &s);
            bool any = false, finite = true;
            for (int ch = 0; ch < 3; ++ch) {
                const float plate = peak * colour[ch];
                finite = finite && std::isfinite(plate);
                if (plate != 0) any = true;
                if (finite) {
                    EXPECT_EQ(plate, 4 * rgb[ch]) << s.luminance << " channel " << ch;
                }
            }
            EXPECT_EQ(lit, any && finite) << s.luminance;
        }
    }
}

// A unit direction for catalogue places, the node's world: +Y the pole.
Vec3 world(double ra_deg, double dec_deg) {
    const double a = ra_deg * M_PI / 180, d = dec_deg * M_PI / 180;
    return {std::cos(d) * std::cos(a), std::sin(d), -std::cos(d) * std::sin(a)};
}

TEST(SkyMapStars, MapHoldsThePlatesLightOfAStar) {
    // The plate's sum of pixel values, over 4 pi sx sy (sx, sy the spot radii
    // in pixels), is the map's sum of pixel value × solid angle in square
    // arcminutes (sky_map_units.h).
    const StarLook look = looks()[3];
    const Array<camera> cams = one_camera();
    MemoryStars db;
    db.add(90, 0, 0.8f, 200, 120, 40);

    TestFrame frame(100, 100);
    const StarRendererData d = plate_settings(look);
    const float sx = StarFrameSetup(d, frame.fb, cams).spot[0];
    const float sy = StarFrameSetup(d, frame.fb, cams).spot[1];
    StarRenderer plate(d, frame.fb, db, cams);
    bool drawn = false;
    while (plate.render_star(drawn)) {
    }
    ASSERT_TRUE(drawn);
    double plate_light[3] = {0, 0, 0};
    for (int y = 0; y < frame.h; ++y)
        for (int x = 0; x < frame.w; ++x)
            for (int ch = 0; ch < 3; ++ch) plate_light[ch] += frame.chan(x, y, ch);

    SkyMap map;
    map.geometry = {SkyMapLayout::kLatLong, 256};
    map.spot_fwhm = 4 * M_PI / 256;  // 2 pixels
    map.look = look;
    map.direction = world;
    const SkyMapRenderer renderer(map, db.records.data(), uint32_t(db.records.size()));
    ASSERT_EQ(renderer.stars(), 1u);
    const int w = 256, h = 128;
    std::vector<float> rgb(size_t(w) * h * 3);
    renderer.draw_rows(0, h, rgb.data());
    double map_light[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
        const double omega = 2 * M_PI / w *
                             (std::cos(M_PI * y / h) - std::cos(M_PI * (y + 1) / h)) *
                             SKY_MAP_ARCMIN2_PER_SR;
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch)
                map_light[ch] += rgb[(size_t(y) * w + x) * 3 + ch] * omega;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const double plate_in_map_unit = plate_light[ch] / (4 * M_PI * sx * sy);
        EXPECT_NEAR(map_light[ch] / plate_in_map_unit, 1.0, 1e-3) << "channel " << ch;
    }
}

// A stop asked while a map's stars are gathered is honoured at once, at every
// step of the gathering (reading the light, placing the stars, sorting them,
// sharing them among cube faces): nothing more is placed and no star kept.
TEST(SkyMapStars, AStopEndsTheGatheringAtOnce) {
    const int stars = 300000;
    MemoryStars db;
    for (int k = 0; k < stars; ++k)
        db.add(std::fmod(k * 0.7713, 360.0), std::fmod(k * 0.3217, 180.0) - 90, 1.0f);
    const uint32_t count = uint32_t(db.records.size());
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube}) {
        const SkyMapGeometry g{layout, 256};
        const char* name = layout == SkyMapLayout::kLatLong ? "lat-long" : "cube";
        std::atomic<int> placed{0};
        const SkyMapDirection direction = [&](double ra, double dec) {
            ++placed;
            return world(ra, dec);
        };
        std::atomic<int> asks{0};
        const SkyMapStars all =
            gather_sky_map_stars(db.records.data(), count, StarLook(), direction, g, 0.01, [&] {
                ++asks;
                return false;
            });
        ASSERT_EQ(all.drawn, uint64_t(stars));
        // Asked at least once for every 65536 records read.
        EXPECT_GE(asks.load(), stars / 65536) << name;

        // When the stop says yes: at its first ask, its second (while the
        // light is read), once half the stars are placed, once all are
        // (while they are sorted or shared among faces).
        struct Case {
            const char* when;
            int asks, placed;
        } cases[] = {
            {"at once", 1, 0}, {"reading", 2, 0}, {"placing", 0, stars / 2}, {"sorting", 0, stars}};
        for (const Case& c : cases) {
            placed = 0;
            std::atomic<int> asked{0}, placed_at_yes{-1};
            const SkyMapStars part =
                gather_sky_map_stars(db.records.data(), count, StarLook(), direction, g, 0.01, [&] {
                    const bool yes = ++asked >= c.asks && placed >= c.placed;
                    int none = -1;
                    if (yes) placed_at_yes.compare_exchange_strong(none, placed.load());
                    return yes;
                });
            ASSERT_GE(placed_at_yes.load(), 0) << name << " " << c.when << ": never stopped";
            EXPECT_EQ(part.drawn, 0u) << name << " " << c.when;
            EXPECT_EQ(part.groups.size(), layout == SkyMapLayout::kLatLong ? 1u : 6u);
            for (const SkyMapStarGroup& group : part.groups)
                EXPECT_TRUE(group.stars.empty()) << name << " " << c.when;
            // Each thread finishes at most the stretch it had begun.
            EXPECT_LE(placed - placed_at_yes, 64 * 1024) << name << " " << c.when;
        }
    }
}

}  // namespace
