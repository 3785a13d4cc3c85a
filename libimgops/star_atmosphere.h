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
#include <stdint.h>
#include <string.h>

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
    // Twinkling: the relative rms of a star's light at the zenith over the
    // exposure, growing as airmass^1.75 (Young 1967) up to 1, where
    // scintillation saturates; 0 for none. Each star's flicker is drawn from
    // its place and the seed, which the caller makes from the instant and
    // the settings: the same star at the same instant twinkles the same.
    double twinkle = 0;
    uint64_t twinkle_seed = 0;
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

namespace star_air_detail {
// A well-mixed 64-bit hash step (splitmix64's finaliser).
inline uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
inline uint64_t bits_of(double x) {
    uint64_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}
// Normal deviates are held within this many standard deviations, so that
// a twinkling star's light has a bound the culls can rely on.
constexpr double kMostDeviations = 6.0;
// Scintillation saturates: the relative rms grows no further.
constexpr double kMostTwinkle = 1.0;
}  // namespace star_air_detail

// A twinkle seed from an instant (a frame number) and the twinkle itself:
// another instant, or another setting, draws other flickers.
inline uint64_t star_twinkle_seed(double instant, double twinkle) {
    using namespace star_air_detail;
    return mix(bits_of(instant)) ^ mix(mix(bits_of(twinkle)));
}

// The relative rms flicker at an airmass: twinkle × X^1.75, at most 1.
inline double star_twinkle_rms(double twinkle, double airmass) {
    const double rms = twinkle * pow(airmass, 1.75);
    return rms < star_air_detail::kMostTwinkle ? rms : star_air_detail::kMostTwinkle;
}

// The factor a twinkle of relative rms `rms` gives the star at (longitude,
// latitude) under `seed`: log-normal, of mean 1 and relative rms `rms`, from
// a normal deviate drawn by the Box-Muller transform from a hash.
inline double star_twinkle_factor(double rms, uint64_t seed, double longitude, double latitude) {
    using namespace star_air_detail;
    if (!(rms > 0)) return 1.0;
    const uint64_t h1 = mix(seed ^ mix(bits_of(longitude) ^ mix(bits_of(latitude))));
    const uint64_t h2 = mix(h1);
    const double u1 = ((h1 >> 11) + 1) * (1.0 / 9007199254740992.0);  // (0, 1]
    const double u2 = (h2 >> 11) * (1.0 / 9007199254740992.0);        // [0, 1)
    double g = sqrt(-2.0 * log(u1)) * cos(6.283185307179586 * u2);
    g = g < kMostDeviations ? (g > -kMostDeviations ? g : -kMostDeviations) : kMostDeviations;
    const double s2 = log(1.0 + rms * rms);  // the log's variance
    return exp(sqrt(s2) * g - 0.5 * s2);
}

// The most a star's light is multiplied by the air: 1 without twinkling.
inline double star_air_most_gain(const StarAtmosphere& air) {
    using namespace star_air_detail;
    if (!air.on || !(air.twinkle > 0)) return 1.0;
    const double rms = star_twinkle_rms(air.twinkle, star_airmass(0));
    const double s2 = log(1.0 + rms * rms);
    return exp(sqrt(s2) * kMostDeviations - 0.5 * s2);
}

// Carries a star at (longitude, latitude) through the air: lifts its unit
// direction v and writes the part of its light that reaches the camera per
// channel, its twinkle included unless `twinkles` is false; false, and the
// light left alone, when the star is below the horizon.
inline bool star_through_air(const StarAtmosphere& air, double longitude, double latitude,
                             double v[3], float transmission[3], bool twinkles = true) {
    using namespace star_air_detail;
    const double up = star_refract(air, v);
    const double altitude = asin(up < 1 ? (up > -1 ? up : -1) : 1) * kDegreesPerRadian;
    if (!(altitude >= air.horizon)) return false;
    const double airmass = star_airmass(altitude);
    const double twinkle = twinkles && air.twinkle > 0
                               ? star_twinkle_factor(star_twinkle_rms(air.twinkle, airmass),
                                                     air.twinkle_seed, longitude, latitude)
                               : 1.0;
    for (int ch = 0; ch < 3; ch++)
        transmission[ch] = (float)(star_transmission(air.extinction[ch], airmass) * twinkle);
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
