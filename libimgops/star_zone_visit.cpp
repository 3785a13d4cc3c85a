#include "libimgops/star_zone_visit.h"

#include <math.h>

#include <algorithm>
#include <atomic>

#include "libimgops/star_faint_light.h"
#include "libimgops/star_parallel.h"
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
    // Refraction may lift a star out of its zone's cap by up to its bound.
    const double radius =
        (double)e.radius + (data.atmosphere.on ? star_lift_bound(data.atmosphere) : 0.0);
    if (!(radius >= 0 && radius < M_PI) || !star_zone_axis(e.center, b.axis)) return false;
    b.cos_radius = cos(radius);
    b.sin_radius = sin(radius);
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
        const float r = star_streak_detail::footprint_bound(
            (float)data.lum_max * f.gain * (float)star_air_most_gain(data.atmosphere));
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

// Whether the zones' light stands for the light of the stars not read: each
// star's light is then its luminance times its decoded colour.
bool light_from_zones(const StarRendererData& data) {
    return data.inv_bias == 1.0 && data.lum_max >= data.lum_threshold;
}

// What a walk of some zones finds: the records to read and the light of the
// stars not read.
struct ZoneFinds {
    std::vector<StarRecordRange> ranges;
    std::vector<ZoneFaintLight> faint;
};

// Zones of this level and coarser are walked in turn; below it, each seen
// zone's subtree is a task of its own, on the frame's threads.
const u32 kTaskLevel = 3;

class ZoneWalk {
  public:
    ZoneWalk(const StarZoneIndex& index, const StarRendererData& data, const StarFrameSetup& f,
             const StarRecords& db)
        : index_(index),
          data_(data),
          f_(f),
          cull_(data, f, db.has_distance),
          finest_(index.header().finest_level) {
        const bool lit = index.lit() && db.in_place;
        if (lit && (!data.faint_light || light_from_zones(data))) records_ = db.in_place;
        light_ = data.faint_light && records_;
        depth_ = data.threed && db.has_distance;
        // A zone laid down whole must look no wider than a cell.
        cell_ = faint_light_cell(f.fb);
    }

    // Visits zone z of level l and, where a sample may see them, its
    // children, down to task_level: a zone there that needs a closer look is
    // added to tasks instead.
    void visit(u32 l, u64 z, ZoneFinds& out, u32 task_level = ~0u,
               std::vector<u64>* tasks = nullptr) const {
        if (failed()) return;
        const StarZoneEntry& e = index_.level(l)[z];
        if (e.record_count == 0 || cull_.unseen(e)) return;
        // The zone's light, laid down at its centre, stands for its stars only
        // where they all lie at the centre's place and the zone looks no wider
        // than a cell of the background; a wider zone's faint stars give their
        // light one by one, where each lies.
        const bool placed = light_ && at_infinity(e) && looks_small(e);
        // Every star under the threshold: none is read.
        if (placed && star_luminance_culled(data_, e.brightest)) {
            add_faint(e, index_.light(l)[z], StarLightSum(), out);
            return;
        }
        if (l == task_level && l < finest_) {
            tasks->push_back(z);
            return;
        }
        if (l < finest_) return visit_children(l, z, out, task_level, tasks);
        const u32 first = e.first_record, end = first + e.record_count;
        if (!records_ || (light_ && !placed)) return append(out.ranges, first, end);
        // The zone's stars run from brightest to faintest: those the cull
        // keeps come first.
        const star* drawn_end = std::partition_point(
            records_ + first, records_ + end,
            [&](const star& s) { return !star_luminance_culled(data_, s.luminance); });
        const u32 drawn = u32(drawn_end - records_);
        append(out.ranges, first, drawn);
        if (!light_ || drawn == end) return;
        StarLightSum read;
        for (u32 r = first; r < drawn; r++) read.add(records_[r]);
        add_faint(e, index_.light(l)[z], read, out);
    }

    // Visits the four children of zone z of level l, once they are known
    // readable and to hold exactly its records.
    void visit_children(u32 l, u64 z, ZoneFinds& out, u32 task_level = ~0u,
                        std::vector<u64>* tasks = nullptr) const {
        if (!children_sound(l, z)) return;
        for (u64 c = 4 * z; c < 4 * z + 4; c++) visit(l + 1, c, out, task_level, tasks);
    }

    // Whether the 12 base zones are readable and hold, one after another, the
    // zone-ordered records.
    bool roots_sound() const {
        if (!index_.zone_readable(0, 0)) return fail();
        u64 next = 1;
        for (u64 z = 0; z < star_zone_count(0); z++) {
            const StarZoneEntry& e = index_.level(0)[z];
            if (e.first_record != next) return fail("zone records do not follow each other");
            next += e.record_count;
        }
        if (next != index_.header().zoned_end)
            return fail("zones do not end where the zone-ordered records do");
        return true;
    }

    bool failed() const { return failed_.load(std::memory_order_relaxed); }

  private:
    // Whether zone z's children are readable (their part checked) and hold,
    // one after another, exactly its records: what keeps every range read
    // within the zone-ordered records, whatever an index holds.
    bool children_sound(u32 l, u64 z) const {
        if (!index_.zone_readable(l + 1, 4 * z)) return fail();
        const StarZoneEntry& e = index_.level(l)[z];
        const StarZoneEntry* c = index_.level(l + 1) + 4 * z;
        u64 next = e.first_record;
        for (int i = 0; i < 4; i++) {
            if (c[i].first_record != next)
                return fail("a zone does not hold its children's records");
            next += c[i].record_count;
        }
        if (next != u64(e.first_record) + e.record_count)
            return fail("a zone does not hold its children's records");
        return true;
    }

    // Gives up the walk; with a reason, the index is corrupt.
    bool fail(const char* why = nullptr) const {
        if (why) index_.found_corrupt(why);
        failed_.store(true, std::memory_order_relaxed);
        return false;
    }

    // Whether every star of the zone is drawn infinitely far, as its centre
    // is placed: 3D stars whose weight (1/distance after the parallax crush)
    // is 0 all, which the nearest star's tells.
    bool at_infinity(const StarZoneEntry& e) const {
        return !depth_ || (e.nearest > 0 && star_weight(e.nearest, data_.parallax) == 0);
    }

    // Whether the zone's cone, seen through the first sample, is no wider
    // than a cell: its centre and a direction at its radius from it both in
    // view and at most half a cell apart.
    bool looks_small(const StarZoneEntry& e) const {
        double axis[3];
        if (!star_zone_axis(e.center, axis) || !(e.radius >= 0 && e.radius < 1)) return false;
        // A unit vector across the axis: the axis crossed with the coordinate
        // axis it leans on least.
        int least = 0;
        for (int i = 1; i < 3; i++)
            if (fabs(axis[i]) < fabs(axis[least])) least = i;
        double across[3] = {0, 0, 0};
        const double unit[3] = {least == 0 ? 1.0 : 0, least == 1 ? 1.0 : 0, least == 2 ? 1.0 : 0};
        across[0] = axis[1] * unit[2] - axis[2] * unit[1];
        across[1] = axis[2] * unit[0] - axis[0] * unit[2];
        across[2] = axis[0] * unit[1] - axis[1] * unit[0];
        const double norm =
            sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
        const double c = cos((double)e.radius), s = sin((double)e.radius) / norm;
        StarDirection centre = {{axis[0], axis[1], axis[2], 0}};
        StarDirection edge = {{axis[0] * c + across[0] * s, axis[1] * c + across[1] * s,
                               axis[2] * c + across[2] * s, 0}};
        Vector2 p0, p1;
        if (!project_star(centre, f_.xforms[0], data_.projection, f_.screen, p0, false) ||
            !project_star(edge, f_.xforms[0], data_.projection, f_.screen, p1, false))
            return false;
        const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
        return dx * dx + dy * dy <= 0.25 * cell_ * cell_;
    }

    // The zone's light less that of the stars read from it.
    static void add_faint(const StarZoneEntry& e, const StarZoneLight& zone,
                          const StarLightSum& read, ZoneFinds& out) {
        ZoneFaintLight light;
        if (!star_zone_axis(e.center, light.direction)) return;
        light.light.luminance = fmax(0.0, (double)zone.luminance - read.luminance);
        for (int ch = 0; ch < 3; ch++)
            light.light.colored[ch] = fmax(0.0, (double)zone.colored[ch] - read.colored[ch]);
        if (light.light.luminance > 0) out.faint.push_back(light);
    }

    const StarZoneIndex& index_;
    const StarRendererData& data_;
    const StarFrameSetup& f_;
    const ZoneCull cull_;
    const u32 finest_;
    mutable std::atomic<bool> failed_{false};  // a zone could not be read
    const star* records_ = nullptr;            // set when zones are read only up to the threshold
    bool light_ = false;                       // the faint stars' light comes from the zones'
    bool depth_ = false;                       // stars are placed at their distances
    int cell_ = 0;
};

}  // namespace

bool visible_zone_ranges(const StarZoneIndex& index, const StarRendererData& data,
                         const StarFrameSetup& f, const StarRecords& db,
                         std::vector<StarRecordRange>& ranges, std::vector<ZoneFaintLight>& faint,
                         int threads) {
    // An unknown projection is an error the full walk raises.
    if (!index.valid() || (unsigned)data.projection > OP_STARS_AZIMUTHAL_EQUIDISTANT) return false;
    const ZoneWalk walk(index, data, f, db);
    // The coarse levels in turn, then the zones they leave to look at closer
    // side by side, each into finds of its own, joined in zone order: the
    // ranges then come in record order, whatever the number of threads.
    ZoneFinds coarse;
    std::vector<u64> tasks;
    if (!walk.roots_sound()) return false;
    for (u64 z = 0; z < star_zone_count(0); z++) walk.visit(0, z, coarse, kTaskLevel, &tasks);
    std::vector<ZoneFinds> finds(tasks.size());
    ParallelLoop(threads).run((int)tasks.size(), [&](int t) {
        walk.visit_children(kTaskLevel, tasks[size_t(t)], finds[size_t(t)]);
    });
    // A part that could not be read gives nothing to draw from: every record
    // is read instead. Zones that read as zeros past the end of an index that
    // shrank say nothing either.
    if (walk.failed() || index.changed()) return false;
    size_t light_count = faint.size() + coarse.faint.size();
    for (const ZoneFinds& found : finds) light_count += found.faint.size();
    faint.reserve(light_count);
    // Only a finest level no deeper than the tasks' gives coarse ranges, and
    // then there are no tasks.
    auto take = [&](const ZoneFinds& found) {
        for (const StarRecordRange& r : found.ranges) append(ranges, r.begin, r.end);
        faint.insert(faint.end(), found.faint.begin(), found.faint.end());
    };
    take(coarse);
    for (const ZoneFinds& found : finds) take(found);
    append(ranges, index.header().zoned_end, db.count);
    return true;
}
