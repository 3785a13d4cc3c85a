#pragma once
// Synthetic star databases for benchmarks and scale tests: positions uniform
// on the sphere, magnitudes with density ∝ 10^(0.4·m) (the count of stars
// grows about 2.5 times per magnitude, as in a uniform star field), colours
// drawn from the B−V distribution of the Hipparcos catalogue, and optional
// distances uniform in volume. The same seed gives the same database.
#include <cmath>

#include "base/types.h"
#include "lib/catalog/database_writer.h"

struct SynthOptions {
    // Stars of the Galaxy model (galaxy_synth.h) in place of a uniform sky:
    // their number follows from the model and the magnitude window
    // fainter_than < V < brighter_than; distances are the model's.
    bool galaxy = false;
    double fainter_than = -HUGE_VAL, brighter_than = 12;
    u64 stars = 100000;
    u64 seed = 1;
    double brightest = -1.5, faintest = 12.0;  // magnitude range
    double zero_point = 0;
    bool distances = false;               // version 2
    double nearest = 1, farthest = 1000;  // parsecs
    double scene_units_per_parsec = 1;
};

// Generates opt.stars stars, or with opt.galaxy the Galaxy model's stars of
// the magnitude window, into `writer` (whose version must be 2 when
// distances are asked for) and finishes it. Raises UserError for bad options.
void synthesize_stars(const SynthOptions& opt, StarDatabaseWriter& writer);

// A small, fast, seedable generator (xoshiro256**) whose sequence is fixed
// by this code, not by a library.
class StarRandom {
  public:
    explicit StarRandom(u64 seed);
    u64 next() {
        u64 r = rotl(s[1] * 5, 7) * 9;
        u64 t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return r;
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

  private:
    static u64 rotl(u64 x, int k) { return (x << k) | (x >> (64 - k)); }
    u64 s[4];
};
