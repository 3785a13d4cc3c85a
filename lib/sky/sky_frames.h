#pragma once
// Directions in the frames the render command joins, as unit 3-vectors:
//
// - the catalogue's world, the compositor's 3D space in which the node places
//   a star of right ascension α and declination δ (ICRS, J2000):
//   (cos δ cos α, sin δ, −cos δ sin α), +Y the celestial pole; the star
//   renderer's own frame is this one with Z negated;
// - the local scene of a site: +Y the zenith, −Z the azimuth `north` (0: true
//   north) and +X 90° east of it, so that a point at azimuth A and altitude h
//   lies along (cos h sin a, sin h, −cos h cos a) with a = A − north.
#include "base/vec3.h"

Vec3 world_from_icrs(double ra_deg, double dec_deg);
void icrs_from_world(const Vec3& w, double& ra_deg, double& dec_deg);

Vec3 scene_from_observed(double az_deg, double alt_deg, double north_deg);
void observed_from_scene(const Vec3& s, double north_deg, double& az_deg, double& alt_deg);

// The camera rotation (degrees about X, Y and Z, in the compositor's ZXY
// order) that aims an upright camera, looking down its −Z axis, at azimuth
// `az` and altitude `alt` of the local scene, with a roll about the view axis.
void aim_at_observed(double az_deg, double alt_deg, double roll_deg, double north_deg,
                     double rotate[3]);

// The angle between two directions in arcseconds, accurate for tiny angles.
double arcsec_between(const Vec3& a, const Vec3& b);
