#include "lib/catalog/galaxy_synth.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/catalog/galaxy_model.h"
#include "lib/catalog/photometry.h"
#include "lib/catalog/synth_testing.h"
#include "lib/common/user_error.h"

namespace {

using synth_testing::synth;

std::vector<CatalogStar> stars_of(const std::string& db, bool distances) {
    std::vector<CatalogStar> s;
    for (size_t at = 32; at + 32 <= db.size(); at += 32)
        s.push_back(from_star_record(
            decode_star_record(reinterpret_cast<const u8*>(db.data()) + at, distances), distances));
    return s;
}

constexpr double SQ_DEG_PER_SR = (180 / M_PI) * (180 / M_PI);

}  // namespace

// The model's counts against published star counts: over the whole sky (as
// compiled in Allen's Astrophysical Quantities; where compilations disagree,
// their range), and per square degree at the galactic pole and at b = 30°
// averaged over longitude. Bahcall & Soneira's parameters reproduce the pole
// and b = 30° within 10% and the whole sky within 20%, about as well as the
// model was published to.
TEST(GalaxyModel, CountsMatchPublishedTables) {
    const std::vector<double> v = {6, 8, 10, 12, 14, 16, 18, 20, 21};
    const double low[] = {5e3, 43e3, 335e3, 2.3e6, 13e6, 63e6, 240e6, 680e6, 1.0e9};
    const double high[] = {5e3, 43e3, 335e3, 3.0e6, 17e6, 63e6, 240e6, 680e6, 1.0e9};
    const std::vector<double> sky = galaxy_sky_counts_brighter(v);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_GE(sky[i], 0.8 * low[i]) << "V < " << v[i];
        EXPECT_LE(sky[i], 1.2 * high[i]) << "V < " << v[i];
        std::printf("whole sky V < %g: %.3g\n", v[i], sky[i]);
    }

    const GalaxyModel model;
    const std::vector<double> faint = {16, 18, 20, 21};
    const double pole[] = {220, 560, 1200, 1800};
    const double b30[] = {750, 2200, 5600, 8100};
    const std::vector<double> north = model.counts_brighter(0, M_PI / 2, faint);
    const std::vector<double> south = model.counts_brighter(1, -M_PI / 2, faint);
    std::vector<double> mid(faint.size(), 0.0);
    for (int l = 0; l < 360; l += 10) {
        const std::vector<double> n = model.counts_brighter(l * M_PI / 180, M_PI / 6, faint);
        for (size_t i = 0; i < faint.size(); ++i) mid[i] += n[i] / 36;
    }
    for (size_t i = 0; i < faint.size(); ++i) {
        EXPECT_NEAR(north[i] / SQ_DEG_PER_SR, pole[i], 0.1 * pole[i]) << "pole, V < " << faint[i];
        EXPECT_DOUBLE_EQ(north[i], south[i]);
        EXPECT_NEAR(mid[i] / SQ_DEG_PER_SR, b30[i], 0.1 * b30[i]) << "b = 30, V < " << faint[i];
        std::printf("V < %g per square degree: pole %.0f, b = 30 %.0f\n", faint[i],
                    north[i] / SQ_DEG_PER_SR, mid[i] / SQ_DEG_PER_SR);
    }
}

// The stars drawn follow the model: their number, their magnitude window,
// their place on the sky (the galactic pole in ICRS) and their distances.
TEST(GalaxySynth, DrawsTheModelsStarsWithinTheWindow) {
    SynthOptions o;
    o.galaxy = true;
    o.distances = true;
    o.fainter_than = 9.5;
    o.brighter_than = 11;
    const std::string db = synth(o);
    const std::vector<CatalogStar> stars = stars_of(db, true);
    const double expected = galaxy_expected_stars(9.5, 11);
    // Poisson noise is 0.2%; the shells' width moves about 1% past the edges.
    EXPECT_NEAR(double(stars.size()), expected, 0.015 * expected);

    // Within 10° of the north galactic pole (ICRS 192.85948°, +27.12825°).
    const double pole_ra = 192.85948 * M_PI / 180, pole_dec = 27.12825 * M_PI / 180;
    u64 near_pole = 0, red = 0, blue = 0;
    for (const CatalogStar& s : stars) {
        const double m = magnitude_from_record(s.luminance, s.color, 0);
        ASSERT_GT(m, 9.5 - 1e-4);
        ASSERT_LT(m, 11 + 1e-4);
        ASSERT_GT(s.distance, 0);
        ASSERT_LT(s.distance, 1e5);
        const double ra = s.longitude * M_PI / 180, dec = s.latitude * M_PI / 180;
        const double cos_sep = std::sin(dec) * std::sin(pole_dec) +
                               std::cos(dec) * std::cos(pole_dec) * std::cos(ra - pole_ra);
        near_pole += cos_sep > std::cos(10 * M_PI / 180);
        red += s.color.r > s.color.b;
        blue += s.color.b > s.color.r;
    }
    const GalaxyModel model;
    double cap = 0;  // the model's count in the cap, over rings of 1°
    for (int ring = 0; ring < 10; ++ring) {
        const double b = (90 - ring - 0.5) * M_PI / 180;
        const std::vector<double> n = model.counts_brighter(0, b, {9.5, 11});
        cap += (n[1] - n[0]) * 2 * M_PI *
               (std::cos((ring)*M_PI / 180) - std::cos((ring + 1) * M_PI / 180));
    }
    EXPECT_NEAR(double(near_pole), cap, 4 * std::sqrt(cap) + 0.05 * cap);
    // Mostly K giants and G dwarfs at this depth, with blue stars among them.
    EXPECT_GT(red, stars.size() / 2);
    EXPECT_GT(blue, stars.size() / 50);
}

TEST(GalaxySynth, SeededAndIndependentOfThreads) {
    SynthOptions o;
    o.galaxy = true;
    o.brighter_than = 8.5;
    std::string one, two;
    {
        tbb::global_control c(tbb::global_control::max_allowed_parallelism, 1);
        one = synth(o);
    }
    {
        tbb::global_control c(tbb::global_control::max_allowed_parallelism, 2);
        two = synth(o);
    }
    EXPECT_GT(one.size(), 32u * 50000);
    EXPECT_EQ(one, two);
}

TEST(GalaxySynth, RefusesImpossibleWindows) {
    SynthOptions o;
    o.galaxy = true;
    const struct {
        double fainter, brighter;
        const char* message;
    } cases[] = {
        {12, 10, "the magnitude window must run from a brighter to a fainter magnitude"},
        {NAN, 10, "the magnitude window must run from a brighter to a fainter magnitude"},
        {0, 1e9, "the magnitude window must end at V 40 or brighter"},
        {30, 40, "too many stars for one database"},
    };
    for (const auto& c : cases) {
        o.fainter_than = c.fainter;
        o.brighter_than = c.brighter;
        try {
            synth(o);
            ADD_FAILURE() << "no error for " << c.fainter << " to " << c.brighter;
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.text().c_str()).find(c.message), std::string::npos)
                << e.text().c_str();
        }
    }
}
