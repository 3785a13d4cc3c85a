#pragma once
// Where a catalogue star (ICRS right ascension and declination, J2000) lies
// in a map: its direction in the map's sky frame, and that direction in the
// axes OpenEXR's environment maps are defined in (+Y up; lat-long longitude
// 0 along +Z, π/2 along +X).
//
// The scene a +Y-up map is seen from is the node's compositor world for the
// catalogue and galactic frames, (cos b cos l, sin b, −cos b sin l), +Y the
// pole, and the local scene of `nocteva render --site` for the observed
// frame: +Y the zenith, −Z north (or the azimuth `north`), +X east. Each star
// gets its own observed place from ERFA (refraction off): no single
// transform holds across a whole sky.
//
// A +Z-up map is for Blender's world, whose axes are the scene's (x, −z, y);
// Blender reads its equirectangular world (u = 0.5 − atan2(y, x) / 2π, top
// row +Z) as OpenEXR's lat-long map of the direction (y, z, x), so that is
// what such a map stores: OpenEXR direction (x, y, z) is Blender's (z, x, y).
#include <memory>

#include "lib/envmap/envmap_options.h"
#include "lib/sky/observed_sky.h"
#include "lib/sky/sky_frames.h"

class EnvmapSky {
  public:
    // Throws UserError for an instant ERFA cannot place.
    EnvmapSky(EnvmapFrame frame, const std::optional<EnvmapSite>& site, EnvmapUp up);

    // The star's unit direction in the scene the map is seen from.
    Vec3 scene_direction(double ra_deg, double dec_deg) const;
    // The same direction in OpenEXR's map axes.
    Vec3 map_direction(double ra_deg, double dec_deg) const {
        return map_from_scene(scene_direction(ra_deg, dec_deg));
    }
    Vec3 map_from_scene(const Vec3& scene) const;
    Vec3 scene_from_map(const Vec3& map) const;

  private:
    EnvmapFrame frame_;
    EnvmapUp up_;
    double north_ = 0;
    std::unique_ptr<ObservedSky> observed_;
};
