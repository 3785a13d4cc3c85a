// The one place that checks a render job's values before anything is loaded,
// read or written.
#include <algorithm>
#include <cmath>
#include <string>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"
#include "lib/render/air_knobs.h"
#include "lib/render/frame_path.h"
#include "lib/render/render_job.h"

namespace {

// The test is negated so that NaN fails as well, because NaN > 0 is false. An unset length passes.
void check_length(const std::optional<double>& mm, const char* flag) {
    if (mm && !(*mm > 0 && std::isfinite(*mm)))
        throw UserError(std::string("bad ") + flag + " '" + readable_number_text(*mm) +
                        "': must be above 0");
}

// An unset vector passes; a set one fails if any of its three components is infinite or NaN.
void check_finite(const std::optional<std::array<double, 3>>& v, const char* flag) {
    if (v && !std::all_of(v->begin(), v->end(), [](double x) { return std::isfinite(x); }))
        throw UserError(std::string("bad ") + flag + ": not a finite number");
}

// Conflicting flags are reported before any range is checked. --camera excludes only the pose
// flags; focal and apertures may still be given with it.
void check_camera(const CameraSettings& c) {
    if (!c.chan.empty() && (c.translate || c.rotate || c.look_at))
        throw UserError(
            "--camera takes the whole camera from its file: drop --translate, --rotate and "
            "--look-at");
    if (c.look_at && c.rotate)
        throw UserError("--look-at sets the rotation: use it or --rotate, not both");
    check_length(c.focal, "--focal");
    check_length(c.haperture, "--haperture");
    check_length(c.vaperture, "--vaperture");
    check_finite(c.translate, "--translate");
    check_finite(c.rotate, "--rotate");
    if (c.look_at) {
        const SkyPoint& p = *c.look_at;
        if (!std::isfinite(p.ra) || !std::isfinite(p.dec) || !std::isfinite(p.roll))
            throw UserError("bad --look-at value: not a finite number");
        // Only the declination is bounded; any finite right ascension and roll are accepted.
        if (p.dec < -90 || p.dec > 90)
            throw UserError("bad --look-at value '" + readable_number_text(p.ra) + "," +
                            readable_number_text(p.dec) + "': declination must be within -90..90");
    }
}

// When no sky setting is given, from_settings returns null and there is nothing to check. With bad
// settings it throws here, before the frames are checked.
void check_sky(const RenderJob& job) {
    const std::unique_ptr<SkyRig> rig = SkyRig::from_settings(job.sky);
    if (!rig) return;
    // Instants grow with the frame number: the first and the last frame bound
    // every other.
    const auto [first, last] = std::minmax_element(job.frames.begin(), job.frames.end());
    // Frames {5, 1, 9} check only frames 1 and 9. This depends on frames being non-empty, which
    // check_render_job ensures first.
    rig->check_frame(*first);
    rig->check_frame(*last);
    const CameraSettings& c = job.camera;
    // Whenever a sky rig exists, --look-at is refused, whatever the other settings are.
    if (c.look_at)
        throw UserError(
            "--look-at aims in the catalogue's frame; with --site the scene is the local sky: "
            "aim with --aim AZ,ALT[,ROLL]");
    if (job.sky.aim && (c.rotate || !c.chan.empty()))
        throw UserError("--aim sets the camera's rotation: use it or --rotate/--camera, not both");
}

void check_outputs(const RenderJob& job) {
    std::optional<FramePath> output, preview;
    // An EXR path is needed only when frames go to files; with deliver set the output string is
    // never examined.
    if (!job.deliver) output.emplace(job.output);
    if (!job.preview.empty()) preview.emplace(job.preview);
    // With frames {1, 2} and output "out.exr", this throws and names 2 frames. A single frame may
    // use a path without a frame number.
    for (const std::optional<FramePath>& p : {output, preview})
        if (p && job.frames.size() > 1 && !p->has_frame_number())
            throw UserError("output path '" + p->pattern() +
                            "' has no frame number (#### or %04d) but " +
                            std::to_string(job.frames.size()) + " frames are rendered");
    if (!std::isfinite(job.exposure)) throw UserError("bad --exposure: not a finite number");
}

}  // namespace

void check_render_job(const RenderJob& job) {
    // This check must run first, because check_sky dereferences the min/max of frames.
    if (job.frames.empty()) throw UserError("no frames to render");
    check_outputs(job);
    if (job.format) check_frame_format(*job.format, "--format");
    check_camera(job.camera);
    check_sky(job);
    // The atmosphere check is told whether both site and time were given.
    check_air_settings(job.atmosphere, job.sky.site && job.sky.time);
    check_render_threads(job.threads, "--threads");
}
