#pragma once
// The render command's sky over a place at a time: from --site, --time,
// --fps, --north, --dut1 and --aim, the instant of every frame and the node's
// transform knob that turns the catalogue's sky into that site's local scene
// (+Y the zenith, −Z the azimuth --north, +X 90° east of it), fitted to the
// field the camera sees at that frame.
#include <memory>
#include <string>

#include "tools/render/camera_rig.h"
#include "tools/sky/site.h"
#include "tools/sky/utc_instant.h"

struct SkyRigOptions {
    std::string site, time, fps, north, dut1, aim;
};

class SkyRig {
  public:
    // Null when no sky flag is given; throws UserError for bad flags, or
    // --aim or --fps without --site and --time. `first_frame` is the frame
    // --time names.
    static std::unique_ptr<SkyRig> from_options(const SkyRigOptions& o, int first_frame);

    // The camera rotation --aim asks for, if it does.
    bool aims() const { return aims_; }
    void aim(double rotate[3]) const;

    UtcInstant instant(double frame) const;
    // The transform knob's text at `frame`, for a camera `pose` that shows a
    // picture of pixel aspect `aspect` with spherical projections or not.
    std::string transform_at(double frame, const CameraPose& pose, double aspect,
                             bool spherical) const;

    const Site& site() const { return site_; }
    double north() const { return north_; }

  private:
    Site site_;
    UtcInstant start_;
    int first_frame_ = 1;
    double fps_ = 24, north_ = 0, dut1_ = 0;
    bool aims_ = false;
    double aim_[3] = {0, 0, 0};
};
