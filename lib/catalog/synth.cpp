#include "lib/catalog/synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/catalog/database_writer.h"
#include "lib/catalog/galaxy_synth.h"
#include "lib/catalog/photometry.h"
#include "lib/catalog/star_color.h"
#include "lib/common/user_error.h"

StarRandom::StarRandom(u64 seed) {
    // SplitMix64 spreads any seed, 0 included, over the whole state.
    for (u64& v : s) {
        u64 z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
}

namespace {

// Stars of the Hipparcos catalogue per 0.1-wide B−V bin from −0.4 to 2.4
// (redder stars counted in the last bin).
const int BV_HISTOGRAM[28] = {25,   104,  1474, 5291, 7132, 6048, 6107, 7456, 12215, 11615,
                              7294, 4339, 3800, 7645, 9243, 6684, 4861, 3933, 3831,  3782,
                              2618, 701,  291,  121,  97,   26,   37,   167};

// Star colours by quantile of the B−V distribution: a uniform 12-bit number
// picks a real star colour with the catalogue's frequencies.
std::vector<StarRgb> colour_quantiles() {
    const int N = 4096;
    double total = 0;
    for (int h : BV_HISTOGRAM) total += h;
    StarColorTable table(ColorIndex::B_V);
    std::vector<StarRgb> out(N);
    int bin = 0;
    double below = 0;  // share of stars in the bins before `bin`
    for (int k = 0; k < N; ++k) {
        double u = (k + 0.5) / N;
        while (bin < 27 && below + BV_HISTOGRAM[bin] / total < u)
            below += BV_HISTOGRAM[bin++] / total;
        double within = (u - below) / (BV_HISTOGRAM[bin] / total);
        out[size_t(k)] = table.color(-0.4 + 0.1 * (bin + std::min(std::max(within, 0.0), 1.0)));
    }
    return out;
}

}  // namespace

void synthesize_stars(const SynthOptions& opt, StarDatabaseWriter& writer) {
    if (opt.galaxy) return synthesize_galaxy(opt, writer);
    if (opt.stars > STAR_MAX_STARS) throw UserError(too_many_stars_message());
    if (!(opt.brightest <= opt.faintest) || !std::isfinite(opt.brightest) ||
        !std::isfinite(opt.faintest))
        throw UserError(
            "the magnitude range must run from a brighter to a fainter finite magnitude");
    if (opt.distances &&
        !(opt.nearest > 0 && opt.nearest <= opt.farthest && std::isfinite(opt.farthest)))
        throw UserError("the distance range must be positive and finite, nearest first");
    // Every luminance lies between those of the faintest and the brightest
    // magnitude; both must be finite floats.
    const float brightest_lum = luminance_from_magnitude(opt.brightest, opt.zero_point);
    if (!std::isfinite(opt.zero_point) || !std::isfinite(brightest_lum))
        throw UserError(
            "the zero point must be a finite number that keeps the brightest star's luminance "
            "finite");
    if (opt.distances &&
        !std::isfinite(opt.farthest * opt.farthest * opt.farthest * opt.scene_units_per_parsec))
        throw UserError("the farthest distance is too large for the scene unit and scale");
    if (opt.distances != (writer.version() == 2))
        throw UserError("distances need a version-2 database");

    const std::vector<StarRgb> colours = colour_quantiles();
    // As the importer does: the magnitude sets the visual flux, the record
    // carries it over the colour's visual share.
    std::vector<double> inverse_share;
    for (const StarRgb& c : colours) inverse_share.push_back(1.0 / visual_share(c));
    StarRandom rng(opt.seed);
    // Inverse of the magnitude distribution: 10^(0.4·m) = a + u·b, so the
    // luminance 10^(−0.4·(m − zp)) is 10^(0.4·zp) / (a + u·b), with no logarithm.
    const double a = std::pow(10.0, 0.4 * opt.brightest);
    const double b = std::pow(10.0, 0.4 * opt.faintest) - a;
    const double lum0 = std::pow(10.0, 0.4 * opt.zero_point);
    // Uniform in volume: r³ uniform between the cubes of the limits. The
    // largest of three uniform numbers has exactly that distribution within the
    // whole ball (P(max < x) = x³), which is much cheaper than a cube root; the
    // few that fall inside the nearest limit are drawn again. Thick shells only:
    // a thin one would reject too often and takes the cube root.
    const double r0 = opt.nearest * opt.nearest * opt.nearest;
    const double r3 = opt.farthest * opt.farthest * opt.farthest - r0;
    const bool thick = opt.nearest < 0.5 * opt.farthest;
    auto distance = [&](StarRandom& g) {
        if (!thick) return std::cbrt(r0 + g.uniform() * r3);
        for (;;) {
            double r = std::max(std::max(g.uniform(), g.uniform()), g.uniform()) * opt.farthest;
            if (r >= opt.nearest) return r;
        }
    };
    const double deg = 180.0 / M_PI;

    CatalogStar s;
    u64 left = opt.stars;
    while (left > 0) {
        size_t n = size_t(std::min<u64>(left, StarDatabaseWriter::BLOCK));
        u8* out = writer.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            s.longitude = 360.0 * rng.uniform();
            s.latitude = std::asin(2.0 * rng.uniform() - 1.0) * deg;
            const double flux = lum0 / (a + rng.uniform() * b);
            const size_t colour = size_t(rng.next() >> 52);
            s.luminance = float(flux * inverse_share[colour]);
            s.color = colours[colour];
            if (opt.distances) s.distance = distance(rng) * opt.scene_units_per_parsec;
            encode_star_record(to_star_record(s), opt.distances, out + i * STAR_RECORD_SIZE);
        }
        writer.commit(n);
        left -= n;
    }
    writer.finish();
}
