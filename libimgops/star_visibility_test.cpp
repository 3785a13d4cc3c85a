#include "libimgops/star_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

TEST(RoughDirection, WithinItsBoundOfTheExactDirection) {
    // The sine and cosine over a dense sweep of the range, where the table wraps
    // round, and its ends; then whole directions, which the exact path takes
    // through single precision, against a bound of 1e-5 per component.
    double worst = 0;
    auto check = [&](double degrees) {
        double s, c;
        rough_sincos_degrees(degrees, s, c);
        const double x = degrees * M_PI / 180;
        worst = std::max({worst, std::fabs(s - std::sin(x)), std::fabs(c - std::cos(x))});
    };
    for (int i = -2000000; i <= 2000000; i++) check(720.0 * i / 2000000);
    for (double x : {-360.0, 0.0, 360.0})
        for (double d : {-1e-10, 0.0, 1e-10}) check(x + d);
    check(-720), check(720);
    EXPECT_LT(worst, 3e-6);

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-720, 720);
    double worst_direction = 0;
    for (int i = 0; i < 1000000; i++) {
        const double lon = u(rng), lat = u(rng) / 4;
        StarDirection rough;
        ASSERT_TRUE(rough_star_direction(lon, lat, -1, 0, rough));
        const StarDirection exact = star_direction(lon, lat, -1, 0);
        for (int k = 0; k < 3; k++)
            worst_direction = std::max(worst_direction, std::fabs(rough.v[k] - exact.v[k]));
    }
    EXPECT_LT(worst_direction, 1e-5);
    StarDirection unused;
    EXPECT_FALSE(rough_star_direction(721, 0, -1, 0, unused));
    EXPECT_FALSE(rough_star_direction(0, NAN, -1, 0, unused));
}

TEST(RoughDirection, SurelyHiddenNeverHidesAVisibleStar) {
    // A rough direction is within 1e-5 of the exact one per component. Stars
    // right at the edges of what a camera sample sees (w or z crossing 0),
    // found float by float the way the angles reach the projection, and stars
    // anywhere, through perspective and plain view matrices, some scaled and
    // with 3D stars: whatever error in that bound the rough direction carries,
    // a star it calls surely hidden must be hidden.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0, 1);
    const StarScreen screen = {100, 100, -1, 1, -1, 1};
    const double e = 1e-5;
    const double errors[][3] = {{0, 0, 0}, {e, e, e}, {-e, -e, -e}, {e, -e, e}, {-e, e, -e}};
    int edges = 0, hidden = 0;
    for (int trial = 0; trial < 400; trial++) {
        double a[3] = {u(rng) * 6.3, u(rng) * 3 - 1.5, u(rng) * 6.3};
        DblMatrix4 view = DblMatrix4::from_euler_angles(a);
        if (trial % 3 == 1) view(3, 0) = u(rng) - 0.5, view(3, 2) = u(rng) - 0.5;
        if (trial % 5 == 2)
            for (int i = 0; i < 3; i++) view(i, i) *= 0.1 + 10 * u(rng);
        const bool perspective = trial % 2 == 0;
        const DblMatrix4 xform = perspective ? view * DblMatrix4::perspective(1.5, 0.1, -1) : view;
        const op_stars_projection proj =
            perspective ? OP_STARS_PERSPECTIVE : OP_STARS_HEMISPHERICAL;
        const UnseenForms forms = unseen_forms(xform);
        const double distance = trial % 4 == 3 ? 0.5 + 20 * u(rng) : -1, parallax = 0;

        auto check = [&](float lon, float lat) {
            const StarDirection exact = star_direction(lon, lat, distance, parallax);
            Vector2 out;
            const bool visible = project_star(exact, xform, proj, screen, out);
            for (const auto& err : errors) {
                StarDirection rough = exact;
                for (int i = 0; i < 3; i++) rough.v[i] += err[i];
                const bool surely = surely_unseen(forms, rough);
                hidden += surely;
                ASSERT_FALSE(surely && visible)
                    << "trial " << trial << " lon " << lon << " lat " << lat;
            }
        };
        for (int i = 0; i < 20; i++) check((float)(u(rng) * 360 - 180), (float)(u(rng) * 180 - 90));

        for (int column : {2, 3}) {  // z, then w
            auto along = [&](float lat_deg, float lon_deg) {
                StarDirection d = star_direction(lon_deg, lat_deg, distance, parallax);
                const double* m = xform.v;
                return d.v[0] * m[column] + d.v[1] * m[4 + column] + d.v[2] * m[8 + column] +
                       d.v[3] * m[12 + column];
            };
            const float lon = (float)(u(rng) * 360 - 180);
            // Bisect the latitude, as floats, to where the sign changes.
            float lo = -90, hi = 90;
            if ((along(lo, lon) < 0) == (along(hi, lon) < 0)) continue;
            while (true) {
                const float mid = lo + (hi - lo) / 2;
                if (mid == lo || mid == hi) break;
                ((along(mid, lon) < 0) == (along(lo, lon) < 0) ? lo : hi) = mid;
            }
            float lat = lo;
            for (int i = 0; i < 8; i++) lat = std::nextafter(lat, -100.0f);
            for (int i = 0; i < 17; i++, lat = std::nextafter(lat, 100.0f)) check(lon, lat);
            edges++;
        }
    }
    EXPECT_GT(edges, 300);
    EXPECT_GT(hidden, 5000);  // not vacuous: most stars behind a camera are told hidden
}

TEST(RoughDirection, SurelyOffPictureNeverDropsAStarOnIt) {
    // Stars right where a perspective sample puts them reach pixels beyond a
    // side of the picture, found float by float the way the angles reach the
    // projection, and stars anywhere; windows of every shape, mirrored ones
    // too, and 3D stars. Whatever error within its bound the rough direction
    // carries, a star it calls surely off the picture must be hidden or lie
    // beyond that reach.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    const double e = 1e-5;
    const double errors[][3] = {{0, 0, 0}, {e, e, e}, {-e, -e, -e}, {e, -e, e}, {-e, e, -e}};
    int edges = 0, off = 0, missed_sides = 0;
    for (int trial = 0; trial < 300; trial++) {
        double a[3] = {u(rng) * 6.3, u(rng) * 3 - 1.5, u(rng) * 6.3};
        DblMatrix4 view = DblMatrix4::from_euler_angles(a);
        if (trial % 3 == 1) view(3, 0) = u(rng) - 0.5, view(3, 1) = u(rng) - 0.5;
        const DblMatrix4 xform = view * DblMatrix4::perspective(0.5 + 3 * u(rng), 0.1, -1);
        const double half_w = 0.2 + 2 * u(rng), half_h = 0.2 + 2 * u(rng);
        const double cx = u(rng) - 0.5, cy = u(rng) - 0.5;
        StarScreen screen = {200 + (int)(2000 * u(rng)),
                             100 + (int)(1000 * u(rng)),
                             cx - half_w,
                             cx + half_w,
                             cy - half_h,
                             cy + half_h};
        if (trial % 4 == 1) std::swap(screen.left, screen.right);
        if (trial % 5 == 2) std::swap(screen.bottom, screen.top);
        const double reach_x = 2 + 20 * u(rng), reach_y = 2 + 20 * u(rng);
        const UnseenForms forms = unseen_forms(xform, &screen, reach_x, reach_y);
        // The window mapping px = ax x / w + bx, py = ay y / w + by.
        const double ax = screen.width / (screen.right - screen.left);
        const double bx = -screen.width * screen.left / (screen.right - screen.left);
        const double ay = -screen.height / (screen.top - screen.bottom);
        const double by = screen.height * screen.top / (screen.top - screen.bottom);
        const double distance = trial % 4 == 3 ? 0.5 + 20 * u(rng) : -1, parallax = 0;

        auto check = [&](float lon, float lat) {
            const StarDirection exact = star_direction(lon, lat, distance, parallax);
            Vector2 at;
            const bool visible = project_star(exact, xform, OP_STARS_PERSPECTIVE, screen, at);
            // Where it lands, in double precision, to the last bit that matters.
            const double* m = xform.v;
            const double* v = exact.v;
            const double w = v[0] * m[3] + v[1] * m[7] + v[2] * m[11] + v[3] * m[15];
            const double px =
                ax * ((v[0] * m[0] + v[1] * m[4] + v[2] * m[8] + v[3] * m[12]) / w) + bx;
            const double py =
                ay * ((v[0] * m[1] + v[1] * m[5] + v[2] * m[9] + v[3] * m[13]) / w) + by;
            const bool beyond = !(w > 0) || px - reach_x > screen.width || px + reach_x < 0 ||
                                py - reach_y > screen.height || py + reach_y < 0;
            // Well in front and well beyond a side, whichever: told so.
            const double far = 100;
            const bool clearly =
                w > 0.5 && (px - reach_x > screen.width + far || px + reach_x < -far ||
                            py - reach_y > screen.height + far || py + reach_y < -far);
            missed_sides += clearly && !surely_unseen(forms, exact);
            for (const auto& err : errors) {
                StarDirection rough = exact;
                for (int i = 0; i < 3; i++) rough.v[i] += err[i];
                const bool surely = surely_unseen(forms, rough);
                off += surely;
                ASSERT_FALSE(surely && visible && !beyond)
                    << "trial " << trial << " lon " << lon << " lat " << lat << " at " << at[0]
                    << ", " << at[1];
            }
        };
        for (int i = 0; i < 20; i++) check((float)(u(rng) * 360 - 180), (float)(u(rng) * 180 - 90));

        // Each side as the form k * coordinate + kw * w that changes sign there.
        const double sides[4][3] = {
            {0, ax, bx - screen.width - reach_x},
            {0, -ax, -(bx + reach_x)},
            {1, ay, by - screen.height - reach_y},
            {1, -ay, -(by + reach_y)},
        };
        for (const auto& side : sides) {
            const float lon = (float)(u(rng) * 360 - 180);
            auto form = [&](float lat) {
                StarDirection d = star_direction(lon, lat, distance, parallax);
                const double* m = xform.v;
                const int j = (int)side[0];
                const double coord =
                    d.v[0] * m[j] + d.v[1] * m[4 + j] + d.v[2] * m[8 + j] + d.v[3] * m[12 + j];
                const double w = d.v[0] * m[3] + d.v[1] * m[7] + d.v[2] * m[11] + d.v[3] * m[15];
                return side[1] * coord + side[2] * w;
            };
            // A sign change over a degree of latitude, then bisected as floats.
            float lo = -90, hi = -89;
            while (hi <= 90 && (form(lo) < 0) == (form(hi) < 0)) lo = hi, hi += 1;
            if (hi > 90) continue;
            while (true) {
                const float mid = lo + (hi - lo) / 2;
                if (mid == lo || mid == hi) break;
                ((form(mid) < 0) == (form(lo) < 0) ? lo : hi) = mid;
            }
            float lat = lo;
            for (int i = 0; i < 8; i++) lat = std::nextafter(lat, -100.0f);
            for (int i = 0; i < 17; i++, lat = std::nextafter(lat, 100.0f)) check(lon, lat);
            edges++;
        }
    }
    EXPECT_GT(edges, 500);
    EXPECT_GT(off, 5000);  // not vacuous: most stars off a narrow view are told so
    EXPECT_EQ(missed_sides, 0);
}
