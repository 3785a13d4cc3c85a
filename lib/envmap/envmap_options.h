#pragma once
// What a whole-sky map is made of and how it looks, as typed values: the
// command line and the Python module fill this, the renderer only reads it.
#include <optional>
#include <string>

#include "lib/sky/site.h"
#include "lib/sky/utc_instant.h"
#include "libimgops/stars.h"

// The sky the map shows: catalogue places (ICRS, J2000), galactic
// coordinates, or the observed sky over a site at an instant.
enum class EnvmapFrame { kIcrs, kGalactic, kObserved };
// The renderer's world the map is stored for: +Y up (OpenEXR and most
// renderers) or +Z up (Blender's world).
enum class EnvmapUp { kY, kZ };

struct EnvmapSite {
    Site site;
    UtcInstant time;
    double north = 0;  // azimuth in degrees of the scene's -Z axis
    double dut1 = 0;   // UT1 - UTC in seconds
};

struct EnvmapOptions {
    std::string database;
    std::string output;
    SkyMapLayout layout = SkyMapLayout::kLatLong;
    int size = 8192;  // width of a lat-long map, face edge of a cube map
    EnvmapFrame frame = EnvmapFrame::kIcrs;
    std::optional<EnvmapSite> site;  // for the observed frame
    EnvmapUp up = EnvmapUp::kY;
    // Full width at half maximum of a star's spot, arcseconds; unset: about
    // 1.5 pixels at the map's equator (a cube face's centre).
    std::optional<double> spot_arcsec;

    // The node's look, with the node's meanings (and its defaults, but for
    // the ceiling: a map keeps the full range of its stars).
    double brightness = star_defaults::kBrightness;
    double saturation = star_defaults::kSaturation;
    double tint_strength = star_defaults::kTintStrength;
    double tint_color[3] = {star_defaults::kTintColor[0], star_defaults::kTintColor[1],
                            star_defaults::kTintColor[2]};
    double lum_threshold = star_defaults::kLumThreshold;
    std::optional<double> lum_max;  // unset: no ceiling
    double bias = star_defaults::kBias;
    // Keep the light of the stars the threshold culls as a smooth background
    // (libimgops/sky_map_faint_light.h), so that the map holds every star's light.
    bool faint_light = false;

    bool half = true;
    bool mipmaps = true;
    // Up to MAX_RENDER_THREADS; 0: one per core. A map is drawn on no more
    // threads than the machine offers, and is the same on any number.
    int threads = 0;
};

// The map's look as the engine takes it: the options' values, with an
// infinite ceiling when none is given (the spot's size is the map's own).
StarLook envmap_star_look(const EnvmapOptions& options);

// The largest lat-long width and cube face this program writes: the bands of
// 64 rows it draws and writes (about 24 × 64 bytes a pixel of width, all MIP
// levels and buffers counted), and the file's tile table, stay within 2 GB.
const int ENVMAP_MAX_LATLONG_WIDTH = 131072;
const int ENVMAP_MAX_CUBE_FACE = 65536;

// Parse a layout ("latlong", "cube"), frame ("icrs", "galactic",
// "observed") or up axis ("y", "z"); throw UserError naming `flag`.
SkyMapLayout parse_envmap_layout(const std::string& text, const char* flag);
EnvmapFrame parse_envmap_frame(const std::string& text, const char* flag);
EnvmapUp parse_envmap_up(const std::string& text, const char* flag);
const char* envmap_frame_name(EnvmapFrame frame);

// Throws UserError naming the flag (as the command line spells it) of the
// first value that cannot make a map: a size that is zero, negative, odd
// for a lat-long map, beyond the largest, or not a power of two for a
// MIP-mapped cube; a spot that is not a positive finite angle; an observed
// frame without a site, a site without the observed frame; a north that is
// not finite or a UT1 - UTC beyond 0.9 s; a look value the node refuses
// (star_look_out_of_range), a bias between 0 and star_limits::kMinBias;
// threads beyond 0 .. MAX_RENDER_THREADS.
void check_envmap_options(const EnvmapOptions& options);
// Throws UserError when a north or UT1 - UTC was given without a site: they
// turn only the observed sky, and would otherwise be dropped unsaid.
void check_envmap_sky_settings(const EnvmapOptions& options, bool north_given, bool dut1_given);
