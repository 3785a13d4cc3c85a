#include "lib/render/camera_rig.h"

#include <cmath>

#include "lib/common/user_error.h"
#include "lib/sky/number_list.h"
#include "ndk/transform.h"

void camera_world_matrix(const CameraPose& pose, double m[16]) {
    // The host's own axis transform, in its default rotation order.
    const double no_scaling[3] = {1, 1, 1};
    const DD::Image::Matrix4d world =
        ndk::axis_transform(pose.translate, pose.rotate, no_scaling, "ZXY");
    for (int i = 0; i < 16; ++i) m[i] = world.array()[i];
}

void aim_at_sky(double ra, double dec, double roll, double rotate[3]) {
    // A star at (ra, dec) lies along (cos dec cos ra, sin dec, cos dec sin ra) in
    // the star renderer's frame, which is the compositor's world with Z negated.
    // The camera's view axis −Z, turned by X then Y, points along
    // (−cos rx sin ry, sin rx, −cos rx cos ry); matching the two gives
    // rx = dec and ry = ra − 90.
    rotate[0] = dec;
    rotate[1] = ra - 90.0;
    rotate[2] = roll;
}

std::vector<double> parse_numbers(const std::string& text, size_t n, const char* what) {
    std::vector<double> out;
    if (!parse_number_list(text, out) || out.size() != n)
        throw UserError(std::string("bad ") + what + " '" + text + "': expected " +
                        std::to_string(n) + " comma-separated numbers");
    return out;
}

void parse_look_at(const std::string& text, double& ra, double& dec, double& roll) {
    size_t commas = 0;
    for (char c : text) commas += c == ',';
    std::vector<double> v;
    try {
        v = parse_numbers(text, commas == 2 ? 3 : 2, "--look-at value");
    } catch (const UserError&) {
        throw UserError("bad --look-at value '" + text +
                        "': expected RA,DEC or RA,DEC,ROLL in degrees");
    }
    if (v[1] < -90 || v[1] > 90)
        throw UserError("bad --look-at value '" + text + "': declination must be within -90..90");
    ra = v[0];
    dec = v[1];
    roll = v.size() == 3 ? v[2] : 0.0;
}
