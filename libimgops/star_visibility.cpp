#include "libimgops/star_visibility.h"

namespace {

// A form's margin per unit of its coefficients' reach, and per unit of the
// star's weight: they cover a rough direction's error of 1e-5 per component ten
// times over, and the roundings.
const double kMarginPerReach = 1e-4;
const double kMarginPerWeight = 1e-9;

}  // namespace

UnseenForms unseen_forms(const DblMatrix4& xform, const StarScreen* screen, double reach_x,
                         double reach_y) {
    const double* m = xform.v;
    UnseenForms f;
    // The form k_c * p[c] + k_w * p[3], where p = v * xform.
    auto set = [&](int form, int c, double k_c, double k_w) {
        double reach = 0;
        for (int i = 0; i < 3; i++) {
            f.coef[i][form] = k_c * m[4 * i + c] + k_w * m[4 * i + 3];
            reach += fabs(f.coef[i][form]);
        }
        f.coef[3][form] = k_c * m[12 + c] + k_w * m[15];
        f.margin[form] = kMarginPerReach * reach;
        f.per_weight[form] = kMarginPerWeight * fabs(f.coef[3][form]);
    };
    set(0, 3, 0, -1);  // behind the camera: -w > 0
    set(1, 2, -1, 0);  // on the far side: -z > 0
    if (screen) {
        // px = ax x / w + bx and py = ay y / w + by; beyond a side is a sign of
        // a form in x, y and w wherever w > 0, and where w <= 0 the star is
        // hidden, or not finite on the picture, and never drawn either way.
        const StarScreen& s = *screen;
        const double ax = s.width / (s.right - s.left), bx = -s.width * s.left / (s.right - s.left);
        const double ay = -s.height / (s.top - s.bottom),
                     by = s.height * s.top / (s.top - s.bottom);
        set(2, 0, ax, bx - s.width - reach_x);   // right
        set(3, 0, -ax, -(bx + reach_x));         // left
        set(4, 1, ay, by - s.height - reach_y);  // below
        set(5, 1, -ay, -(by + reach_y));         // above
    }
    // Anything not finite, and the forms tell nothing at all.
    bool finite = true;
    for (int k = 0; k < UnseenForms::kForms; k++) {
        for (int i = 0; i < 4; i++) finite &= (bool)isfinite(f.coef[i][k]);
        finite &= isfinite(f.margin[k]) && isfinite(f.per_weight[k]);
    }
    if (!finite) f = UnseenForms();
    return f;
}
