#pragma once
// One star as the catalogue tools handle it, and its database record (the
// record format itself belongs to the engine, which reads it).
#include "lib/catalog/star_color.h"
#include "libimgops/stars.h"

struct CatalogStar {
    double longitude = 0;  // degrees, 0 to 360
    double latitude = 0;   // degrees, -90 to 90
    float luminance = 0;
    StarRgb color = STAR_WHITE;
    double distance = 0;  // scene units; 0 means infinitely far (version 2 only)
};

inline star to_star_record(const CatalogStar& s) {
    star r;
    r.longitude = s.longitude;
    r.latitude = s.latitude;
    r.luminance = s.luminance;
    r.color[0] = s.color.r;
    r.color[1] = s.color.g;
    r.color[2] = s.color.b;
    r.pad = 0;
    r.distance = s.distance;
    return r;
}

// A version-1 record's distance bytes are padding: its star is infinitely far.
inline CatalogStar from_star_record(const star& r, bool with_distance) {
    CatalogStar s;
    s.longitude = r.longitude;
    s.latitude = r.latitude;
    s.luminance = r.luminance;
    s.color = StarRgb{r.color[0], r.color[1], r.color[2]};
    s.distance = with_distance ? r.distance : 0.0;
    return s;
}
