// The air knobs of the ZozovodAV node: refraction, extinction and the
// horizon over the local scene that the transform knob carries into the
// catalogue's world.
#include <cmath>

#include "NK/ZozovodAV.h"

bool ZozovodAV::fill_atmosphere() {
    render_data.atmosphere = StarAtmosphere();
    if (!atmosphere) return true;
    bool ok = true;
    auto within = [&](const char* knob, double value, double lo, double hi, const char* what) {
        if (std::isfinite(value) && value >= lo && value <= hi) return;
        error("Knob %s = %g is out of range: %s from %g to %g", knob, value, what, lo, hi);
        ok = false;
    };
    using namespace star_air_limits;
    within("refraction_a", refraction_a, 0, kMaxRefractionA, "radians");
    within("refraction_b", refraction_b, -kMaxRefractionB, kMaxRefractionB, "radians");
    for (int c = 0; c < 3; ++c)
        within("extinction", extinction[c], 0, kMaxExtinction, "magnitudes per airmass");
    within("horizon", horizon, -90, 90, "degrees");
    within("twinkle", twinkle, 0, 1, "the relative rms flicker at the zenith");
    StarAtmosphere& air = render_data.atmosphere;
    if (!star_atmosphere_frame(transform.array(), air)) {
        error("Knob transform has no zenith for the atmosphere: its 3x3 part cannot be inverted");
        ok = false;
    }
    if (!ok) return false;
    air.on = true;
    air.refraction_a = refraction_a;
    air.refraction_b = refraction_b;
    for (int c = 0; c < 3; ++c) air.extinction[c] = extinction[c];
    air.horizon = horizon;
    // Each frame its own flicker, the same whenever that frame renders.
    air.twinkle = twinkle;
    air.twinkle_seed = star_twinkle_seed(outputContext().frame(), twinkle);
    return true;
}
