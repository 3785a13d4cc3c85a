#pragma once
// The colour space frames are written in: a colour space of an OpenColorIO
// config, the studio's (named by $OCIO or --ocio-config) or the program's own
// small config, which holds "lin_rec709" (the node's light: linear Rec. 709
// primaries, D65 white) and "acescg" (AP1 primaries, the ACES white, reached by
// a Bradford adaptation from D65). The node's linear Rec. 709 reaches a studio
// config's space through OpenColorIO's exchange of ACES2065-1 between configs;
// a config without that exchange (no aces_interchange role) is entered at the
// space that holds linear Rec. 709: the one named, or its scene_linear role.
// A studio config is read again once its file is another or has been written.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lib/plate/exr_options.h"

// Red, green and blue primaries and the white point, as CIE xy pairs: what
// OpenEXR's standard "chromaticities" attribute holds.
struct Chromaticities {
    double red[2], green[2], blue[2], white[2];
};

// The colour spaces of a config; `config` empty: the program's own. Throws
// UserError naming the config when it cannot be read (a config is a regular
// file of at most MAX_TEXT_FILE_BYTES) or is not valid.
std::vector<std::string> color_space_names(const std::string& config);

class OutputColor {
  public:
    // The conversion from the node's linear Rec. 709 to `space` of `config`
    // (empty: the program's own config; its spaces stay at hand beside a
    // studio's). Throws UserError naming the config and the space, the space
    // as given by `where` (a flag or an argument). Configs and conversions
    // are kept for the next call.
    static OutputColor open(const std::string& config, const std::string& space,
                            const std::string& where = "--colorspace");
    // The same for the options' config and space, a config without an
    // aces_interchange role entered at the options' ocio_linear (named by
    // `linear_where` in errors) or else at its scene_linear role.
    static OutputColor open(const ExrOptions& options, const std::string& where = "--colorspace",
                            const std::string& linear_where = "--ocio-linear");

    const std::string& name() const;
    // The space's primaries and white, where they are known (the program's
    // own spaces); null otherwise.
    const Chromaticities* chromaticities() const;
    // Whether black stays black: a star plate's black sky can then skip the work.
    bool keeps_black() const;
    // One pixel's red, green and blue, in place.
    void apply(float rgb[3]) const;

    // The studio config's space taken as the node's linear Rec. 709, for a
    // config without an aces_interchange role; empty otherwise.
    const std::string& assumed_linear() const;
    // What to warn of when that space was assumed, not named (the config's
    // scene_linear role); empty otherwise.
    std::string assumption_warning() const;
    // Throws UserError naming the space and its config when `nan_pixels` of a
    // frame's pixels came out of the conversion as NaN.
    void refuse_nan(size_t nan_pixels) const;

    struct Impl;

  private:
    std::shared_ptr<const Impl> impl_;
};

// What a written frame holds in each pixel: the node's RGBA converted to the
// output colour space, with the chosen alpha. Both the EXR writer and the Python
// module go through apply(), so their frames agree bit for bit.
class OutputTransform {
  public:
    OutputTransform(const OutputColor& color, AlphaMode alpha)
        : color_(color), coverage_(alpha == AlphaMode::COVERAGE) {}

    // One RGBA pixel; `in` and `out` may be the same.
    void apply(const float* in, float* out) const {
        float rgb[3] = {in[0], in[1], in[2]};
        color_.apply(rgb);
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = coverage_ ? coverage(rgb[0], rgb[1], rgb[2]) : 0.0f;
    }
    const OutputColor& color() const { return color_; }

    // min(1, max(R, G, B)), 0 for black and for negative or NaN light.
    static float coverage(float r, float g, float b) {
        float m = r > g ? r : g;
        m = m > b ? m : b;
        if (!(m > 0.0f)) return 0.0f;
        return m < 1.0f ? m : 1.0f;
    }

  private:
    OutputColor color_;
    bool coverage_;
};
