#include "lib/catalog/zone_order.h"

#include <healpix_base.h>

#include <algorithm>
#include <cmath>

#include "base/xception.h"
#include "lib/common/user_error.h"
#include "libimgops/stars.h"
#include "osapi/interruption.h"

namespace {

// Records between two looks at the stop flag.
constexpr u64 kPollEvery = 1 << 16;

}  // namespace

u32 star_zone_level_for(u64 stars) {
    u32 level = 0;
    while (level < STAR_ZONE_MAX_LEVEL && stars > STARS_PER_ZONE * star_zone_count(level)) ++level;
    return level;
}

bool star_zone_direction(const star& s, double out[3]) {
    return star_unit_direction(s.longitude, s.latitude, out);
}

// HEALPix puts its pole on z; ours is Y. Its (x, y, z) is our (X, Z, Y), a
// fixed orthonormal change of axes in both directions.
struct SkyZones::Tessellation {
    explicit Tessellation(u32 level) : base(int(level), NEST) {}
    T_Healpix_Base<int64> base;
};

SkyZones::SkyZones(u32 level) : level_(level) {
    XASSERT(level <= STAR_ZONE_MAX_LEVEL);
    healpix_ = std::make_unique<Tessellation>(level);
}

SkyZones::~SkyZones() = default;

u64 SkyZones::count() const {
    return star_zone_count(level_);
}

u64 SkyZones::zone_of_direction(const double d[3]) const {
    return u64(healpix_->base.vec2pix(vec3(d[0], d[2], d[1])));
}

u64 SkyZones::zone_of(const star& s) const {
    double d[3];
    return star_zone_direction(s, d) ? zone_of_direction(d) : UNZONED;
}

void SkyZones::centre(u64 zone, double out[3]) const {
    const vec3 c = healpix_->base.pix2vec(int64(zone));
    out[0] = c.x;
    out[1] = c.z;
    out[2] = c.y;
}

ZoneCensus::ZoneCensus(const star* stars, u64 count, const SkyZones& zones)
    : counts_(zones.count(), 0), stars_(count) {
    ZoneOrderCheck order(zones);
    for (u64 i = 0; i < count; ++i) {
        if (i % kPollEvery == 0) OSAPI::stop_if_interrupted();
        const u64 z = order.add(stars[i]);
        if (z == SkyZones::UNZONED)
            ++unzoned_;
        else
            ++counts_[z];
    }
    in_order_ = order.in_order();
    in_zone_order_ = order.in_zone_order();
}

std::vector<u32> ZoneCensus::stable_order(const star* stars, const SkyZones& zones) const {
    // Counting sort: each zone's next free position, then every star in turn
    // takes the next position of its zone.
    // The unzoned stars are one more zone after the last.
    const size_t zone_count = counts_.size();
    std::vector<u32> next(zone_count + 1), end(zone_count + 1);
    u64 position = 0;
    for (size_t z = 0; z <= zone_count; ++z) {
        next[z] = u32(position);
        position += z < zone_count ? counts_[z] : unzoned_;
        end[z] = u32(position);
    }
    std::vector<u32> order(stars_);
    for (u64 i = 0; i < stars_; ++i) {
        if (i % kPollEvery == 0) OSAPI::stop_if_interrupted();
        const u64 z = zones.zone_of(stars[i]);
        const size_t slot = z == SkyZones::UNZONED ? zone_count : size_t(z);
        // Records rewritten since the census could overfill a zone.
        if (next[slot] == end[slot])
            throw UserError("the database changed while it was being ordered; try again");
        order[next[slot]++] = u32(i);
    }
    // Each zone from brightest to faintest.
    u64 begin = 0;
    for (size_t z = 0; z < zone_count; ++z) {
        if (z % 4096 == 0) OSAPI::stop_if_interrupted();
        const u64 end = begin + counts_[z];
        std::stable_sort(order.begin() + begin, order.begin() + end, [&](u32 a, u32 b) {
            return star_zone_brighter_first(stars[a].luminance, stars[b].luminance);
        });
        begin = end;
    }
    return order;
}
