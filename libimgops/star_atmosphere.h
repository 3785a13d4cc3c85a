#pragma once
// The air between the camera and the stars, for a sky seen from the ground:
// refraction lifts every star towards the zenith, extinction dims it by the
// airmass it is seen through, more in blue than in red, and what lies below
// the horizon is not drawn. The caller works out the constants (from the
// weather and the site) and the local frame; the engine applies them to each
// star. Off by default: an airless sky draws as it always did.
//
// The sky's own glow (airglow, moonlight scattered in the air) is not drawn
// here: it is a smooth background, added beside the stars, not a change to
// each star.
#include <math.h>

struct StarAtmosphere {
    bool on = false;
    // The renderer's world (row vectors, the stars' Y-up frame) to the local
    // scene, +Y the zenith: scene = to_scene · world. And the scene's +Y
    // carried back into the world, for lifting a star without going back.
    double to_scene[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double zenith[3] = {0, 1, 0};
    // Refraction constants in radians: a star at zenith distance z is seen
    // A tan z + B tan³ z nearer the zenith.
    double refraction_a = 0, refraction_b = 0;
    // Extinction in magnitudes per airmass for red, green and blue.
    double extinction[3] = {0, 0, 0};
    // Stars whose apparent altitude, in degrees, is below this are not drawn.
    double horizon = 0;
};

// The refraction constants a render takes: A from 0 to 1e-3 radians (about
// 3.5 times the refraction of a sea-level standard atmosphere), |B| up to
// 1e-6. Within them the lift is finite and below star_lift_bound.
namespace star_air_limits {
constexpr double kMaxRefractionA = 1e-3;
constexpr double kMaxRefractionB = 1e-6;
constexpr double kMaxExtinction = 5.0;  // magnitudes per airmass
}  // namespace star_air_limits

namespace star_air_detail {
// Below this sine of altitude (about 2.9°) the lift stays what it is there:
// the tan z model does not hold nearer the horizon.
constexpr double kLeastSineAltitude = 0.05;
constexpr double kLeastCosAltitude = 1e-6;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegreeExact = 0.017453292519943295;
constexpr double kLn10 = 2.302585092994046;
}  // namespace star_air_detail

// The lift, in radians, of a direction at sine of altitude `up` and horizontal
// length `r`: A tan z + B tan³ z with one Newton step, so that it applies to
// the airless (true) zenith distance, as ERFA's observed-place chain applies
// its refraction constants.
inline double star_refraction_lift(double a, double b, double up, double r) {
    using namespace star_air_detail;
    r = r > kLeastCosAltitude ? r : kLeastCosAltitude;
    const double z = up > kLeastSineAltitude ? up : kLeastSineAltitude;
    const double tz = r / z;
    const double w = b * tz * tz;
    return (a + w) * tz / (1.0 + (a + 3.0 * w) / (z * z));
}

// The most any direction is lifted, in radians, for constants within the
// limits: tan z is at most 1/0.05 there. One percent more covers a local
// frame that is a rotation only to within the fitted aberration (1e-4).
inline double star_lift_bound(const StarAtmosphere& air) {
    using namespace star_air_detail;
    const double s = kLeastSineAltitude;
    const double a = fabs(air.refraction_a), b = fabs(air.refraction_b);
    const double denominator = 1.0 - (3.0 * b) / (s * s * s * s);
    if (!(denominator > 0)) return M_PI;  // the bound holds nothing back
    return 1.01 * (a + b / (s * s)) / s / denominator;
}

// The airmass at an apparent altitude in degrees (Pickering 2002), valid to
// the horizon: 1 at the zenith, about 38.8 at 0°. Altitudes below 0 take
// the horizon's.
inline double star_airmass(double apparent_altitude) {
    const double h = apparent_altitude > 0 ? apparent_altitude : 0;
    return 1.0 / sin((h + 244.0 / (165.0 + 47.0 * pow(h, 1.1))) *
                     star_air_detail::kRadiansPerDegreeExact);
}

// The part of a star's light in channel `extinction` (magnitudes per airmass)
// that crosses `airmass` airmasses: 10^(−0.4 k X).
inline double star_transmission(double extinction, double airmass) {
    return exp(-0.4 * star_air_detail::kLn10 * extinction * airmass);
}

// Lifts a unit direction of the world (v[0..2]) by refraction, in place;
// returns the sine of its apparent altitude. The direction stays a unit vector.
inline double star_refract(const StarAtmosphere& air, double v[3]) {
    using namespace star_air_detail;
    const double(*m)[3] = air.to_scene;
    double s[3];
    for (int i = 0; i < 3; i++) s[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    const double length = sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (!(length > 0)) return 0;
    const double up = s[1] / length;
    const double r_true = sqrt(s[0] * s[0] + s[2] * s[2]) / length;
    const double r = r_true > kLeastCosAltitude ? r_true : kLeastCosAltitude;
    const double z = up > kLeastSineAltitude ? up : kLeastSineAltitude;
    const double del = star_refraction_lift(air.refraction_a, air.refraction_b, up, r_true);
    // The scene direction becomes f · s + g · zenith: its horizontal part
    // shrinks by f, its height grows to cos(del) up + del r.
    const double cosdel = 1.0 - del * del / 2.0;
    const double f = cosdel - del * z / r;
    const double height = cosdel * up + del * r;
    const double g = (height - f * up) * length;
    double out[3], norm = 0;
    for (int i = 0; i < 3; i++) {
        out[i] = f * v[i] + g * air.zenith[i];
        norm += out[i] * out[i];
    }
    norm = sqrt(norm);
    for (int i = 0; i < 3; i++) v[i] = out[i] / norm;
    return height / sqrt(f * f * r_true * r_true + height * height);
}

// Carries a star through the air: lifts its unit direction v and writes the
// part of its light that reaches the camera per channel; false, and the
// light left alone, when the star is below the horizon.
inline bool star_through_air(const StarAtmosphere& air, double v[3], float transmission[3]) {
    using namespace star_air_detail;
    const double up = star_refract(air, v);
    const double altitude = asin(up < 1 ? (up > -1 ? up : -1) : 1) * kDegreesPerRadian;
    if (!(altitude >= air.horizon)) return false;
    const double airmass = star_airmass(altitude);
    for (int ch = 0; ch < 3; ch++)
        transmission[ch] = (float)star_transmission(air.extinction[ch], airmass);
    return true;
}

// Sets the air's local frame from the host's scene-to-world transform (for
// column vectors, stored column by column, as the node's transform knob holds
// it: the local scene, +Y the zenith, carried into the catalogue's world).
// The renderer's world is the host's with Z negated (host_camera.h). False,
// and the frame left alone, when the transform's 3×3 part has no inverse.
bool star_atmosphere_frame(const float scene_to_world[16], StarAtmosphere& air);

// The default air of a node: a standard atmosphere at sea level (1013.25 hPa,
// 15 °C, humidity 0.5, seen at 550 nm) and an extinction of 0.2 magnitudes
// per airmass in V split between its Rayleigh and aerosol parts; the command
// line works these out for each site and weather.
namespace star_air_defaults {
constexpr double kRefractionA = 2.771954e-4;
constexpr double kRefractionB = -3.171695e-7;
constexpr double kExtinction[3] = {0.15209, 0.2, 0.32482};
constexpr double kHorizon = 0;
}  // namespace star_air_defaults
