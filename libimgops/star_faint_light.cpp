#include "libimgops/star_faint_light.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "base/xception.h"
#include "libimgops/star_look.h"
#include "libimgops/star_parallel.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_streak_shape.h"

namespace {

constexpr u32 kRecordsPerTask = 1 << 14;
constexpr size_t kZonesPerTask = 1 << 12;

// Light is summed as whole multiples of 1/unit, so that the sum is the same in
// any order and on any number of threads: unit is the largest power of two up
// to 2^40 for which `stars` stars of the most light a culled star can give,
// and `more` besides, cannot overflow the sum.
double light_unit(const StarRendererData& data, const StarFrameSetup& f, u64 stars, double more) {
    // A culled star's luminance is below the threshold; shaped, it is below
    // the threshold's own shape when the exponent keeps the order, and never
    // above the ceiling.
    double lum = data.lum_max;
    if (data.inv_bias > 0 && data.lum_threshold > 0)
        lum = std::min(lum, pow(data.lum_threshold, data.inv_bias));
    // Colour is linear in the decoded value, which lies between 0 and 1.
    double colour = 0;
    const double t = data.tint_strength, k = data.saturation;
    for (int ch = 0; ch < 3; ch++)
        for (double c : {0.0, 1.0})
            colour =
                std::max(colour, fabs(star_look_channel(c, t, (double)data.tint_color[ch], k)));
    const double peak = std::max(fabs(lum * f.gain), (double)star_streak_detail::kFaintestDrawn);
    const double most = peak * M_PI * f.spot[0] * f.spot[1] * colour * double(stars) + more;
    double unit = 1099511627776.0;  // 2^40
    while (unit > 1 && most * unit >= 4e18) unit /= 2;
    return unit;
}

// The grid of cells the light is gathered in (faint_light_cell).
class LightGrid {
  public:
    LightGrid(const StarFramebuffer& fb, double unit)
        : unit_(unit),
          cell_(faint_light_cell(fb)),
          columns_((fb.width + cell_ - 1) / cell_),
          rows_((fb.height + cell_ - 1) / cell_),
          width_(fb.width),
          height_(fb.height),
          sums_(size_t(columns_) * size_t(rows_) * 3) {}

    // Light at pixel position p (y downward), colour by colour; nothing off
    // the picture.
    void add(const Vector2& p, float energy, const Color3& color) {
        const double light[3] = {(double)energy * (double)color[0],
                                 (double)energy * (double)color[1],
                                 (double)energy * (double)color[2]};
        add(p, light);
    }
    void add(const Vector2& p, const double light[3]) {
        if (!(p[0] >= 0 && p[0] < width_ && p[1] >= 0 && p[1] < height_)) return;
        const size_t cell =
            size_t(int(p[1]) / cell_) * size_t(columns_) + size_t(int(p[0]) / cell_);
        for (int ch = 0; ch < 3; ch++) {
            const double units = light[ch] * unit_;
            if (!(fabs(units) < 4e18)) continue;  // NaN
            sums_[3 * cell + size_t(ch)].fetch_add(llround(units), std::memory_order_relaxed);
        }
    }

    // Spreads each cell's light over the picture with a tent as wide as two
    // cells around its centre, weighted so that the pixels in the picture get
    // all of it, and adds the result to fb.
    void spread(const StarFramebuffer& fb, int threads) const {
        // Weights of the pixels along one axis for each cell: tent(x) / sum.
        auto weights = [&](int pixels, int cells) {
            std::vector<double> w(size_t(cells) * 2 * size_t(cell_), 0.0);
            for (int c = 0; c < cells; c++) {
                const double centre = (c + 0.5) * cell_;
                double* cw = &w[size_t(c) * 2 * size_t(cell_)];
                double sum = 0;
                for (int k = 0; k < 2 * cell_; k++) {
                    const int x = c * cell_ - cell_ / 2 + k;
                    if (x < 0 || x >= pixels) continue;
                    const double t = 1 - fabs(x + 0.5 - centre) / cell_;
                    if (t > 0) sum += cw[k] = t;
                }
                for (int k = 0; k < 2 * cell_; k++) cw[k] /= sum;
            }
            return w;
        };
        const std::vector<double> wx = weights(width_, columns_), wy = weights(height_, rows_);
        // The cells (at most three) that reach each pixel along an axis, and
        // their weights there, 0 for a cell that does not reach it.
        struct Reach {
            int first, count;
            double w[3];
        };
        auto reaches = [&](const std::vector<double>& w, int pixels, int cells) {
            std::vector<Reach> out(static_cast<size_t>(pixels));
            for (int x = 0; x < pixels; x++) {
                Reach& r = out[size_t(x)];
                r.first = std::max(0, (x + cell_ / 2) / cell_ - 1);
                r.count = std::min(cells - 1, (x + cell_ / 2) / cell_ + 1) - r.first + 1;
                for (int i = 0; i < r.count; i++) {
                    const int c = r.first + i;
                    const int k = x - (c * cell_ - cell_ / 2);
                    r.w[i] = k >= 0 && k < 2 * cell_ ? w[size_t(c) * 2 * size_t(cell_) + size_t(k)]
                                                     : 0.0;
                }
            }
            return out;
        };
        const std::vector<Reach> along_x = reaches(wx, width_, columns_);
        const std::vector<Reach> along_y = reaches(wy, height_, rows_);
        std::vector<double> light(sums_.size());
        for (size_t i = 0; i < light.size(); i++) light[i] = double(sums_[i].load()) / unit_;
        // The tent is the product of one along x and one along y: each row of
        // cells is spread along x first, then the rows along y.
        std::vector<double> across(size_t(rows_) * size_t(width_) * 3, 0.0);
        ParallelLoop(threads).run(rows_, [&](int r) {
            for (int x = 0; x < width_; x++) {
                const Reach& reach = along_x[size_t(x)];
                double* out = &across[3 * (size_t(r) * size_t(width_) + size_t(x))];
                for (int i = 0; i < reach.count; i++) {
                    const double v = reach.w[i];
                    if (v == 0) continue;
                    const size_t cell =
                        3 * (size_t(r) * size_t(columns_) + size_t(reach.first + i));
                    for (int ch = 0; ch < 3; ch++) out[ch] += v * light[cell + size_t(ch)];
                }
            }
        });
        float* const channels[3] = {fb.r, fb.g, fb.b};
        ParallelLoop(threads).run(height_, [&](int y) {
            const Reach& reach = along_y[size_t(y)];
            for (int x = 0; x < width_; x++) {
                double sum[3] = {0, 0, 0};
                for (int i = 0; i < reach.count; i++) {
                    const double v = reach.w[i];
                    if (v == 0) continue;
                    const double* in =
                        &across[3 * (size_t(reach.first + i) * size_t(width_) + size_t(x))];
                    for (int ch = 0; ch < 3; ch++) sum[ch] += v * in[ch];
                }
                const size_t at =
                    size_t(y) * size_t(fb.row_stride) + size_t(x) * size_t(fb.pixel_stride);
                for (int ch = 0; ch < 3; ch++)
                    if (sum[ch] != 0) channels[ch][at] += (float)sum[ch];
            }
        });
    }

  private:
    double unit_;
    int cell_, columns_, rows_, width_, height_;
    std::vector<std::atomic<long long>> sums_;
};

// Lays light where a star in direction dir would be drawn under each camera
// sample: a spot's at its place, each streak segment's at its middle.
template <typename Add>
void place_light(const StarRendererData& data, const StarFrameSetup& f, const StarDirection& dir,
                 Add&& add) {
    const int n = f.xforms.len();
    const bool place_hidden = n > 1 && data.projection != OP_STARS_PERSPECTIVE;
    Vector2 prev = {};
    bool prev_visible =
        project_star(dir, f.xforms[0], data.projection, f.screen, prev, place_hidden);
    if (n == 1) {
        if (prev_visible) add(prev);
        return;
    }
    for (int i = 1; i < n; i++) {
        Vector2 cur = {};
        const bool visible =
            project_star(dir, f.xforms[i], data.projection, f.screen, cur, place_hidden);
        const bool join = data.projection == OP_STARS_PERSPECTIVE ? (prev_visible && visible)
                                                                  : (prev_visible || visible);
        if (join) {
            Vector2 middle;
            middle[0] = (prev[0] + cur[0]) / 2;
            middle[1] = (prev[1] + cur[1]) / 2;
            add(middle);
        }
        prev = cur;
        prev_visible = visible;
    }
}

// The light of a zone's stars not read, per channel and per spot or segment,
// as gather_star gives each star's: luminance times the gain, the spot's
// area and the colour, which is linear in the decoded colour.
void zone_light(const StarRendererData& data, const StarFrameSetup& f, const StarLightSum& sum,
                double out[3]) {
    const double energy = (double)f.gain * M_PI * (double)f.spot[0] * (double)f.spot[1];
    const double t = data.tint_strength, k = data.saturation;
    for (int ch = 0; ch < 3; ch++)
        out[ch] = energy * star_look_channel_sum(sum.colored[ch], sum.luminance, t,
                                                 (double)data.tint_color[ch], k);
}

// The light star s would give, had it been drawn, laid where each of its
// spots or segments would be.
void gather_star(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                 const star* s, LightGrid& grid) {
    if (!(s->luminance > 0)) return;
    // A star past the cull whose spot or segments peak under the drawing's
    // cut-off draws nothing either: a star split into many segments.
    const float intensity = star_intensity(data, f, s->luminance);
    if (!star_luminance_culled(data, s->luminance) &&
        !(star_streak_detail::kFootprintContrast * intensity < 1.0f))
        return;
    double distance = -1.0;
    if (data.threed && has_distance) distance = s->distance;
    // A spot of peak I and radii sx, sy holds I * pi * sx * sy.
    const float energy = intensity * (float)M_PI * f.spot[0] * f.spot[1];
    Color3 color = star_color(data, f, s);
    StarDirection dir = star_direction(s->longitude, s->latitude, distance, data.parallax);
    // Through the air as a drawn star, without its twinkle: a background of
    // many faint stars does not flicker.
    if (data.atmosphere.on) {
        float transmission[3];
        if (!star_through_air(data.atmosphere, s->longitude, s->latitude, dir.v, transmission,
                              false))
            return;
        for (int ch = 0; ch < 3; ch++) color[ch] *= transmission[ch];
    }
    place_light(data, f, dir, [&](const Vector2& p) { grid.add(p, energy, color); });
}

}  // namespace

int faint_light_cell(const StarFramebuffer& fb) {
    return std::max(8, fb.width / 120);
}

void add_faint_light(const StarRendererData& data, const StarFrameSetup& f, StarInput& input,
                     const StarRecordRange* ranges, int range_count,
                     const std::vector<ZoneFaintLight>& zones, int threads,
                     const StarStopCheck& stop) {
    u64 records = 0;
    for (int i = 0; i < range_count; i++) records += ranges[i].end - ranges[i].begin;
    // Each record gives at most one light a segment, and so does each zone.
    const int segments = std::max(1, f.xforms.len() - 1);
    std::vector<std::array<double, 3>> zone_lights(zones.size());
    double zones_most = 0;
    for (size_t z = 0; z < zones.size(); z++) {
        zone_light(data, f, zones[z].light, zone_lights[z].data());
        double most = 0;
        for (double v : zone_lights[z]) most = std::max(most, fabs(v));
        if (most < 4e18) zones_most += most * segments;  // not NaN, nor beyond any sum
    }
    LightGrid grid(f.fb, light_unit(data, f, records * u64(segments), zones_most));
    // The grid's sums are whole numbers: the zones can be laid in any order.
    const int zone_tasks = int((zones.size() + kZonesPerTask - 1) / kZonesPerTask);
    ParallelLoop(threads).run(zone_tasks, [&](int t) {
        const size_t end = std::min(zones.size(), size_t(t + 1) * kZonesPerTask);
        for (size_t z = size_t(t) * kZonesPerTask; z < end; z++) {
            const double* d = zones[z].direction;
            StarDirection dir = {{d[0], d[1], d[2], 0}};
            double* light = zone_lights[z].data();
            // A zone's stars through the air at its centre, as one faint star.
            if (data.atmosphere.on) {
                float transmission[3];
                if (!star_through_air(data.atmosphere, 0, 0, dir.v, transmission, false)) continue;
                for (int ch = 0; ch < 3; ch++) light[ch] *= transmission[ch];
            }
            place_light(data, f, dir, [&](const Vector2& p) { grid.add(p, light); });
        }
    });
    const StarRecords db = input.records();
    StarFrameStop stopping(stop);
    if (db.in_place) {
        // Tasks of a fixed number of records, whatever the thread count, each
        // the ranges (or the parts of them) from its first to its last.
        struct Task {
            int first, last;  // ranges
            u32 begin, end;   // records: begin of the first range, end of the last
        };
        std::vector<Task> tasks;
        u32 room = 0;
        for (int i = 0; i < range_count; i++)
            for (u32 b = ranges[i].begin; b < ranges[i].end;) {
                if (room == 0) {
                    tasks.push_back({i, i, b, b});
                    room = kRecordsPerTask;
                }
                const u32 e = b + std::min(room, ranges[i].end - b);
                tasks.back().last = i;
                tasks.back().end = e;
                room -= e - b;
                b = e;
            }
        ParallelLoop(threads).run((int)tasks.size(), [&](int t) {
            if (stopping.asked()) return;
            const Task& task = tasks[size_t(t)];
            for (int i = task.first; i <= task.last; i++) {
                const u32 b = i == task.first ? task.begin : ranges[i].begin;
                const u32 e = i == task.last ? task.end : ranges[i].end;
                for (u32 r = b; r < e; r++)
                    gather_star(data, f, db.has_distance, db.in_place + r, grid);
            }
        });
    } else {
        u32 at = ranges[0].begin;
        for (int i = 0; i < range_count && !stopping.asked(); i++) {
            input.skip(ranges[i].begin - at);
            for (u32 r = ranges[i].begin; r < ranges[i].end; r++)
                gather_star(data, f, db.has_distance, input.next(), grid);
            at = ranges[i].end;
        }
    }
    if (stopping.stopped()) XTHROW("render stopped before the frame was finished");
    grid.spread(f.fb, threads);
}
