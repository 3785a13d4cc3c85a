/*
 * Places a catalogue star as a unit direction in the scene the map is seen from. The catalogue
 * frame keeps its ICRS place, the galactic frame first converts to galactic longitude and
 * latitude, and the observed frame places each star through ObservedSky. The map then stores that
 * direction unchanged for a +Y-up map, or with its axes swapped for a +Z-up map.
 */
#include "lib/envmap/envmap_sky.h"

#include <erfa.h>

EnvmapSky::EnvmapSky(EnvmapFrame frame, const std::optional<EnvmapSite>& site, EnvmapUp up)
    : frame_(frame), up_(up) {
    // Without a site the observed frame leaves observed_ null, so scene_direction falls through to
    // the plain ICRS direction.
    if (frame == EnvmapFrame::kObserved && site) {
        observed_ = std::make_unique<ObservedSky>(site->site, site->time, site->dut1);
        north_ = site->north;
    }
}

Vec3 EnvmapSky::scene_direction(double ra_deg, double dec_deg) const {
    switch (frame_) {
        case EnvmapFrame::kIcrs:
            break;
        case EnvmapFrame::kGalactic: {
            double l, b;
            // ERFA works in radians, so l and b come back to degrees for the same builder the
            // catalogue frame uses.
            eraIcrs2g(ra_deg * ERFA_DD2R, dec_deg * ERFA_DD2R, &l, &b);
            return world_from_icrs(l * ERFA_DR2D, b * ERFA_DR2D);
        }
        case EnvmapFrame::kObserved:
            if (observed_) {
                double az, alt;
                observed_->observed_from_icrs(ra_deg, dec_deg, az, alt);
                return scene_from_observed(az, alt, north_);
            }
            break;
    }
    return world_from_icrs(ra_deg, dec_deg);
}

Vec3 EnvmapSky::map_from_scene(const Vec3& d) const {
    if (up_ == EnvmapUp::kY) return d;
    // Blender's world (d.x, −d.z, d.y), stored as OpenEXR's (y, z, x) of it.
    return {-d.z, d.y, d.x};
}

// This inverts map_from_scene: scene (1, 0, 0) is stored as (0, 0, 1), which maps back to (1, 0,
// 0).
Vec3 EnvmapSky::scene_from_map(const Vec3& m) const {
    if (up_ == EnvmapUp::kY) return m;
    return {m.z, m.y, -m.x};
}
