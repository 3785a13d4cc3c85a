/*
 * Reads ISO 8601 UTC text by hand, then turns it into ERFA's two-part Julian date, shifts instants
 * in TAI and formats them back. parse_utc checks the syntax first, then ERFA checks the calendar,
 * then the year range is checked, and only then is a local offset removed through utc_after.
 */
#include "tools/sky/utc_instant.h"

#include <erfa.h>
#include <erfam.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/common/user_error.h"

namespace {

// Reads exactly `n` digits at p.
bool digits(const char*& p, int n, int& out) {
    // On failure p is left on the first non-digit, which is enough because the caller then throws.
    out = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        out = out * 10 + (*p - '0');
    }
    return true;
}

}  // namespace

UtcInstant parse_utc(const std::string& text, const char* flag) {
    const std::string bad = std::string("bad ") + flag + " '" + text + "': ";
    const char* p = text.c_str();
    int year, month, day, hour, minute, offset_h = 0, offset_m = 0;
    double second = 0;
    // The lone ++p is always true and only steps over the date–time separator.
    bool ok = digits(p, 4, year) && *p++ == '-' && digits(p, 2, month) && *p++ == '-' &&
              digits(p, 2, day) && (*p == 'T' || *p == 't' || *p == ' ') && ++p &&
              digits(p, 2, hour) && *p++ == ':' && digits(p, 2, minute);
    if (ok && *p == ':') {
        ++p;
        int whole;
        ok = digits(p, 2, whole);
        second = whole;
        if (ok && *p == '.') {
            const char* start = p;
            // strtod starts at the '.', so ".25" adds 0.25; requiring p past start+1 rejects a
            // bare '.' with no digits.
            second += std::strtod(start, const_cast<char**>(&p));
            ok = p > start + 1;
        }
    }
    int sign = 0;
    if (ok && (*p == 'Z' || *p == 'z')) {
        ++p;
    } else if (ok && (*p == '+' || *p == '-')) {
        sign = *p++ == '+' ? 1 : -1;
        ok = digits(p, 2, offset_h);
        // The colon is optional, so "+05:30" and "+0530" read the same.
        if (ok && *p == ':') ++p;
        ok = ok && digits(p, 2, offset_m) && offset_h <= 18 && offset_m < 60;
    } else {
        ok = false;
    }
    if (!ok || *p != '\0')
        throw UserError(bad +
                        "expected a UTC time such as 2026-12-13T02:30:00Z (or with an offset "
                        "from UTC such as 2026-12-13T03:30:00+01:00)");
    UtcInstant t;
    const int status = eraDtf2d("UTC", year, month, day, hour, minute, second, &t.jd1, &t.jd2);
    // A negative ERFA status means the date or time was rejected; positive statuses are warnings
    // and pass.
    if (status < 0 || hour > 23 || minute > 59)
        throw UserError(bad + "no such date or time of day");
    if (year < 1800 || year > 2200) throw UserError(bad + "the year must be within 1800..2200");
    // An offset names local time: UTC is that much earlier (east) or later.
    if (sign) t = utc_after(t, -sign * (offset_h * 3600.0 + offset_m * 60.0));
    return t;
}

UtcInstant utc_after(const UtcInstant& t, double seconds) {
    // Counted in TAI, which has no leap seconds.
    double tai1, tai2;
    eraUtctai(t.jd1, t.jd2, &tai1, &tai2);
    // Seconds become days and are added to the second part only.
    tai2 += seconds / ERFA_DAYSEC;
    UtcInstant out;
    eraTaiutc(tai1, tai2, &out.jd1, &out.jd2);
    return out;
}

std::string utc_text(const UtcInstant& t) {
    int y, mo, d, hmsf[4];
    // Three decimals make hmsf[3] the milliseconds, rounded.
    eraD2dtf("UTC", 3, t.jd1, t.jd2, &y, &mo, &d, hmsf);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, hmsf[0],
                  hmsf[1], hmsf[2], hmsf[3]);
    return buf;
}
