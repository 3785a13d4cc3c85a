#pragma once
// The renderer settings a node with default knobs makes, for a given screen
// window: brightness 5, bias 1, saturation 0.4, threshold 0.0001, ceiling 0.5,
// star size 2.5, perspective, 3D stars with parallax 100.
#include "libimgops/stars.h"

inline StarRendererData node_default_settings(double left, double right, double bottom,
                                              double top) {
    StarRendererData d = {};
    d.left = left, d.right = right, d.bottom = bottom, d.top = top;
    d.star_size_x = d.star_size_y = 2.5;
    d.lum_threshold = 0.0001;
    d.lum_max = 0.5;
    d.brightness = 5;
    d.saturation = 0.4;
    d.inv_bias = 1;
    d.tint_color = {{1, 1, 1}};
    d.parallax = 100;
    d.projection = OP_STARS_PERSPECTIVE;
    d.lines = OP_STARS_LINES_ALL;
    d.threed = true;
    return d;
}
