#pragma once
// Counting the work a frame cannot avoid, for benchmarks; the engine's own
// paths count with NoStarWorkCount, which compiles to nothing.

// Spot pixels cost one expf, streak pixels one expf and two erff.
struct StarWorkCount {
    unsigned long long stars_shaded = 0;    // passed the luminance cull
    unsigned long long stars_directed = 0;  // of those, needed their exact direction
    unsigned long long spot_pixels = 0;
    unsigned long long streak_pixels = 0;
};

struct NoStarWorkCount {};

inline void count_pixel(NoStarWorkCount&, bool) {}
inline void count_pixel(StarWorkCount& c, bool streak) {
    if (streak)
        c.streak_pixels++;
    else
        c.spot_pixels++;
}

inline void count_pixels(NoStarWorkCount&, bool, int) {}
inline void count_pixels(StarWorkCount& c, bool streak, int n) {
    if (streak)
        c.streak_pixels += n;
    else
        c.spot_pixels += n;
}

inline void count_shaded(NoStarWorkCount&) {}
inline void count_shaded(StarWorkCount& c) {
    c.stars_shaded++;
}
inline void count_directed(NoStarWorkCount&) {}
inline void count_directed(StarWorkCount& c) {
    c.stars_directed++;
}
