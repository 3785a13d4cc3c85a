// The fitted sky map against ERFA's full observed-place routine, refraction
// off, over two centuries, every latitude and fields up to 60 degrees wide.
#include "lib/sky/sky_transform.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The map the node ends up with: the knob holds single-precision numbers and
// the node inverts the camera-to-world matrix it builds from them.
Matrix3 as_the_node_sees_it(const Matrix3& map) {
    double knob[16];
    transform_knob_matrix(map, knob);
    Matrix3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = double(float(knob[4 * r + c]));
    return t.inverse();
}

struct Errors {
    double centre = 0, field = 0;  // arcseconds
};

// Stars on a 7 × 7 grid across the picture, placed in the catalogue by
// ERFA's inverse routine and compared with ERFA's eraAtco13 observed place.
Errors check(const Site& site, const UtcInstant& t, double north, const Vec3& axis, double tan_x,
             double tan_y) {
    const ObservedSky sky(site, t, 0.0);
    const Matrix3 m = as_the_node_sees_it(
        fit_sky_map(sky, north, SkyField::picture(axis, {0, 1, 0}, tan_x, tan_y)));
    const Vec3 right = normalized(cross(axis, {0, 1, 0})), up = cross(right, axis);
    const double lon = site.longitude * ERFA_DD2R, lat = site.latitude * ERFA_DD2R;
    Errors e;
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) {
            const double x = tan_x * i / 3, y = tan_y * j / 3;
            const Vec3 d =
                normalized({axis.x + x * right.x + y * up.x, axis.y + x * right.y + y * up.y,
                            axis.z + x * right.z + y * up.z});
            double az, alt, rc, dc, aob, zob, hob, dob, rob, eo;
            observed_from_scene(d, north, az, alt);
            eraAtoc13("A", az * ERFA_DD2R, (90 - alt) * ERFA_DD2R, t.jd1, t.jd2, 0, lon, lat,
                      site.height, 0, 0, 0, 0, 0, 0.55, &rc, &dc);
            eraAtco13(rc, dc, 0, 0, 0, 0, t.jd1, t.jd2, 0, lon, lat, site.height, 0, 0, 0, 0, 0,
                      0.55, &aob, &zob, &hob, &dob, &rob, &eo);
            const Vec3 truth = scene_from_observed(aob * ERFA_DR2D, 90 - zob * ERFA_DR2D, north);
            const double err =
                arcsec_between(m.apply(world_from_icrs(rc * ERFA_DR2D, dc * ERFA_DR2D)), truth);
            if (!i && !j) e.centre = err;
            e.field = std::max(e.field, err);
        }
    return e;
}

// The direction the Earth moves in at t, in the scene: where aberration
// squeezes the field most.
Vec3 apex(const Site& site, const UtcInstant& t, double north, bool across) {
    eraASTROM a;
    double eo;
    eraApco13(t.jd1, t.jd2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.55, &a, &eo);
    double ra, dec;
    eraC2s(a.v, &ra, &dec);
    if (across) dec += dec > 0 ? -M_PI / 2 : M_PI / 2;  // 90 degrees away from the apex
    double az, alt;
    ObservedSky(site, t, 0).observed_from_icrs(ra * ERFA_DR2D, dec * ERFA_DR2D, az, alt);
    return scene_from_observed(az, alt, north);
}

TEST(SkyTransform, MatchesErfaObservedPlacesAcrossCenturiesLatitudesAndFields) {
    const double tan30 = std::tan(30 * M_PI / 180);
    // A 16:9 picture whose corners lie 30 degrees from its centre: 60 degrees
    // across its diagonal.
    const double diag = std::hypot(16.0, 9.0);
    struct Field {
        double tan_x, tan_y, limit;  // limit across the field, arcseconds
    } fields[] = {
        {tan30 * 16 / diag, tan30 * 9 / diag, 3.0},
        // 60 degrees across its width: corners 33.5 degrees out, where a linear
        // map cannot follow aberration as closely.
        {tan30, tan30 * 9 / 16, 3.5},
        {0.1, 0.1 * 9 / 16, 3.0},  // a long lens
    };
    Errors worst;
    int cases = 0;
    for (int year = 1900; year <= 2100; year += 50)
        for (double lat : {-90.0, -64.5, -33.9, 0.0, 19.8, 51.5, 78.2, 90.0}) {
            const Site site{lat, year % 2 ? 151.2 : -70.4, 2400};
            UtcInstant t = parse_utc(
                std::to_string(year) + "-0" + std::to_string(1 + year % 9) + "-13T02:30:00Z",
                "--time");
            const double north = year % 3 ? 0.0 : 37.5;
            std::vector<Vec3> axes = {scene_from_observed(180, 45, north),
                                      scene_from_observed(20, 5, north),
                                      scene_from_observed(0, 90, north),
                                      apex(site, t, north, false), apex(site, t, north, true)};
            for (const Vec3& axis : axes)
                for (const Field& f : fields) {
                    if (std::fabs(axis.y) > 0.999) continue;  // up is undefined straight up
                    Errors e = check(site, t, north, axis, f.tan_x, f.tan_y);
                    worst.centre = std::max(worst.centre, e.centre);
                    if (f.limit == 3.0) worst.field = std::max(worst.field, e.field);
                    ++cases;
                    EXPECT_LT(e.centre, 0.5) << year << " lat " << lat;
                    EXPECT_LT(e.field, f.limit) << year << " lat " << lat;
                }
        }
    std::printf("%d fields; worst at the centre %.3f\", across fields 60 degrees across %.3f\"\n",
                cases, worst.centre, worst.field);
}

}  // namespace
