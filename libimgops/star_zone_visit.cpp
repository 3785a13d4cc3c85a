#include "libimgops/star_zone_visit.h"

#include <math.h>

#include "libimgops/star_shading.h"
#include "libimgops/star_streak_shape.h"

namespace {

// The forms of unseen_forms: 0 and 1 hide a star, 2 to 5 put it beyond a side.
const int kHidingForms = 2;

// A zone's stars as the forms see them: unit directions within a cap, and
// weights (1/distance after the parallax crush) from 0 to most_weight.
struct ZoneBound {
    double axis[3];
    double cos_radius, sin_radius;
    double most_weight;
};

// Whether the bound can be formed: a cap narrower than the whole sphere
// around a centre that has a direction, and weights that have a limit.
bool zone_bound(const StarZoneEntry& e, const StarRendererData& data, bool has_distance,
                ZoneBound& b) {
    if (!(e.radius >= 0 && e.radius < M_PI) || !star_zone_axis(e.center, b.axis)) return false;
    b.cos_radius = cos((double)e.radius);
    b.sin_radius = sin((double)e.radius);
    b.most_weight = 0;
    if (data.threed && has_distance) {
        // A star's weight falls as its distance grows: the nearest has the most.
        if (!(e.nearest > 0)) return false;
        b.most_weight = star_weight(e.nearest, data.parallax);
    }
    return true;
}

// The least value form k takes at any star of the zone, less its margin per
// unit of weight. Over the cap, c . d is least where d leans from the axis
// u away from c by the cap's radius r: |c| cos(theta + r), theta being the
// angle between c and u, which is -|c| once theta + r passes pi.
double least_form(const UnseenForms& f, int k, const ZoneBound& b) {
    const double c0 = f.coef[0][k], c1 = f.coef[1][k], c2 = f.coef[2][k];
    const double length = sqrt(c0 * c0 + c1 * c1 + c2 * c2);
    const double along = c0 * b.axis[0] + c1 * b.axis[1] + c2 * b.axis[2];   // |c| cos theta
    const double across = sqrt(fmax(0.0, length * length - along * along));  // |c| sin theta
    const double least_direction =
        along >= -length * b.cos_radius ? along * b.cos_radius - across * b.sin_radius : -length;
    // The weight's term is least at one end of 0 to most_weight.
    const double per_weight = f.coef[3][k] - f.per_weight[k];
    const double least_weight = per_weight < 0 ? per_weight * b.most_weight : 0;
    return least_direction + least_weight;
}

class ZoneCull {
  public:
    ZoneCull(const StarRendererData& data, const StarFrameSetup& f, bool has_distance)
        : data_(data), has_distance_(has_distance) {
        // Under perspective every sample also gets the picture's sides, pushed
        // out by the reach of the brightest spot the ceiling allows; a streak
        // segment between two samples beyond one side lies beyond it too.
        const float r = star_streak_detail::footprint_bound((float)data.lum_max * f.gain);
        sides_ = data.projection == OP_STARS_PERSPECTIVE && r >= 0;
        for (const DblMatrix4& m : f.xforms)
            forms_.push_back(sides_ ? unseen_forms(m, &f.screen, f.spot[0] * (double)r + 2,
                                                   f.spot[1] * (double)r + 2)
                                    : unseen_forms(m));
    }

    bool unseen(const StarZoneEntry& e) const {
        // Every star of the zone fails the luminance cull, and none gives
        // its light to the background.
        if (!data_.faint_light && star_luminance_culled(data_, e.brightest)) return true;
        ZoneBound b;
        if (!zone_bound(e, data_, has_distance_, b)) return false;
        // Per sample: hidden, or beyond side s. A star draws nothing when every
        // sample hides it; under perspective also when every sample that shows
        // it shows it beyond the same side, since only shown samples are joined.
        bool hidden_always = true;
        bool beyond_always[UnseenForms::kForms] = {false, false, true, true, true, true};
        for (const UnseenForms& f : forms_) {
            bool hidden = false;
            for (int k = 0; k < kHidingForms; k++)
                hidden = hidden || least_form(f, k, b) > f.margin[k];
            hidden_always = hidden_always && hidden;
            if (hidden || !sides_) continue;
            for (int k = kHidingForms; k < UnseenForms::kForms; k++)
                beyond_always[k] = beyond_always[k] && least_form(f, k, b) > f.margin[k];
        }
        if (hidden_always) return true;
        if (!sides_) return false;
        for (int k = kHidingForms; k < UnseenForms::kForms; k++)
            if (beyond_always[k]) return true;
        return false;
    }

  private:
    const StarRendererData& data_;
    bool has_distance_;
    bool sides_;
    std::vector<UnseenForms> forms_;
};

// Appends a range, joining it to the last when they meet.
void append(std::vector<StarRecordRange>& ranges, u32 begin, u32 end) {
    if (begin == end) return;
    if (!ranges.empty() && ranges.back().end == begin)
        ranges.back().end = end;
    else
        ranges.push_back({begin, end});
}

// Visits zone z of level l and, where a sample may see them, its children.
void visit(const StarZoneIndex& index, const ZoneCull& cull, u32 l, u64 z,
           std::vector<StarRecordRange>& ranges) {
    const StarZoneEntry& e = index.level(l)[z];
    if (e.record_count == 0 || cull.unseen(e)) return;
    if (l == index.header().finest_level) {
        append(ranges, e.first_record, e.first_record + e.record_count);
        return;
    }
    for (u64 c = 4 * z; c < 4 * z + 4; c++) visit(index, cull, l + 1, c, ranges);
}

}  // namespace

bool visible_zone_ranges(const StarZoneIndex& index, const StarRendererData& data,
                         const StarFrameSetup& f, bool has_distance, u32 record_count,
                         std::vector<StarRecordRange>& ranges) {
    // An unknown projection is an error the full walk raises.
    if (!index.valid() || (unsigned)data.projection > OP_STARS_AZIMUTHAL_EQUIDISTANT) return false;
    const size_t first = ranges.size();
    const ZoneCull cull(data, f, has_distance);
    for (u64 z = 0; z < star_zone_count(0); z++) visit(index, cull, 0, z, ranges);
    // Zones that read as zeros past the end of an index that shrank say nothing.
    if (index.changed()) {
        ranges.resize(first);
        return false;
    }
    append(ranges, index.header().zoned_end, record_count);
    return true;
}
