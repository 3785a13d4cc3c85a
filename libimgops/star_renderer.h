#pragma once
// The whole-frame star renderer: every record of a star database, seen through
// one camera sample per motion-blur time sample, drawn into a float framebuffer.
#include "base/array.h"
#include "base/newmatrix.h"
#include "libimgops/star_database.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_streak.h"

// Rendering parameters, filled by the caller and read again for every star.
struct StarRendererData {
    double left, right, bottom, top;  // screen window on the projection plane
    double star_size_x;               // spot radii in 1/2000 of the framebuffer width
    double star_size_y;
    double lum_threshold;  // catalogue luminances below this are skipped
    double lum_max;        // ceiling after the bias exponent
    double brightness;     // overall gain; 0 renders nothing
    double saturation;     // 1 keeps star colours, 0 makes them grey 0.5
    double inv_bias;       // exponent applied to luminance
    double tint_strength;  // blend towards tint_color, 0 to 1
    double parallax;       // parallax crush for stars at finite distance
    Color3 tint_color;
    op_stars_projection projection;
    op_stars_lines lines;
    bool threed;  // place stars at their catalogue distance when the database has one
};

// One camera sample, in time order from shutter open to shutter close.
struct camera {
    DblMatrix4 view;  // world to camera, row vectors; the camera looks along +Z
    double focal;     // in the units of the screen window
    double znear;
    double zfar;  // <= 0: no far plane
};

class StarRenderer {
  public:
    struct PrivateData;

    // Precomputes the per-camera matrices, gain and spot radii, then consumes and
    // checks the database header ("error in star database file" when it is not one).
    // Everything passed in must outlive the renderer and stay unchanged.
    StarRenderer(const StarRendererData& data, const StarFramebuffer& fb, StarInput& input,
                 const Array<camera>& cams);
    ~StarRenderer();

    // Draws the next star; ORs into drawn whether it touched the framebuffer.
    // Returns true while further stars remain.
    bool render_star(bool& drawn);

    // Draws every star that remains, on at most threads threads, and leaves the
    // renderer exhausted, as calling render_star until it returns false does,
    // with exactly the same bits whatever the number of threads. Returns
    // whether any star touched the framebuffer.
    bool render_frame(int threads);

    // Shades, projects and draws one star; returns whether it touched the framebuffer.
    bool do_render_star(const star* s);

  private:
    const StarRendererData& data;
    scoped_ptr<PrivateData> priv;
};
