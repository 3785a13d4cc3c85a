#pragma once
// The camera's film back against the output format. The node spreads the
// camera's vertical aperture over the frame's height and its horizontal
// aperture, times the pixel aspect, over the frame's width, so a picture is
// undistorted (round spots, true angles once pixels are shown at their aspect)
// only when the film back has the shape of the frame's pixels' footprint:
// vaperture / haperture = height / width.
#include <string>

// The vertical aperture in mm that fits `haperture` (mm) to a width × height
// frame. The pixel aspect cancels: the node already widens the horizontal
// window by it.
double fitted_vaperture(double haperture, int width, int height);

// How much a film back stretches the picture vertically on a width × height
// frame: 1 when it fits, 0.740 for a 4:3 film back on a 16:9 frame (the
// picture squashed to 0.740 of its height, spots 1.35 times wider than tall).
double film_back_stretch(double haperture, double vaperture, int width, int height);

// A one-line warning for a film back that stretches the picture by more than
// 0.1%, naming the factor; empty when it fits.
std::string film_back_warning(double haperture, double vaperture, int width, int height);
