#pragma once
// The whole-frame star renderer: every record of a star database, seen through
// one camera sample per motion-blur time sample, drawn into a float framebuffer.
#include "base/array.h"
#include "base/newmatrix.h"
#include "libimgops/star_camera.h"
#include "libimgops/star_database.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_settings.h"
#include "libimgops/star_stop.h"
#include "libimgops/star_streak.h"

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
    // whether any star touched the framebuffer. stop is asked now and then
    // from the frame's threads; once it says yes the frame is given up part
    // drawn, raising "render stopped before the frame was finished".
    // rows_written, when given, holds a flag for each framebuffer row, 0 on
    // the way in: the flags of the rows the frame may have changed are set,
    // so that a host that cleared the framebuffer knows the others still hold
    // zeros.
    bool render_frame(int threads, const StarStopCheck& stop = StarStopCheck(),
                      u8* rows_written = nullptr);

    // Sets every pixel of fb to 0 in all four channels, bands of rows on at
    // most threads threads: a framebuffer kept from the last frame is made
    // ready for the next without fresh pages.
    static void clear_framebuffer(const StarFramebuffer& fb, int threads);

    // Shades, projects and draws one star; returns whether it touched the framebuffer.
    bool do_render_star(const star* s);

  private:
    const StarRendererData& data;
    scoped_ptr<PrivateData> priv;
};
