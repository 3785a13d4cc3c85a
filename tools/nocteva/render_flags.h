#pragma once
// The render command's flags as given, and their translation into the typed
// render job: every text is parsed here, naming the flag it came from.
#include <string>
#include <vector>

#include "lib/render/render_job.h"
#include "tools/nocteva/air_flags.h"

struct RenderFlags {
    std::string output;  // -o
    std::string preview;
    double exposure = 0.0;
    std::string frames = "1";
    std::string db;
    std::string format;
    std::vector<std::string> sets;  // name=value
    bool faint_light = false;       // the faint_light knob on
    std::vector<std::string> knob_files;
    std::string plugin_path;

    std::string compression = "zip";
    std::string pixel_type = "half";
    std::string channels = "rgba";
    std::string alpha = "coverage";
    std::string colorspace = "lin_rec709";
    std::string ocio_config;  // --ocio-config; empty: $OCIO, else the program's own
    std::string ocio_linear;  // --ocio-linear; empty: the config's scene_linear role

    std::string translate, rotate;  // "x,y,z"
    std::string look_at;            // "RA,DEC[,ROLL]"
    std::string chan;               // --camera
    std::string focal, haperture, vaperture;
    std::string window_translate, window_scale, window_roll;
    std::string site, time, fps, north, dut1, aim;
    std::string bodies;  // none, moon, planets, all; empty: all with a site
    std::optional<int> time_frame;
    AirFlags air;

    int threads = 0;
};

// The OpenColorIO config: --ocio-config, else $OCIO as every compositor reads
// it, else empty (the program's own).
std::string ocio_config(const RenderFlags& flags);

// Throws UserError naming the flag whose text is not what it takes.
RenderJob render_job_from_flags(const RenderFlags& flags);
