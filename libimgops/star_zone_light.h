#pragma once
// The light of a set of stars as a zone index keeps it (StarZoneLight), summed
// in double precision: what the index writer adds up for every zone and what
// the renderer takes away again for the stars of a zone it draws.
#include <array>
#include <cmath>

#include "libimgops/star_database.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_zone_format.h"

// star_color_byte_to_linear for every byte, worked out once.
inline float star_zone_linear_color(u8 byte) {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t;
        for (int b = 0; b < 256; b++) t[size_t(b)] = star_color_byte_to_linear(b);
        return t;
    }();
    return table[byte];
}

struct StarLightSum {
    double luminance = 0;
    double colored[3] = {0, 0, 0};

    // A star of luminance that is not positive and finite gives nothing.
    void add(const star& s) {
        const float l = s.luminance;
        if (!(l > 0 && std::isfinite(l))) return;
        luminance += l;
        for (int ch = 0; ch < 3; ch++)
            colored[ch] += (double)l * (double)star_zone_linear_color(s.color[ch]);
    }
    void add(const StarLightSum& o) {
        luminance += o.luminance;
        for (int ch = 0; ch < 3; ch++) colored[ch] += o.colored[ch];
    }
    StarZoneLight rounded() const {
        return {float(luminance), {float(colored[0]), float(colored[1]), float(colored[2])}};
    }
};

// The light of the stars of one zone that the frame does not draw, to be laid
// down as background around the zone's centre.
struct ZoneFaintLight {
    double direction[3];  // unit
    StarLightSum light;
};
