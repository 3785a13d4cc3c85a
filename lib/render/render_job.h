#pragma once
// The render host's job: what to render and where to write it, as typed
// values. A program fills it from its own inputs (the command line from its
// flags, the Python module from its arguments) and hands it over; this library
// checks the values, never text, and names a bad one by its command-line flag.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/render_threads.h"
#include "lib/plate/exr_options.h"
#include "lib/plate/rgba_frame.h"
#include "lib/render/frame_format.h"
#include "lib/render/knob_setting.h"
#include "lib/render/sky_rig.h"
#include "lib/sky/atmosphere.h"

// A point of the catalogue's sky in degrees (ICRS right ascension and
// declination) and a roll about the view axis.
struct SkyPoint {
    double ra = 0, dec = 0, roll = 0;
};

// The camera. With nothing set the node's own default view applies.
struct CameraSettings {
    std::optional<std::array<double, 3>> translate;
    std::optional<std::array<double, 3>> rotate;        // degrees, order ZXY
    std::optional<SkyPoint> look_at;                    // an upright camera aimed at a point
    std::string chan;                                   // a .chan file: the whole camera, animated
    std::optional<double> focal, haperture, vaperture;  // mm
    // The picture in 2D: moved in half widths and heights, scaled (above 0),
    // turned counter-clockwise in degrees.
    std::optional<std::array<double, 2>> window_translate, window_scale;
    std::optional<double> window_roll;
};

struct RenderJob {
    std::vector<int> frames = {1};  // in the order rendered
    std::string output;             // EXR path, with #### or %04d for the frame
    std::string preview;            // PNG path, same patterns; empty: none
    double exposure = 0.0;          // stops applied to the preview
    ExrOptions exr;

    // The node's knobs: knob files first, then the database and the format,
    // then `knobs`; later settings win. Numbers and booleans reach the node as
    // such; texts are the knobs' script text.
    std::vector<std::string> knob_files;
    std::string db;                     // the starfile knob
    std::optional<FrameFormat> format;  // default 1920 × 1080
    std::vector<KnobSetting> knobs;

    CameraSettings camera;
    SkySettings sky;
    AtmosphereSettings atmosphere;  // needs sky's site and time

    std::string plugin_path;  // folders searched first for the plug-in
    // Searched for the plug-in after the path lists, as the program's folder
    // is (its plugins folder, or ../lib/nocteva/plugins); empty: the program's.
    std::string host_dir;
    // Render threads, up to MAX_RENDER_THREADS; 0: one per core. A frame renders
    // on no more threads than the machine offers, and is the same on any number.
    int threads = 0;

    // Warnings for the caller to show; called on the render's thread or the
    // writer's, one call at a time. Unset: warnings are dropped.
    std::function<void(const std::string&)> warn;
    // When set, each frame as the node rendered it (linear Rec. 709, the
    // node's alpha) goes here instead of to files, and no output path is needed.
    std::function<void(int frame, const RgbaFrame& image)> deliver;
    // Called after each frame is handed to the writer.
    std::function<void(size_t done, size_t total, double seconds_per_frame)> on_frame_done;
};

// Where the time of a render went, in seconds.
struct RenderTimings {
    size_t frames = 0;
    double wall = 0, processor = 0;  // the whole render; processor time of all threads
    double rendering = 0;            // wall time of the frames' renders
    double exr_wall = 0, exr_processor = 0, png_wall = 0;  // writing, beside rendering
    double waiting_for_writer = 0;                         // the render loop waiting
};

// Throws UserError for the first value out of range or settings that cannot
// go together; reads no file.
void check_render_job(const RenderJob& job);

// Renders the frames. Throws UserError for what the user gave, another
// Xception for other failures and OSAPI::Interrupted when asked to stop; no
// partial file is left behind.
RenderTimings render_frames(const RenderJob& job);
