#include "libimgops/sky_map_stars.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "libimgops/star_frame_setup.h"

namespace {

// Records, stars or pieces of a sort between two looks at the caller's stop:
// a few milliseconds of work.
constexpr size_t kStopStride = size_t(1) << 16;

// By `a`, then `b`, then the light and the direction: a total order, so that
// every way of sorting gives the same sequence, whatever the threads.
bool by_a(const SkyMapStar& x, const SkyMapStar& y) {
    return std::tie(x.a, x.b, x.rgb[0], x.rgb[1], x.rgb[2], x.dir[0], x.dir[1], x.dir[2]) <
           std::tie(y.a, y.b, y.rgb[0], y.rgb[1], y.rgb[2], y.dir[0], y.dir[1], y.dir[2]);
}

// Sorts first..last by by_a in halves split at their median, the halves side
// by side, asking stop before each split; false once it said yes (the order
// is then unfinished). A split is linear in its stars, so stop is asked every
// fraction of a second even for tens of millions.
bool sort_minding_stop(SkyMapStar* first, SkyMapStar* last, StarFrameStop& stop) {
    const size_t n = size_t(last - first);
    if (n <= kStopStride) {
        std::sort(first, last, by_a);
        return true;
    }
    if (stop.asked()) return false;
    SkyMapStar* middle = first + n / 2;
    std::nth_element(first, middle, last, by_a);
    tbb::parallel_invoke([&] { sort_minding_stop(first, middle, stop); },
                         [&] { sort_minding_stop(middle, last, stop); });
    return !stop.stopped();
}

}  // namespace

bool sky_map_star_light(const StarLook& o, const star& s, float rgb[3]) {
    if (star_luminance_culled(o.lum_threshold, s.luminance)) return false;
    return sky_map_star_shade(o, s, rgb);
}

bool sky_map_star_shade(const StarLook& look, const star& s, float rgb[3]) {
    // As a plate's spot, with the brightness for the gain: the shaped
    // luminance in single precision, times the brightness, then the colour.
    const float light = star_shaped_luminance(s.luminance, star_inv_bias(look.bias), look.lum_max) *
                        float(look.brightness);
    const float t = float(look.tint_strength), k = float(look.saturation);
    bool any = false;
    for (int ch = 0; ch < 3; ++ch) {
        const float c = star_look_channel(star_color_byte_to_linear(s.color[ch]), t,
                                          float(look.tint_color[ch]), k);
        rgb[ch] = light * c;
        if (!std::isfinite(rgb[ch])) return false;
        if (rgb[ch] != 0) any = true;
    }
    return any;
}

double cube_reach(double reach) {
    if (reach >= 0.4) return std::numeric_limits<double>::infinity();
    return 3.5 * std::tan(reach);
}

SkyMapStars gather_sky_map_stars(const star* records, uint32_t count, const StarLook& look,
                                 const SkyMapDirection& direction, const SkyMapGeometry& geometry,
                                 double reach, const StarStopCheck& stop_check,
                                 const std::vector<StarRecordRange>* ranges) {
    const std::vector<StarRecordRange> whole = {{1, count > 0 ? count : 1}};
    if (!ranges) ranges = &whole;
    const bool latlong = geometry.layout == SkyMapLayout::kLatLong;
    StarFrameStop stop(stop_check);
    // What a stopped gathering gives: the groups, empty.
    const auto stopped = [latlong] {
        SkyMapStars none;
        none.groups.resize(latlong ? 1 : 6);
        return none;
    };
    SkyMapStars out;

    // Light first: most records of a deep database fall to the threshold.
    std::vector<SkyMapStar> all;
    std::vector<uint32_t> lit;
    size_t looked = 0;
    for (const StarRecordRange& range : *ranges)
        for (uint32_t i = range.begin; i < range.end; ++i, ++looked) {
            if (looked % kStopStride == 0 && stop.asked()) return stopped();
            SkyMapStar e{};
            const star& s = records[i];
            if (!sky_map_star_light(look, s, e.rgb)) {
                if (!star_luminance_culled(look.lum_threshold, s.luminance) &&
                    !std::isfinite(s.luminance))
                    ++out.not_finite;
                continue;
            }
            all.push_back(e);
            lit.push_back(i);
        }

    // Then each one's own place in the map's sky (an observed place each);
    // a direction that is not finite is marked with a NaN `a`.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, all.size(), 1024),
                      [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t k = r.begin(); k != r.end(); ++k) {
                              if ((k - r.begin()) % 1024 == 0 && stop.asked()) return;
                              const star& s = records[lit[k]];
                              SkyMapStar& e = all[k];
                              e.a = std::numeric_limits<float>::quiet_NaN();
                              if (!std::isfinite(s.longitude) || !std::isfinite(s.latitude))
                                  continue;
                              const Vec3 d = direction(s.longitude, s.latitude);
                              if (!std::isfinite(d.x + d.y + d.z)) continue;
                              e.dir[0] = float(d.x), e.dir[1] = float(d.y), e.dir[2] = float(d.z);
                              e.a = float(std::atan2(std::hypot(d.x, d.z), d.y));
                              e.b = float(std::atan2(d.x, d.z));
                          }
                      });
    std::vector<uint32_t>().swap(lit);
    if (stop.stopped()) return stopped();
    const auto unplaced = [](const SkyMapStar& e) { return std::isnan(e.a); };
    const size_t unplaced_count = size_t(std::count_if(all.begin(), all.end(), unplaced));
    out.not_finite += unplaced_count;
    all.erase(std::remove_if(all.begin(), all.end(), unplaced), all.end());
    out.drawn = all.size();

    if (latlong) {
        out.groups.resize(1);
        if (!sort_minding_stop(all.data(), all.data() + all.size(), stop)) return stopped();
        out.groups[0].stars.swap(all);
        return out;
    }

    const double margin = cube_reach(reach);
    out.groups.resize(6);
    for (size_t k = 0; k < all.size(); ++k) {
        if (k % kStopStride == 0 && stop.asked()) return stopped();
        const SkyMapStar& star = all[k];
        const Vec3 d = {star.dir[0], star.dir[1], star.dir[2]};
        for (int face = 0; face < 6; ++face) {
            const double depth = cube_face_depth(d, face);
            if (!(depth > 0)) {
                // Behind the face's plane: only the widest spots reach it.
                if (std::isinf(margin)) {
                    SkyMapStar s = star;
                    s.a = s.b = 0;
                    out.groups[size_t(face)].stars.push_back(s);
                }
                continue;
            }
            double pp, qq;
            cube_face_coords(d, face, pp, qq);
            if (std::fabs(pp) > 1 + margin || std::fabs(qq) > 1 + margin) continue;
            SkyMapStar s = star;
            // Rows of the ±X faces run along q (p constant); the others' along p.
            const bool x_face = face <= CUBE_NEG_X;
            s.a = float(x_face ? pp : qq);
            s.b = float(x_face ? qq : pp);
            out.groups[size_t(face)].stars.push_back(s);
        }
    }
    std::vector<SkyMapStar>().swap(all);
    for (SkyMapStarGroup& g : out.groups)
        if (!sort_minding_stop(g.stars.data(), g.stars.data() + g.stars.size(), stop))
            return stopped();
    return out;
}
