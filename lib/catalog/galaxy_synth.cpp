#include "lib/catalog/galaxy_synth.h"

#include <erfa.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/catalog/galaxy_model.h"
#include "lib/catalog/photometry.h"
#include "lib/catalog/star_color.h"
#include "lib/common/user_error.h"
#include "osapi/interruption.h"

namespace {

// The sky in galactic coordinates: BANDS bands of equal width in sin b, each
// cut into LONGITUDES cells of 1°; all cells have the same solid angle. The
// model is symmetric in l ↔ −l and b ↔ −b, so one line of sight serves four
// cells: those of a quarter, b > 0 and 0 ≤ l < 180°, and their mirrors.
constexpr int BANDS = 180, LONGITUDES = 360;
constexpr int QUARTER = (BANDS / 2) * (LONGITUDES / 2);
constexpr double CELL_SOLID_ANGLE = 4 * M_PI / (BANDS * LONGITUDES);
constexpr double SIN_STEP = 2.0 / BANDS;
constexpr double L_STEP = 2 * M_PI / LONGITUDES;

struct Cell {
    int band, longitude;
    int index() const { return band * LONGITUDES + longitude; }
};

// The quarter's cell q and its line of sight, through the cell's middle.
Cell quarter_cell(int q) {
    return {BANDS / 2 + q / (LONGITUDES / 2), q % (LONGITUDES / 2)};
}

void cell_centre(const Cell& c, double& l, double& b) {
    l = (c.longitude + 0.5) * L_STEP;
    b = std::asin(-1 + (c.band + 0.5) * SIN_STEP);
}

// The four cells that share the quarter cell's line of sight.
void mirrors(const Cell& c, Cell out[4]) {
    out[0] = c;
    out[1] = {c.band, LONGITUDES - 1 - c.longitude};
    out[2] = {BANDS - 1 - c.band, c.longitude};
    out[3] = {BANDS - 1 - c.band, LONGITUDES - 1 - c.longitude};
}

// One line of sight's weights and moduli (GalaxyModel::line_of_sight).
struct LineOfSight {
    std::vector<double> weights, modulus;
};

// Sums f(weights, modulus) over the whole sky, in parallel, added in a fixed
// order. For an expected count the model is smooth enough to take one line
// of sight for every 2 × 2 cells.
template <typename F>
std::vector<double> sky_sum(size_t n, F f) {
    const GalaxyModel model;
    constexpr int BLOCK = 2, BLOCK_BANDS = BANDS / 2 / BLOCK,
                  BLOCK_LONGITUDES = LONGITUDES / 2 / BLOCK;
    std::vector<std::vector<double>> per_block(size_t(BLOCK_BANDS * BLOCK_LONGITUDES));
    // Reused by each thread: large fresh allocations cost more than the sums.
    tbb::enumerable_thread_specific<LineOfSight> buffers;
    tbb::parallel_for(0, BLOCK_BANDS * BLOCK_LONGITUDES, [&](int q) {
        std::vector<double>& weights = buffers.local().weights;
        std::vector<double>& modulus = buffers.local().modulus;
        const int band = BANDS / 2 + BLOCK * (q / BLOCK_LONGITUDES);
        const double l = (BLOCK * (q % BLOCK_LONGITUDES) + BLOCK / 2.0) * L_STEP;
        const double b = std::asin(-1 + (band + BLOCK / 2.0) * SIN_STEP);
        model.line_of_sight(l, b, weights, modulus);
        per_block[size_t(q)] = f(weights, modulus);
    });
    std::vector<double> total(n, 0.0);
    for (const std::vector<double>& c : per_block)
        for (size_t i = 0; i < n; ++i) total[i] += 4 * BLOCK * BLOCK * CELL_SOLID_ANGLE * c[i];
    return total;
}

// Stars of the line of sight within the window, per steradian.
double window_weights(const std::vector<double>& weights, const std::vector<double>& modulus,
                      double fainter_than, double brighter_than) {
    double sum = 0;
    size_t i = 0;
    for (int j = 0; j < GalaxyModel::SHELLS; ++j)
        for (int k = 0; k < GalaxyModel::M_BINS; ++k, i += GalaxyModel::POPULATIONS) {
            const double share =
                GalaxyModel::window_share(GalaxyModel::absolute_magnitude(k) + modulus[size_t(j)],
                                          fainter_than, brighter_than);
            if (share > 0) sum += (weights[i] + weights[i + 1] + weights[i + 2]) * share;
        }
    return sum;
}

// A Poisson-distributed count of the given mean: by multiplication of
// uniform numbers for small means, by the normal approximation for large ones.
u64 poisson(StarRandom& g, double mean) {
    if (!(mean > 0)) return 0;
    if (mean < 50) {
        const double limit = std::exp(-mean);
        u64 k = 0;
        for (double p = g.uniform(); p > limit; p *= g.uniform()) ++k;
        return k;
    }
    const double u1 = g.uniform(), u2 = g.uniform();
    const double z = std::sqrt(-2 * std::log(1 - u1)) * std::cos(2 * M_PI * u2);
    return u64(std::max(0.0, std::floor(mean + std::sqrt(mean) * z + 0.5)));
}

// Star colours by B−V on a grid of BV_STEP, with the inverse of each colour's
// visual share, computed once and read by every thread.
constexpr double BV_LO = -0.4, BV_HI = 2.4, BV_STEP = 0.005;
struct ColourGrid {
    std::vector<StarRgb> rgb;
    std::vector<double> inverse_share;
    ColourGrid() {
        StarColorTable table(ColorIndex::B_V);
        for (double i = 0; BV_LO + i * BV_STEP <= BV_HI + 1e-9; ++i) {
            rgb.push_back(table.color(BV_LO + i * BV_STEP));
            inverse_share.push_back(1 / visual_share(rgb.back()));
        }
    }
    size_t index(double bv) const {
        const double i = std::round((std::min(std::max(bv, BV_LO), BV_HI) - BV_LO) / BV_STEP);
        return std::min(size_t(i), rgb.size() - 1);
    }
};

// Scatter of B−V about its population's relation (its standard deviation).
double colour_scatter(GalaxyModel::Population p) {
    return p == GalaxyModel::GIANT ? 0.08 : 0.05;
}

// Where the drawing of a quarter cell's four cells stands: its line of
// sight's running sum, the cell being drawn (4 when all are done), that
// cell's random stream and the stars it has still to draw.
struct QuarterDraw {
    Cell cells[4];
    double total = 0;
    std::vector<double> cumulative;
    int cell = 4;
    StarRandom g{0};
    u64 left = 0;
    bool done() const { return cell == 4; }
};

struct Synthesis {
    const SynthOptions& opt;
    const GalaxyModel model;
    const ColourGrid colours;
    u64 seed_base;

    explicit Synthesis(const SynthOptions& o) : opt(o) {
        StarRandom g(o.seed);
        seed_base = g.next();
    }

    // Sets d up to draw the stars of the quarter cell q's four cells.
    void begin(int q, LineOfSight& buffers, QuarterDraw& d) const {
        std::vector<double>& weights = buffers.weights;
        std::vector<double>& modulus = buffers.modulus;
        std::vector<double>& cumulative = d.cumulative;
        cumulative.resize(size_t(GalaxyModel::CELLS));
        double l0, b0;
        const Cell quarter = quarter_cell(q);
        cell_centre(quarter, l0, b0);
        model.line_of_sight(l0, b0, weights, modulus);
        // Every shell and bin whose stars can fall in the window, given the
        // spread of distance and latitude (extinction falls with |b|) over the
        // shell and the cell, counts whole; the stars drawn outside the window
        // are dropped. The stars kept then follow the model exactly.
        const double b_low = std::asin(-1 + quarter.band * SIN_STEP);
        const double b_high = std::asin(std::min(1.0, -1 + (quarter.band + 1) * SIN_STEP));
        double total = 0;
        size_t i = 0;
        for (int j = 0; j < GalaxyModel::SHELLS; ++j) {
            const double r0 = model.shell_inner(j), r1 = model.shell_outer(j);
            const double nearest = 5 * std::log10(r0 / 10) + GalaxyModel::extinction(r0, b_high);
            const double farthest = 5 * std::log10(r1 / 10) + GalaxyModel::extinction(r1, b_low);
            for (int k = 0; k < GalaxyModel::M_BINS; ++k) {
                const double m_abs = GalaxyModel::absolute_magnitude(k);
                const bool reaches =
                    m_abs - GalaxyModel::M_STEP / 2 + nearest < opt.brighter_than &&
                    m_abs + GalaxyModel::M_STEP / 2 + farthest > opt.fainter_than;
                for (int p = 0; p < GalaxyModel::POPULATIONS; ++p, ++i) {
                    if (reaches) total += weights[i];
                    cumulative[i] = total;
                }
            }
        }
        d.total = total;
        mirrors(quarter, d.cells);
        d.cell = -1;
        d.left = 0;
    }

    // Draws on where d stands, appending the stars kept to `out` until it
    // holds `records` or the quarter cell is done: a dense cell is drawn in
    // pieces, the same stars in the same order as in one go.
    void draw(QuarterDraw& d, std::vector<u8>& out, size_t records) const {
        u64 drawn = 0;
        while (out.size() < records * STAR_RECORD_SIZE) {
            if (d.left == 0) {
                if (++d.cell == 4) return;
                const Cell& c = d.cells[d.cell];
                d.g = StarRandom(seed_base + u64(c.index()));
                d.left = poisson(d.g, d.total * CELL_SOLID_ANGLE);
                continue;
            }
            // Most stars drawn may fall outside a narrow window: a stop is
            // looked for as they are drawn, not only as they are written.
            if (++drawn % (1 << 16) == 0) OSAPI::stop_if_interrupted();
            star(d.cells[d.cell], d.g, d.total, d.cumulative, out);
            --d.left;
        }
    }

    void star(const Cell& c, StarRandom& g, double total, const std::vector<double>& cumulative,
              std::vector<u8>& out) const {
        // Shell, magnitude bin and population by their expected counts.
        const double pick = g.uniform() * total;
        size_t i = size_t(std::upper_bound(cumulative.begin(), cumulative.end(), pick) -
                          cumulative.begin());
        i = std::min(i, cumulative.size() - 1);
        const auto p = GalaxyModel::Population(i % GalaxyModel::POPULATIONS);
        const int k = int(i / GalaxyModel::POPULATIONS % GalaxyModel::M_BINS);
        const int j = int(i / GalaxyModel::POPULATIONS / GalaxyModel::M_BINS);
        // The absolute magnitude uniform in its bin, the distance uniform in
        // volume in its shell.
        const double m_abs =
            GalaxyModel::absolute_magnitude(k) + (g.uniform() - 0.5) * GalaxyModel::M_STEP;
        const double r0 = model.shell_inner(j), r1 = model.shell_outer(j);
        const double r3 = r0 * r0 * r0;
        const double r = std::cbrt(r3 + g.uniform() * (r1 * r1 * r1 - r3));
        // A direction uniform in the cell.
        const double l = (c.longitude + g.uniform()) * L_STEP;
        const double b = std::asin(std::min(1.0, -1 + (c.band + g.uniform()) * SIN_STEP));
        const double bv_scatter = (g.uniform() + g.uniform() - 1) * std::sqrt(6.0);
        // The star's own apparent magnitude, within the window or dropped.
        const double m = m_abs + 5 * std::log10(r / 10) + GalaxyModel::extinction(r, b);
        if (!(m > opt.fainter_than && m < opt.brighter_than)) return;

        const size_t colour =
            colours.index(GalaxyModel::colour(p, m_abs) + colour_scatter(p) * bv_scatter);
        double ra, dec;
        eraG2icrs(l, b, &ra, &dec);  // radians; ra in [0, 2π)
        CatalogStar s;
        s.longitude = ra * (180 / M_PI);
        if (s.longitude >= 360) s.longitude -= 360;
        s.latitude = dec * (180 / M_PI);
        // As the importer does: the magnitude sets the visual flux, the
        // record carries it over the colour's visual share.
        s.luminance =
            float(std::pow(10.0, -0.4 * (m - opt.zero_point)) * colours.inverse_share[colour]);
        s.color = colours.rgb[colour];
        s.distance = opt.distances ? r * opt.scene_units_per_parsec : 0;
        const size_t at = out.size();
        out.resize(at + STAR_RECORD_SIZE);
        encode_star_record(to_star_record(s), opt.distances, out.data() + at);
    }
};

}  // namespace

double galaxy_expected_stars(double fainter_than, double brighter_than) {
    return sky_sum(1, [&](const std::vector<double>& w, const std::vector<double>& m) {
        return std::vector<double>{window_weights(w, m, fainter_than, brighter_than)};
    })[0];
}

std::vector<double> galaxy_sky_counts_brighter(const std::vector<double>& v) {
    return sky_sum(v.size(), [&](const std::vector<double>& w, const std::vector<double>& m) {
        // Each shell and bin's stars, by their apparent magnitude, to each limit.
        std::vector<double> n(v.size(), 0.0);
        for (int j = 0; j < GalaxyModel::SHELLS; ++j)
            for (int k = 0; k < GalaxyModel::M_BINS; ++k) {
                const double* e =
                    &w[(size_t(j) * GalaxyModel::M_BINS + size_t(k)) * GalaxyModel::POPULATIONS];
                const double all = e[0] + e[1] + e[2];
                const double apparent = GalaxyModel::absolute_magnitude(k) + m[size_t(j)];
                for (size_t i = 0; i < v.size(); ++i)
                    n[i] += all * GalaxyModel::window_share(apparent, -HUGE_VAL, v[i]);
            }
        return n;
    });
}

void synthesize_galaxy(const SynthOptions& opt, StarDatabaseWriter& writer) {
    if (std::isnan(opt.fainter_than) || std::isnan(opt.brighter_than) ||
        !(opt.fainter_than < opt.brighter_than))
        throw UserError("the magnitude window must run from a brighter to a fainter magnitude");
    // The model's faintest stars, M_V 19 at 100 kpc, are about V 39.
    if (!(opt.brighter_than <= 40))
        throw UserError("the magnitude window must end at V 40 or brighter");
    if (!std::isfinite(opt.zero_point) || std::fabs(opt.zero_point) > 100)
        throw UserError("the zero point must be a number from -100 to 100");
    if (opt.distances && !(opt.scene_units_per_parsec > 0 && opt.scene_units_per_parsec < 1e200))
        throw UserError("the scene unit and scale must be positive and finite");
    if (opt.distances != (writer.version() == 2))
        throw UserError("distances need a version-2 database");
    // A window the database cannot hold is refused before anything is drawn.
    const double expected = galaxy_expected_stars(opt.fainter_than, opt.brighter_than);
    if (expected > 0.999 * double(STAR_MAX_STARS))
        throw UserError("about " + std::to_string(u64(expected)) +
                        " stars: " + too_many_stars_message());

    const Synthesis synthesis(opt);
    // A few cells at a time, in parallel; each cell's stars are its own, and
    // are written in order. Each cell's first piece is drawn in parallel, the
    // rest of a dense cell in turn, so that a few pieces are held at a time.
    const int batch = 8;
    const size_t piece = 2 * StarDatabaseWriter::BLOCK;  // records (2 MB)
    std::vector<QuarterDraw> draws(static_cast<size_t>(batch));
    std::vector<std::vector<u8>> drawn(static_cast<size_t>(batch));
    tbb::enumerable_thread_specific<LineOfSight> buffers;
    auto write = [&writer](const std::vector<u8>& d) {
        for (size_t at = 0; at < d.size();) {
            const size_t records =
                std::min((d.size() - at) / STAR_RECORD_SIZE, StarDatabaseWriter::BLOCK);
            std::memcpy(writer.reserve(records), d.data() + at, records * STAR_RECORD_SIZE);
            writer.commit(records);
            at += records * STAR_RECORD_SIZE;
        }
    };
    for (int q0 = 0; q0 < QUARTER; q0 += batch) {
        const int n = std::min(batch, QUARTER - q0);
        tbb::parallel_for(0, n, [&](int i) {
            drawn[size_t(i)].clear();
            synthesis.begin(q0 + i, buffers.local(), draws[size_t(i)]);
            synthesis.draw(draws[size_t(i)], drawn[size_t(i)], piece);
        });
        for (int i = 0; i < n; ++i) {
            write(drawn[size_t(i)]);
            while (!draws[size_t(i)].done()) {
                drawn[size_t(i)].clear();
                synthesis.draw(draws[size_t(i)], drawn[size_t(i)], piece);
                write(drawn[size_t(i)]);
            }
        }
    }
    writer.finish();
}
