/*
 * Turns command-line words into the map's typed choices, and refuses with a UserError naming the
 * flag any set of options that cannot make a map. Each parser maps a fixed word to one enum value
 * and throws for anything else, and envmap_frame_name goes back the other way. envmap_star_look
 * copies the look knobs into the engine's StarLook. check_envmap_options reuses that copy to bound
 * the knobs, so they are checked in the form the engine receives, and it throws at the first bad
 * value in the order its checks run.
 */
#include "lib/envmap/envmap_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "lib/common/number_text.h"
#include "lib/common/render_threads.h"
#include "lib/common/same_file.h"
#include "lib/common/user_error.h"
#include "libimgops/stars.h"

namespace {

// "bad FLAG VALUE: why" when there is a value to show, "bad FLAG: why" without.
[[noreturn]] void bad(const char* flag, const std::string& why, const std::string& value = "") {
    // A value, when given, goes before the colon after a space, as in "bad --size 7: why". With an
    // empty value the message reads "bad --frame: why".
    throw UserError(std::string("bad ") + flag + (value.empty() ? "" : " " + value) + ": " + why);
}

// A look knob's flag: "tint_color" is --tint-color.
std::string flag_of(const char* knob) {
    // Every underscore becomes a hyphen, so "lum_threshold" gives "--lum-threshold".
    std::string flag = std::string("--") + knob;
    std::replace(flag.begin(), flag.end(), '_', '-');
    return flag;
}

// A value as the node's messages show it ("%g").
std::string g_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Matching is exact and case-sensitive, so "LatLong" or " cube" are refused. bad never returns, so
// nothing follows it.
SkyMapLayout parse_envmap_layout(const std::string& text, const char* flag) {
    if (text == "latlong") return SkyMapLayout::kLatLong;
    if (text == "cube") return SkyMapLayout::kCube;
    bad(flag, "expected latlong or cube", "'" + text + "'");
}

EnvmapFrame parse_envmap_frame(const std::string& text, const char* flag) {
    if (text == "icrs") return EnvmapFrame::kIcrs;
    if (text == "galactic") return EnvmapFrame::kGalactic;
    if (text == "observed") return EnvmapFrame::kObserved;
    bad(flag, "expected icrs, galactic or observed", "'" + text + "'");
}

EnvmapUp parse_envmap_up(const std::string& text, const char* flag) {
    if (text == "y") return EnvmapUp::kY;
    if (text == "z") return EnvmapUp::kZ;
    bad(flag, "expected y or z", "'" + text + "'");
}

// Every enumerator has its case. The final return is reached only by a value outside the enum,
// such as one cast from an integer.
const char* envmap_frame_name(EnvmapFrame frame) {
    switch (frame) {
        case EnvmapFrame::kIcrs:
            return "icrs";
        case EnvmapFrame::kGalactic:
            return "galactic";
        case EnvmapFrame::kObserved:
            return "observed";
    }
    return "icrs";
}

// An unset ceiling becomes +infinity, meaning no ceiling. The other knobs are copied one to one.
StarLook envmap_star_look(const EnvmapOptions& o) {
    StarLook look;
    look.brightness = o.brightness;
    look.bias = o.bias;
    look.saturation = o.saturation;
    look.tint_strength = o.tint_strength;
    for (int i = 0; i < 3; ++i) look.tint_color[i] = o.tint_color[i];
    look.lum_max = o.lum_max ? *o.lum_max : std::numeric_limits<double>::infinity();
    look.lum_threshold = o.lum_threshold;
    return look;
}

void check_envmap_options(const EnvmapOptions& o) {
    const std::string size = std::to_string(o.size);
    if (o.size <= 0) bad("--size", "expected a positive number of pixels", size);
    if (o.layout == SkyMapLayout::kLatLong) {
        // The height is half the width (8192 wide gives 4096 rows), so an odd width would leave
        // half a row.
        if (o.size % 2 != 0)
            bad("--size", "a lat-long map's width must be even (its height is half)", size);
        if (o.size > ENVMAP_MAX_LATLONG_WIDTH)
            bad("--size",
                "a lat-long map is at most " + std::to_string(ENVMAP_MAX_LATLONG_WIDTH) +
                    " pixels wide",
                size);
    } else {
        if (o.size > ENVMAP_MAX_CUBE_FACE)
            bad("--size",
                "a cube face is at most " + std::to_string(ENVMAP_MAX_CUBE_FACE) + " pixels", size);
        // Each MIP level halves the whole image; only a power of two keeps
        // six whole faces in every level.
        if (o.mipmaps && (o.size & (o.size - 1)) != 0)
            bad("--size",
                "a MIP-mapped cube's face edge must be a power of two (or give --no-mipmaps)",
                size);
    }
    // The negated test also refuses NaN, which fails every comparison. An unset spot is not
    // checked and means the default.
    if (o.spot_arcsec && !(std::isfinite(*o.spot_arcsec) && *o.spot_arcsec > 0))
        bad("--spot", "expected a positive angle in arcseconds", std::to_string(*o.spot_arcsec));
    if (o.spot_arcsec && *o.spot_arcsec > 180.0 * 3600.0)
        bad("--spot", "at most 648000 arcseconds (180 degrees)", std::to_string(*o.spot_arcsec));
    // The site carries the time too, so "--site and --time" here means a set site. The next check
    // refuses a site in any other frame.
    if (o.frame == EnvmapFrame::kObserved && !o.site)
        bad("--frame", "the observed frame needs --site and --time");
    if (o.frame != EnvmapFrame::kObserved && o.site)
        bad("--site", std::string("the ") + envmap_frame_name(o.frame) +
                          " frame takes no site (--site and --time give the observed frame)");
    if (o.site) {
        if (!std::isfinite(o.site->north)) bad("--north", "not a finite number");
        // Written negated so that NaN fails as well. The bound is strict: 0.9 itself is refused.
        if (!(std::fabs(o.site->dut1) < 0.9))
            bad("--dut1", "UT1 - UTC is within -0.9..0.9 s",
                "'" + readable_number_text(o.site->dut1) + "'");
    }
    // The look's gains and colours as the node bounds its knobs: past them
    // a star's light overflows single precision and the map goes black.
    StarLook look = envmap_star_look(o);
    // An unset ceiling is checked as the default ceiling, so it passes the range check.
    if (!o.lum_max) look.lum_max = star_defaults::kLumMax;  // none: nothing to check
    // Only the first out-of-range knob is reported, since bad throws.
    for (const StarLookOutOfRange& v : star_look_out_of_range(look))
        bad(flag_of(v.knob).c_str(), "out of range: " + star_look_range_text(v.bound),
            g_text(v.value));
    if (std::isnan(o.lum_threshold)) bad("--lum-threshold", "expected a number");
    if (!(std::isfinite(o.bias) && o.bias >= 0)) bad("--bias", "expected a number 0 or above");
    // A bias of exactly 0 passes; only values strictly between 0 and kMinBias are refused.
    if (o.bias > 0 && o.bias < star_limits::kMinBias)
        bad("--bias",
            "0 (an exponent of 100) or from " + g_text(star_limits::kMinBias) +
                " up: a smaller bias shapes every luminance but 1 to 0 or to infinity",
            g_text(o.bias));
    check_render_threads(o.threads, "--threads");
    // The index beside the database, or beside the file a link names.
    if (!o.output.empty() && !o.database.empty())
        for (const std::string& index :
             {o.database + STAR_ZONE_SUFFIX,
              star_database_file_path(o.database.c_str()) + STAR_ZONE_SUFFIX})
            if (same_file(o.output, index))
                bad("-o", "it is the database's zone index; the map would replace it",
                    "'" + o.output + "'");
}

// North and UT1 − UTC only turn the observed sky. When both are given without a site, --north is
// the flag named.
void check_envmap_sky_settings(const EnvmapOptions& o, bool north_given, bool dut1_given) {
    if (!o.site && (north_given || dut1_given))
        bad(north_given ? "--north" : "--dut1", "it needs --site and --time");
}
