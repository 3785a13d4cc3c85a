/*
 * Parses "LAT,LON[,HEIGHT]" text into a Site, checking each number's range and throwing UserError
 * with a message that quotes the flag and the text given.
 */
#include "tools/sky/site.h"

#include <cmath>

#include "tools/common/user_error.h"
#include "tools/sky/number_list.h"

Site parse_site(const std::string& text, const char* flag) {
    const std::string bad = std::string("bad ") + flag + " '" + text + "': ";
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() < 2 || v.size() > 3)
        throw UserError(bad +
                        "expected LAT,LON or LAT,LON,HEIGHT (degrees north and east, "
                        "metres), e.g. 51.4779,-0.0015,46");
    if (v[0] < -90 || v[0] > 90) throw UserError(bad + "latitude must be within -90..90 degrees");
    if (v[1] < -180 || v[1] > 360)
        throw UserError(bad + "longitude must be within -180..360 degrees (east positive)");
    if (v.size() == 3 && (v[2] < -12000 || v[2] > 100000))
        throw UserError(bad + "height must be within -12000..100000 metres");
    Site s;
    s.latitude = v[0];
    // A longitude from 180 to 360 is taken as east of Greenwich past the antimeridian and folded
    // to west-negative, so 350 becomes -10; a missing height defaults to 0 metres.
    s.longitude = v[1] > 180 ? v[1] - 360 : v[1];
    s.height = v.size() == 3 ? v[2] : 0.0;
    return s;
}
