#pragma once
// The unit of a map's pixels. A pixel holds radiance in luminance per square
// arcminute: a star's light, the sum over the map of pixel value × pixel
// solid angle (in square arcminutes), is its luminance × brightness in each
// of red, green and blue (times its colour). Per square arcminute rather
// than per steradian so that the brightest star's peak in a 65536-pixel-wide
// half-float map stays far inside half's range, while the faintest drawn
// stars of an 8192-wide map stay above half's smallest values.
#include <cmath>

// Square arcminutes in a steradian: (180 · 60 / π)².
const double SKY_MAP_ARCMIN2_PER_SR = (180.0 * 60.0 / M_PI) * (180.0 * 60.0 / M_PI);

const char* const SKY_MAP_RADIANCE_UNIT =
    "luminance per square arcminute: a star's luminance x brightness is the sum of pixel "
    "value x pixel solid angle in square arcminutes";

// How a plate of the node (nocteva render) reaches the same unit: the node
// draws a star of luminance L with a sum of pixel values 4 pi sx sy L
// brightness, sx and sy its spot radii in pixels (star_size x star_aspect
// and star_size, in 1/2000 of the frame's width).
const char* const SKY_MAP_PLATE_FACTOR =
    "map radiance = plate value / (4 pi sx sy omega), sx and sy the node's spot radii in "
    "pixels (star_size x star_aspect x width / 2000 and star_size x width / 2000), omega a "
    "plate pixel's solid angle in square arcminutes";
