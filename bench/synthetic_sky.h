#pragma once
// A seeded synthetic star catalogue the size of Tycho-2, for benchmarks: positions
// uniform on the sphere, magnitudes with the density of a magnitude-limited
// survey (proportional to 10^(0.4 m), between -1.5 and 12.5), luminance
// 10^(-0.4 m) and colours spread over real stellar colours.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "libimgops/star_database.h"

namespace synthetic_sky {

const unsigned kTycho2Stars = 2500000;

// Records of a database: header ("DUZOROV1" or "RORUDUV2") first, then the stars.
// Version-2 stars get distances between 1 and 1000 units.
inline std::vector<star> generate(unsigned stars, unsigned seed = 1, bool version2 = false) {
    static_assert(sizeof(star) == 32, "a record is 32 bytes");
    std::vector<star> records(size_t(stars) + 1);
    std::memset(records.data(), 0, records.size() * sizeof(star));
    std::memcpy(&records[0], version2 ? "RORUDUV2" : "DUZOROV1", 8);

    // sRGB colours of spectral classes O..M and their share in a bright catalogue.
    struct Class {
        unsigned char rgb[3];
        double share;
    };
    static const Class classes[] = {
        {{155, 176, 255}, 0.01}, {{170, 191, 255}, 0.10}, {{202, 215, 255}, 0.20},
        {{248, 247, 255}, 0.20}, {{255, 244, 234}, 0.20}, {{255, 210, 161}, 0.24},
        {{255, 204, 111}, 0.05},
    };
    std::vector<double> shares;
    for (const Class& c : classes) shares.push_back(c.share);

    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::discrete_distribution<int> pick(shares.begin(), shares.end());
    std::uniform_int_distribution<int> jitter(-12, 12);
    const double lo = std::pow(10.0, 0.4 * -1.5), hi = std::pow(10.0, 0.4 * 12.5);
    for (unsigned i = 1; i <= stars; i++) {
        star& s = records[i];
        s.longitude = u(rng) * 360 - 180;
        s.latitude = std::asin(2 * u(rng) - 1) * (180 / M_PI);
        double m = std::log10(lo + u(rng) * (hi - lo)) / 0.4;  // inverse of the CDF
        s.luminance = (float)std::pow(10.0, -0.4 * m);
        const Class& c = classes[pick(rng)];
        for (int ch = 0; ch < 3; ch++) {
            int v = c.rgb[ch] + jitter(rng);
            s.color[ch] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        s.distance = version2 ? 1 + 999 * u(rng) : 0;
    }
    return records;
}

// Writes the records as a database file (little-endian hosts only, like the reader).
inline void write(const std::string& path, const std::vector<star>& records) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    size_t n = std::fwrite(records.data(), sizeof(star), records.size(), f);
    if (std::fclose(f) != 0 || n != records.size())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace synthetic_sky
