/*
 * Renders a whole-sky map either into memory or into an OpenEXR file. Both entry points check the
 * options first, then work inside a TBB arena sized by granted_render_threads. There they build an
 * EnvmapSky for the frame and up axis and a SkyMapRenderer fed by sky_map. render_envmap_pixels
 * draws every row into one buffer and can fill an EnvmapResult. write_envmap maps the star
 * database and draws in bands of the writer's tile height, handing each band to ExrEnvmapWriter.
 * With more than one granted thread it overlaps the drawing of one band with the writing of the
 * last.
 */
#include "lib/envmap/envmap_render.h"

#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <ImfThreading.h>

#include <cmath>
#include <future>

#include "lib/common/render_threads.h"
#include "lib/common/user_error.h"
#include "lib/envmap/envmap_sky.h"
#include "lib/plate/exr_envmap_writer.h"
#include "lib/sky/utc_instant.h"
#include "libimgops/stars.h"
#include "osapi/atomic_file_write.h"
#include "osapi/interruption.h"

namespace {

// 180 · 3600 / π, about 206264.8 arcseconds in a radian.
const double kArcsecPerRadian = 180.0 * 3600.0 / M_PI;

// The map's input to the engine: its geometry, spot, look and sky.
SkyMap sky_map(const EnvmapOptions& o, const EnvmapSky& sky) {
    SkyMap map;
    map.geometry = {o.layout, o.size};
    // The engine takes the width in radians. For the default 8192-wide lat-long map, a pixel is
    // 2π/8192 rad, about 158.2″, so the spot is about 237″.
    map.spot_fwhm = envmap_spot_arcsec(o) / kArcsecPerRadian;
    map.look = envmap_star_look(o);
    map.faint_light = o.faint_light;
    // The lambda holds sky by reference, so the map must not outlive sky. Both callers build the
    // two together in one scope.
    map.direction = [&sky](double ra, double dec) { return sky.map_direction(ra, dec); };
    return map;
}

bool interrupted() {
    return OSAPI::interrupted();
}

void fill_result(EnvmapResult& r, const EnvmapOptions& o, const SkyMapRenderer& map) {
    r.geometry = map.geometry();
    r.spot_arcsec = envmap_spot_arcsec(o);
    r.stars = map.stars();
    r.not_finite = map.not_finite();
    r.faint = map.faint();
}

// Runs f on the threads granted to the map: those asked for, at most as
// many as the machine offers.
template <typename F>
auto in_arena(int threads, F&& f) {
    // execute runs f with parallel work limited to the arena's threads and returns f's result.
    tbb::task_arena arena(granted_render_threads(threads));
    return arena.execute(f);
}

// Equal device and inode mean one file, even when reached by different paths or links. If either
// path fails to stat, for example an output not yet written, the two count as different.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Nine significant digits, enough to give back any float exactly.
std::string fixed_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

ExrEnvmapSpec file_spec(const EnvmapOptions& o, const EnvmapResult& r) {
    ExrEnvmapSpec spec;
    spec.width = r.geometry.width();
    spec.height = r.geometry.height();
    spec.cube = r.geometry.layout == SkyMapLayout::kCube;
    spec.half = o.half;
    spec.mipmaps = o.mipmaps;
    spec.strings = {
        {"nocteva/radiance_unit", SKY_MAP_RADIANCE_UNIT},
        {"nocteva/plate_factor", SKY_MAP_PLATE_FACTOR},
        {"nocteva/frame", envmap_frame_name(o.frame)},
        {"nocteva/up", o.up == EnvmapUp::kY ? "y (OpenEXR's axes)"
                                            : "z (Blender's world: OpenEXR direction (x, y, z) "
                                              "is Blender's (z, x, y))"},
        {"nocteva/pixel_centres",
         "pixel (x, y) covers the cell x..x+1, y..y+1; its centre is (x + 0.5, y + 0.5)"},
        {"nocteva/database", o.database},
    };
    spec.floats = {
        {"nocteva/spot_fwhm_arcsec", float(r.spot_arcsec)},
        {"nocteva/brightness", float(o.brightness)},
        {"nocteva/saturation", float(o.saturation)},
        {"nocteva/tint_strength", float(o.tint_strength)},
        {"nocteva/lum_threshold", float(o.lum_threshold)},
    };
    if (o.faint_light) spec.floats.push_back({"nocteva/faint_light", 1.0f});
    // The options checks allow a site only in the observed frame, so the time, site, north and
    // dut1 entries appear only for observed maps.
    if (o.site) {
        spec.strings.push_back({"nocteva/time", utc_text(o.site->time)});
        spec.strings.push_back({"nocteva/site", fixed_text(o.site->site.latitude) + "," +
                                                    fixed_text(o.site->site.longitude) + "," +
                                                    fixed_text(o.site->site.height)});
        spec.floats.push_back({"nocteva/north", float(o.site->north)});
        spec.floats.push_back({"nocteva/dut1", float(o.site->dut1)});
    }
    return spec;
}

}  // namespace

double envmap_spot_arcsec(const EnvmapOptions& o) {
    if (o.spot_arcsec) return *o.spot_arcsec;
    // Default: 1.5 pixels at the map's equator. A cube face spans 2 face units over size pixels.
    // For a 256 cube that is 2/256 · 206264.8 · 1.5, about 2417″.
    const double pixel =
        o.layout == SkyMapLayout::kLatLong ? 2 * M_PI / o.size : 2.0 / o.size;  // radians
    return 1.5 * pixel * kArcsecPerRadian;
}

std::vector<float> render_envmap_pixels(const EnvmapOptions& o, const star* records, uint32_t count,
                                        EnvmapResult* result) {
    // Bad options throw before any thread or allocation. The interruption checks after building
    // and after drawing mean a result is filled only for a finished map.
    check_envmap_options(o);
    return in_arena(o.threads, [&] {
        const EnvmapSky sky(o.frame, o.site, o.up);
        const SkyMapRenderer map(sky_map(o, sky), records, count, interrupted);
        OSAPI::stop_if_interrupted();
        const int w = map.geometry().width(), h = map.geometry().height();
        // The count is computed in size_t because the largest lat-long map, 131072 × 65536 × 3
        // floats, exceeds int.
        std::vector<float> rgb(size_t(w) * size_t(h) * 3);
        map.draw_rows(0, h, rgb.data(), interrupted);
        OSAPI::stop_if_interrupted();
        if (result) fill_result(*result, o, map);
        return rgb;
    });
}

EnvmapResult write_envmap(const EnvmapOptions& o) {
    check_envmap_options(o);
    if (o.output.empty()) throw UserError("bad -o: no output file given");
    if (same_file(o.output, o.database))
        throw UserError("bad -o '" + o.output + "': it is the database; the map would replace it");
    MMAPStarFile db(o.database.c_str());
    if (!db.is_valid()) throw UserError(o.database, 0, 0, "error in star database file");
    // The records point into the mapping, which stays valid while db lives, through the whole
    // arena call below.
    const star* records = static_cast<const star*>(db.mapping.addr);
    // A map reads the brightest stars of every zone: nearly every page of the
    // database, which is best read ahead as it is.
    const StarZoneIndex zones(o.database.c_str(), db);

    return in_arena(o.threads, [&] {
        EnvmapResult result;
        const EnvmapSky sky(o.frame, o.site, o.up);
        const SkyMapRenderer map(sky_map(o, sky), records, db.count, interrupted, &zones);
        OSAPI::stop_if_interrupted();
        // A database that changed during the read is refused before anything is written.
        if (db.changed())
            throw UserError(o.database, 0, 0, "the database changed while it was read");
        fill_result(result, o, map);

        // Tiles are compressed on OpenEXR's own threads, as many as draw.
        Imf::setGlobalThreadCount(granted_render_threads(o.threads));
        OSAPI::AtomicFileWrite file(o.output.c_str(), OSAPI::WRITE,
                                    OSAPI::AtomicFileWrite::CLOSES_FD);
        PendingFile pending(file);
        ExrEnvmapWriter writer(pending, file_spec(o, result));
        const int w = map.geometry().width(), h = map.geometry().height();
        const int band = ExrEnvmapWriter::TILE;
        // With more than one thread, each band is written (reduced into the
        // smaller levels and compressed) on a thread of its own while the next
        // is drawn on the pool's, so that neither waits for the other; the
        // writer still takes the bands in order. With one, band after band.
        const bool overlap = granted_render_threads(o.threads) > 1;
        // Two band buffers: one is drawn into while the other is still being written.
        std::vector<float> bands[2] = {std::vector<float>(size_t(w) * 3 * size_t(band)),
                                       std::vector<float>(size_t(w) * 3 * size_t(band))};
        std::future<void> writing;
        try {
            int drawing = 0;
            for (int y = 0; y < h; y += band, drawing ^= 1) {
                const int rows = std::min(band, h - y);
                map.draw_rows(y, rows, bands[drawing].data(), interrupted);
                // Waiting here keeps the bands reaching the writer in order. It also frees the
                // other buffer before the next loop iteration draws into it.
                if (writing.valid()) writing.get();
                OSAPI::stop_if_interrupted();
                const float* drawn = bands[drawing].data();
                // A deferred task runs on get, which comes right below, so with one thread each
                // band is written on this thread before the next is drawn.
                writing = std::async(overlap ? std::launch::async : std::launch::deferred,
                                     [&writer, drawn, rows] { writer.add_rows(drawn, rows); });
                if (!overlap) writing.get();
            }
            if (writing.valid()) writing.get();
        } catch (...) {
            // The band being written refers to the buffers: let it end first.
            if (writing.valid()) writing.wait();
            throw;
        }
        writer.finish();
        file.commit();
        // Read only after finish, once every level has gone through the writer.
        result.clamped = writer.clamped();
        return result;
    });
}
