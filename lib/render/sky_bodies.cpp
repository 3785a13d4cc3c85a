/*
 * Turns the --bodies text into a choice and hands the chosen Moon and planets to the node as
 * star-like records. body_light converts a V magnitude and a B − V into the record's luminance and
 * colour bytes. bodies_knob_text computes every solar-system place once for the instant, looks up
 * the Sun's place to get each body's magnitude and colour, and writes one text line per drawn
 * body.
 */
#include "lib/render/sky_bodies.h"

#include <cmath>
#include <cstdio>

#include "lib/catalog/photometry.h"
#include "lib/catalog/star_color.h"
#include "lib/common/user_error.h"
#include "lib/sky/body_brightness.h"
#include "lib/sky/solar_system.h"

// Matching is exact and case-sensitive, so "All" or "moon,planets" is rejected.
SkyBodies parse_sky_bodies(const std::string& text, const char* flag) {
    if (text == "none") return SkyBodies::none;
    if (text == "moon") return SkyBodies::moon;
    if (text == "planets") return SkyBodies::planets;
    if (text == "all") return SkyBodies::all;
    throw UserError(std::string("bad ") + flag + " '" + text +
                    "': expected none, moon, planets or all");
}

BodyLight body_light(double magnitude, double b_v) {
    const StarRgb c = color_from_temperature(temperature_from_bv(b_v));
    BodyLight l;
    // 10^(−0.4 m) is the flux relative to magnitude 0: m = 0 gives 1 and m = −2.5 gives 10, before
    // record_luminance applies the colour.
    l.luminance = float(record_luminance(std::pow(10.0, -0.4 * magnitude), c));
    l.rgb[0] = c.r, l.rgb[1] = c.g, l.rgb[2] = c.b;
    return l;
}

std::string bodies_knob_text(const ObservedSky& sky, const UtcInstant& utc, double dut1,
                             SkyBodies which) {
    // Returns before any position is computed.
    if (which == SkyBodies::none) return "";
    const std::array<BodyPlace, BODY_COUNT> places = solar_system_places(utc, dut1, &sky);
    const BodyPlace& sun = places[size_t(Body::sun)];
    std::string text;
    for (const BodyPlace& p : places) {
        if (p.body == Body::sun) continue;
        const bool moon = p.body == Body::moon;
        // moon keeps only the Moon, planets keeps every body but the Moon, and all keeps both.
        if ((moon && which == SkyBodies::planets) || (!moon && which == SkyBodies::moon)) continue;
        const BodyLook look = body_look(p, sun, utc);
        const BodyLight light = body_light(look.magnitude, look.b_v);
        // The catalogue direction the render's map carries to the observed place.
        double ra, dec;
        // The observed azimuth and altitude are carried back to ICRS so that the render's own map
        // returns the body to that place.
        sky.icrs_from_observed(p.az, p.alt, ra, dec);
        char line[160];
        // %.17g lets the doubles read back exactly and %.9g does the same for the float; even with
        // exponents the line stays well under 160 characters.
        std::snprintf(line, sizeof line, "%.17g %.17g %.9g %d %d %d\n", ra, dec,
                      double(light.luminance), light.rgb[0], light.rgb[1], light.rgb[2]);
        text += line;
    }
    return text;
}
