#pragma once
// Camera animation in the compositor's ".chan" text format: one key per line,
// "frame tx ty tz rx ry rz" with an optional eighth value, the vertical field of
// view in degrees. Rotations are in degrees in the default order (see
// camera_rig.h). Blank lines and lines starting with '#' are skipped.
#include <string>
#include <vector>

#include "lib/render/camera_rig.h"

// Keys lie within the frame limit of the command line's frame ranges, and
// their values (positions in scene units, angles in degrees) within ±10^15:
// far beyond any scene, and within reach of the curves between keys.
const double MAX_CHAN_FRAME = 1e9, MAX_CHAN_VALUE = 1e15;

struct ChanKey {
    double frame = 0;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};  // tx ty tz rx ry rz vfov
};

class ChanCamera {
  public:
    // Reads the file (a regular file, see text_file.h); throws UserError
    // naming the file and the line.
    static ChanCamera read(const std::string& path);
    static ChanCamera parse(const std::string& text, const std::string& name);

    // The pose at any frame, fractional frames included: each channel follows a
    // smooth cubic through its keys (Catmull-Rom slopes, one-sided at the ends)
    // and holds its first and last values outside them. `base` supplies the lens
    // and film back; a vertical field of view, where the file has one, sets the
    // focal length for base's vertical aperture.
    CameraPose pose_at(double frame, const CameraPose& base) const;

    const std::vector<ChanKey>& keys() const { return keys_; }
    bool has_fov() const { return has_fov_; }

  private:
    double channel_at(int c, double frame) const;

    std::vector<ChanKey> keys_;
    bool has_fov_ = false;
    double fov_lo_ = 0, fov_hi_ = 0;  // the keys' range of vertical field of view
};
