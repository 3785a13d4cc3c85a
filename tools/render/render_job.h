#pragma once
// The render host's job: everything a render takes from its command line, as
// given, and the function that runs it.
// Texts are parsed when the render starts so that every mistake is reported
// with the flag it came from.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/plate/rgba_frame.h"
#include "tools/render/sky_rig.h"

struct RenderOptions {
    std::string output;                   // -o: EXR path, with #### or %04d for the frame
    std::string preview;                  // --preview: PNG path, same patterns
    double exposure = 0.0;                // --exposure: stops applied to the preview
    std::string frames = "1";             // --frames
    std::string db;                       // --db: the starfile knob
    std::string format;                   // --format WxH[:aspect]
    std::vector<std::string> sets;        // --set name=value
    std::vector<std::string> knob_files;  // --knobs FILE
    std::string plugin_path;              // --plugin-path
    // Searched for the plug-in after the path lists, as the program's folder
    // is (its plugins folder, or ../lib/nocteva/plugins); empty: the program's.
    std::string host_dir;

    // The EXR files' contents (names as in exr_options.h).
    std::string compression = "zip";        // --compression
    std::string pixel_type = "half";        // --pixel-type
    std::string channels = "rgba";          // --channels
    std::string alpha = "coverage";         // --alpha
    std::string colorspace = "lin_rec709";  // --colorspace

    // The camera. With none of these the node's own default view applies.
    std::string translate, rotate;  // "x,y,z"
    std::string look_at;            // "RA,DEC[,ROLL]"
    std::string chan;               // .chan file
    std::string focal, haperture, vaperture;
    SkyRigOptions sky;  // --site, --time, --fps, --north, --dut1, --aim

    int threads = 0;  // render threads; 0: one per core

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
    double exr_wall = 0, exr_processor = 0, png_wall = 0;  // on the writer thread
    double waiting_for_writer = 0;                         // the render loop waiting
};

// Renders the frames. Throws UserError for what the user gave, another
// Xception for other failures and OSAPI::Interrupted when asked to stop; no
// partial file is left behind.
RenderTimings render_frames(const RenderOptions& options);
