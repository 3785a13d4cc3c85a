#pragma once
// The render's sky over a place at a time: from a site, an instant, a frame
// rate, the azimuth of north and UT1 - UTC, the instant of every frame and the
// node's transform knob that turns the catalogue's sky into that site's local
// scene (+Y the zenith, −Z the azimuth `north`, +X 90° east of it), fitted to
// the field the camera sees at that frame.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/render/camera_rig.h"
#include "lib/render/sky_bodies.h"
#include "lib/sky/site.h"
#include "lib/sky/utc_instant.h"

// A pointing in the local sky, in degrees: azimuth from north through east,
// altitude above the horizon, and a roll about the view axis.
struct SkyAim {
    double azimuth = 0, altitude = 0, roll = 0;
};

// What a render asks of the sky; all unset: the catalogue's own frame. Messages
// name the settings by their command-line flags (--site, --time, --fps,
// --north, --dut1, --aim, --bodies).
struct SkySettings {
    std::optional<Site> site;
    std::optional<UtcInstant> time;  // the instant of frame `time_frame`
    std::optional<int> time_frame;   // default 1
    std::optional<double> fps;       // frames per second from `time`: MIN_FPS..MAX_FPS; default 24
    std::optional<double> north;     // azimuth of the scene's −Z axis; default 0
    std::optional<double> dut1;      // UT1 − UTC in seconds; default 0
    std::optional<SkyAim> aim;
    std::optional<SkyBodies> bodies;  // the Moon and planets drawn (--bodies); default all

    bool any() const { return site || time || fps || north || dut1 || aim || time_frame || bodies; }
};

// The frame rates a sky takes, in frames per second: from one frame in about
// 17 minutes to ten thousand a second.
const double MIN_FPS = 0.001, MAX_FPS = 10000;

// Parses "AZ,ALT" or "AZ,ALT,ROLL" (degrees); throws UserError naming `flag`.
SkyAim parse_sky_aim(const std::string& text, const char* flag);

class SkyRig {
  public:
    // Null when nothing is set; throws UserError for a value out of range, or
    // an aim, rate, north, dut1 or time frame without both a site and a time.
    // Frame N is at `time` + (N − `time_frame`) ÷ `fps`, whatever frames a
    // render covers, so a range split into chunks gives the same frames.
    static std::unique_ptr<SkyRig> from_settings(const SkySettings& s);

    // The camera rotation the aim asks for, if it does.
    bool aims() const { return aims_; }
    void aim(double rotate[3]) const;

    UtcInstant instant(double frame) const;
    // Throws UserError naming the frame when its instant falls outside the
    // years --time takes, or beyond any date ERFA can name.
    void check_frame(int frame) const;
    // The transform knob's value at `frame`, 16 numbers row by row, for a
    // camera `pose` that shows a picture of pixel aspect `aspect` with
    // spherical projections or not.
    std::vector<double> transform_at(double frame, const CameraPose& pose, double aspect,
                                     bool spherical) const;

    // The node's bodies knob at `frame`: the bodies --bodies asks for at the
    // frame's instant (NK/bodies_knob.h); empty when none are drawn.
    std::string bodies_at(double frame) const;
    bool draws_bodies() const { return bodies_ != SkyBodies::none; }

    const Site& site() const { return site_; }
    double north() const { return north_; }

  private:
    Site site_;
    UtcInstant start_;
    int time_frame_ = 1;
    double fps_ = 24, north_ = 0, dut1_ = 0;
    bool aims_ = false;
    SkyBodies bodies_ = SkyBodies::all;
    double aim_[3] = {0, 0, 0};
};
