#pragma once
// One instance of the star-field effect: the node and its camera as the
// render host drives them, set from the effect's parameters at each render's
// time, and the pixels of the render window copied out of the node's frame.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/render/chan_file.h"
#include "ndk/host.h"
#include "ofx/ofx_api.h"
#include "ofx/star_parameters.h"

namespace ofx {

// What a render is asked for, from the render action's arguments.
struct RenderRequest {
    double time = 0;
    OfxRectI window = {0, 0, 0, 0};  // pixels to fill
    double scale_x = 1, scale_y = 1;
};

// The full-size frame of the project in pixels, and its pixel aspect.
struct ProjectFrame {
    double extent_x = 0, extent_y = 0;  // canonical (square) units
    double pixel_aspect = 1;
};

class StarInstance {
  public:
    explicit StarInstance(OfxImageEffectHandle effect);
    ~StarInstance();

    // Fills the window of the output image at the request's time. Problems
    // with the settings or files are reported to the user and give black.
    OfxStatus render(const RenderRequest& request);

    ProjectFrame project() const;
    // Whether the picture changes with time by itself: a camera file drives it.
    bool moves_by_itself() const;

  private:
    // Sets the node from the parameters; returns the problem, or "".
    std::string prepare(const RenderRequest& r, int width, int height);
    void set_camera(const ParamValues& at_time, const RenderRequest& r, int full_width,
                    int full_height);
    const ChanCamera& chan_camera(const std::string& path);
    // Appends the node's new warnings to the instance's.
    void take_warnings();
    // Shows the problem, or else the warning, on the node.
    void report(const std::string& problem);

    OfxImageEffectHandle effect_;
    OfxImageClipHandle output_ = nullptr;
    ParamHandles params_;
    std::mutex render_lock_;  // one render of this instance at a time
    // The camera node outlives the node that has it as an input.
    std::unique_ptr<DD::Image::Node> cam_, node_;
    std::vector<double> camera_signature_;  // what cam_ was built from
    std::string chan_path_;
    std::vector<double> chan_stamp_;  // the file as it was read
    std::unique_ptr<ChanCamera> chan_;
    std::string reported_;  // the text shown on the node, if any
    const char* reported_type_ = nullptr;
    // What the node said of a database, and the file (with its zone index
    // for a warning) as it was then.
    struct DatabaseNotice {
        std::string path;
        std::vector<double> stamp;
        std::string text;
    };
    DatabaseNotice database_problem_;  // the database the node could not open
    DatabaseNotice warning_;           // what degrades the open database's frames
};

}  // namespace ofx
