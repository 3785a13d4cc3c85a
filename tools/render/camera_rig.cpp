#include "tools/render/camera_rig.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/common/user_error.h"

namespace {

const double DEG = M_PI / 180.0;

// 3x3 product c = a × b, row-major.
void mul3(const double a[9], const double b[9], double c[9]) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c[r * 3 + k] = a[r * 3] * b[k] + a[r * 3 + 1] * b[3 + k] + a[r * 3 + 2] * b[6 + k];
}

}  // namespace

void camera_world_matrix(const CameraPose& pose, double m[16]) {
    double cx = std::cos(pose.rotate[0] * DEG), sx = std::sin(pose.rotate[0] * DEG);
    double cy = std::cos(pose.rotate[1] * DEG), sy = std::sin(pose.rotate[1] * DEG);
    double cz = std::cos(pose.rotate[2] * DEG), sz = std::sin(pose.rotate[2] * DEG);
    // Right-handed rotations for column vectors, row-major here.
    const double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    double yx[9], r[9];
    mul3(ry, rx, yx);
    mul3(yx, rz, r);
    // Column-major storage: element (row, col) at col * 4 + row.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[col * 4 + row] = r[row * 3 + col];
    m[3] = m[7] = m[11] = 0;
    m[12] = pose.translate[0];
    m[13] = pose.translate[1];
    m[14] = pose.translate[2];
    m[15] = 1;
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
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ') ++p;
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(v)) break;
        out.push_back(v);
        p = end;
        while (*p == ' ') ++p;
        if (*p != ',') break;
        ++p;
    }
    if (*p != '\0' || out.size() != n)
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
