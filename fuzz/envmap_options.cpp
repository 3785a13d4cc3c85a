// Whole-sky map options of any value, as the command line and the Python
// module hand them over (sizes, layouts, frames, sites, spots, the look,
// threads), over a few stars: the one check refuses them with a message, or
// the map it accepts, drawn small, is finite and holds every star's light.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/xception.h"
#include "lib/envmap/envmap_render.h"
#include "lib/envmap/envmap_testing.h"
#include "lib/sky/site.h"
#include "libimgops/stars.h"

namespace {

// Often a value at an edge of what the options take, else any double.
double value(FuzzedDataProvider& in) {
    static const double kEdges[] = {0,      -0.0,   1,        -1,        0.01,   0.0099,
                                    1e-30,  1e3,    1001,     1e6,       -1e6,   1e6 + 1,
                                    1e308,  -1e308, 0.9,      -0.9,      648000, 648001,
                                    1e-300, 5e-324, INFINITY, -INFINITY, NAN};
    if (in.ConsumeBool())
        return kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
    return in.ConsumeFloatingPoint<double>();
}

EnvmapOptions options(FuzzedDataProvider& in) {
    EnvmapOptions o;
    o.layout = in.ConsumeBool() ? SkyMapLayout::kLatLong : SkyMapLayout::kCube;
    o.size = in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 66) : in.ConsumeIntegral<int>();
    o.mipmaps = in.ConsumeBool();
    o.up = in.ConsumeBool() ? EnvmapUp::kY : EnvmapUp::kZ;
    o.frame = EnvmapFrame(in.ConsumeIntegralInRange(0, 2));
    if (in.ConsumeBool()) {
        // A site as the command reads it (checked_site), at an instant.
        EnvmapSite s;
        try {
            s.site = checked_site(Site{value(in), value(in), value(in)}, "--site");
        } catch (const Xception&) {
            s.site = Site{51.5, -0.1, 20};
        }
        s.time.jd1 = 2461387.5;
        s.time.jd2 = in.ConsumeFloatingPointInRange(-1.0, 1.0);
        s.north = value(in);
        s.dut1 = value(in);
        o.site = s;
    }
    if (in.ConsumeBool()) o.spot_arcsec = value(in);
    o.brightness = value(in);
    o.saturation = value(in);
    o.tint_strength = value(in);
    for (double& c : o.tint_color) c = value(in);
    o.lum_threshold = in.ConsumeBool() ? 0.0 : value(in);
    if (in.ConsumeBool()) o.lum_max = value(in);
    o.bias = in.ConsumeBool() ? 1.0 : value(in);
    o.faint_light = in.ConsumeBool();
    o.threads = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 300) : in.ConsumeIntegral<int>();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const EnvmapOptions o = options(in);
    std::vector<envmap_testing::Star> stars(in.ConsumeIntegralInRange(0, 4));
    for (envmap_testing::Star& s : stars) {
        s.ra = in.ConsumeFloatingPointInRange(-720.0, 720.0);
        s.dec = in.ConsumeFloatingPointInRange(-90.0, 90.0);
        s.luminance = in.ConsumeFloatingPointInRange(0.0f, 100.0f);
    }
    try {
        check_envmap_options(o);
    } catch (const Xception&) {
        return 0;  // refused with a message
    }
    // Draw only maps small enough to be quick.
    const bool latlong = o.layout == SkyMapLayout::kLatLong;
    if (o.size > (latlong ? 64 : 16)) return 0;

    const std::vector<star> records = envmap_testing::records(stars);
    EnvmapResult r;
    const std::vector<float> rgb =
        render_envmap_pixels(o, records.data(), uint32_t(records.size()), &r);
    for (float v : rgb)
        if (!std::isfinite(v)) std::abort();

    // Every star's light, drawn or kept as the background, is in the map.
    const StarLook look = envmap_star_look(o);
    double expected[3] = {0, 0, 0}, scale = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        float light[3];
        const bool drawn = sky_map_star_light(look, records[i], light);
        if (!drawn && !(o.faint_light && records[i].luminance > 0 &&
                        sky_map_star_shade(look, records[i], light)))
            continue;
        for (int ch = 0; ch < 3; ++ch) expected[ch] += light[ch], scale += std::fabs(light[ch]);
    }
    if (r.not_finite > 0 || !(scale < 1e30)) return 0;
    const envmap_testing::Light got = envmap_testing::total_light(rgb, r.geometry);
    for (int ch = 0; ch < 3; ++ch)
        if (std::fabs(got.rgb[ch] - expected[ch]) > 0.01 * scale + 1e-30) std::abort();
    return 0;
}
