#pragma once
// Everything the render command takes from its command line, as given.
// Texts are parsed when the render starts so that every mistake is reported
// with the flag it came from.
#include <string>
#include <vector>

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

    // The camera. With none of these the node's own default view applies.
    std::string translate, rotate;  // "x,y,z"
    std::string look_at;            // "RA,DEC[,ROLL]"
    std::string chan;               // .chan file
    std::string focal, haperture, vaperture;

    int threads = 0;  // rows in parallel; 0: one per core
    bool quiet = false;
    bool timings = false;  // summary of render and write times
};

// Renders the frames; returns the process exit status (0 on success). Errors go
// to standard error as "nocteva: error: <message>".
int run_render(const RenderOptions& options);
