#pragma once
// The command line's camera: a position, a rotation in degrees applied in the
// compositor's default order (Z first, then X, then Y), a focal length and the
// film back, in millimetres. Its world matrix is built the way the compositor
// builds a camera's: world = translate × rotateY × rotateX × rotateZ, for
// column vectors, stored column by column (the translation in elements 12 to 14),
// the camera looking down its own −Z axis with +Y up.
#include <string>
#include <vector>

struct CameraPose {
    double translate[3] = {0, 0, 0};
    double rotate[3] = {0, 0, 0};  // degrees about X, Y and Z
    double focal = 50.0;
    double haperture = 24.576;
    double vaperture = 18.672;
    // The window: the picture turned by win_roll degrees counter-clockwise,
    // scaled and moved in units of half its width and height.
    double win_translate[2] = {0, 0};
    double win_scale[2] = {1, 1};
    double win_roll = 0;
};

// The camera-to-world matrix of a pose, 16 values in the storage order above.
void camera_world_matrix(const CameraPose& pose, double m[16]);

// The rotation that aims an upright camera at a point of the sky given by its
// right ascension and declination in degrees, with a roll about the view axis.
// North is up, and the sky is seen as from the inside: east to the left.
void aim_at_sky(double ra, double dec, double roll, double rotate[3]);

// Parses "RA,DEC" or "RA,DEC,ROLL" (degrees); throws UserError.
void parse_look_at(const std::string& text, double& ra, double& dec, double& roll);

// Parses exactly n comma-separated numbers (e.g. "0,0,5"); throws UserError
// naming `what` when the text is not that.
std::vector<double> parse_numbers(const std::string& text, size_t n, const char* what);
