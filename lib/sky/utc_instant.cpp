#include "lib/sky/utc_instant.h"

#include <erfa.h>
#include <erfam.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lib/common/user_error.h"

namespace {

// Reads exactly `n` digits at p.
bool digits(const char*& p, int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        out = out * 10 + (*p - '0');
    }
    return true;
}

// Whether the UTC day ends with a (positive) leap second: TAI - UTC, as
// ERFA's table has it, grows by one second from this day to the next.
bool ends_with_leap_second(int year, int month, int day) {
    double djm0, djm, today, tomorrow, fraction;
    int y, mo, d;
    if (eraCal2jd(year, month, day, &djm0, &djm) != 0) return false;
    if (eraJd2cal(djm0, djm + 1, &y, &mo, &d, &fraction) != 0) return false;
    if (eraDat(year, month, day, 0.0, &today) < 0 || eraDat(y, mo, d, 0.0, &tomorrow) < 0)
        return false;
    return tomorrow - today == 1.0;
}

}  // namespace

UtcInstant parse_utc(const std::string& text, const char* flag) {
    const std::string bad = std::string("bad ") + flag + " '" + text + "': ";
    const char* p = text.c_str();
    int year, month, day, hour, minute, offset_h = 0, offset_m = 0;
    double second = 0;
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
        if (ok && *p == ':') ++p;
        ok = ok && digits(p, 2, offset_m) && offset_h <= 18 && offset_m < 60;
    } else {
        ok = false;
    }
    if (!ok || *p != '\0')
        throw UserError(bad +
                        "expected a UTC time such as 2026-12-13T02:30:00Z (or with an offset "
                        "from UTC such as 2026-12-13T03:30:00+01:00)");
    // Date and time of day as given, before the offset moves them to UTC.
    double djm0, djm;
    if (eraCal2jd(year, month, day, &djm0, &djm) != 0 || hour > 23 || minute > 59 || second >= 61)
        throw UserError(bad + "no such date or time of day");
    if (year < UTC_FIRST_YEAR || year > UTC_LAST_YEAR)
        throw UserError(bad + "the year must be within " + std::to_string(UTC_FIRST_YEAR) + ".." +
                        std::to_string(UTC_LAST_YEAR));
    // An offset names local time: UTC is that much earlier (east) or later.
    // Offsets are whole minutes of the civil clock, so the minute moves on the
    // calendar, never across a leap second.
    int minutes = hour * 60 + minute - sign * (offset_h * 60 + offset_m);
    const int day_shift = minutes < 0 ? -1 : minutes >= 1440 ? 1 : 0;
    minutes -= day_shift * 1440;
    if (day_shift) {
        double fraction;
        eraJd2cal(djm0, djm + day_shift, &year, &month, &day, &fraction);
    }
    hour = minutes / 60;
    minute = minutes % 60;
    if (second >= 60 && !(hour == 23 && minute == 59 && ends_with_leap_second(year, month, day)))
        throw UserError(bad +
                        "second 60 exists only in a minute that ends with a leap second, such as "
                        "2016-12-31T23:59:60Z");
    UtcInstant t;
    if (eraDtf2d("UTC", year, month, day, hour, minute, second, &t.jd1, &t.jd2) < 0)
        throw UserError(bad + "no such date or time of day");
    return t;
}

std::optional<UtcInstant> utc_after_checked(const UtcInstant& t, double seconds) {
    // Counted in TAI, which has no leap seconds.
    double tai1, tai2;
    if (eraUtctai(t.jd1, t.jd2, &tai1, &tai2) < 0) return std::nullopt;
    tai2 += seconds / ERFA_DAYSEC;
    UtcInstant out;
    if (eraTaiutc(tai1, tai2, &out.jd1, &out.jd2) < 0) return std::nullopt;
    return out;
}

UtcInstant utc_after(const UtcInstant& t, double seconds) {
    std::optional<UtcInstant> out = utc_after_checked(t, seconds);
    return out ? *out : UtcInstant();
}

int utc_year(const UtcInstant& t) {
    int y, mo, d;
    double fraction;
    if (eraJd2cal(t.jd1, t.jd2, &y, &mo, &d, &fraction) != 0) return 0;
    return y;
}

bool utc_in_window(const UtcInstant& t) {
    const int year = utc_year(t);
    return year >= UTC_FIRST_YEAR && year <= UTC_LAST_YEAR;
}

std::string utc_text(const UtcInstant& t) {
    int y, mo, d, hmsf[4];
    eraD2dtf("UTC", 3, t.jd1, t.jd2, &y, &mo, &d, hmsf);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, hmsf[0],
                  hmsf[1], hmsf[2], hmsf[3]);
    return buf;
}
