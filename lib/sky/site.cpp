/*
 * Turns "LAT,LON[,HEIGHT]" text, or a Site built elsewhere, into a range-checked Site with its
 * longitude within -180..180. Every error message starts with the flag and the values as given.
 */
#include "lib/sky/site.h"

#include <cmath>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"
#include "lib/sky/number_list.h"

namespace {

// `bad` starts the message: the flag and the value as given.
Site checked(const Site& raw, const std::string& bad) {
    // Each test is written as a negated range so that NaN fails it too, which can reach
    // checked_site.
    if (!(raw.latitude >= -90 && raw.latitude <= 90))
        throw UserError(bad + "latitude must be within -90..90 degrees");
    if (!(raw.longitude >= -180 && raw.longitude <= 360))
        throw UserError(bad + "longitude must be within -180..360 degrees (east positive)");
    if (!(raw.height >= -12000 && raw.height <= 100000))
        throw UserError(bad + "height must be within -12000..100000 metres");
    Site s = raw;
    // East longitudes past 180 fold to the west, so 270 becomes -90 and 360 becomes 0.
    if (s.longitude > 180) s.longitude -= 360;
    return s;
}

}  // namespace

Site parse_site(const std::string& text, const char* flag) {
    const std::string bad = std::string("bad ") + flag + " '" + text + "': ";
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() < 2 || v.size() > 3)
        throw UserError(bad +
                        "expected LAT,LON or LAT,LON,HEIGHT (degrees north and east, "
                        "metres), e.g. 51.4779,-0.0015,46");
    // With only two numbers the height is 0 metres.
    return checked({v[0], v[1], v.size() == 3 ? v[2] : 0.0}, bad);
}

Site checked_site(const Site& site, const char* flag) {
    // With no original text, the message shows the three numbers rebuilt as text.
    return checked(site, std::string("bad ") + flag + " '" + readable_number_text(site.latitude) +
                             "," + readable_number_text(site.longitude) + "," +
                             readable_number_text(site.height) + "': ");
}
