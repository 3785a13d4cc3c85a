#pragma once
// An instant in Coordinated Universal Time, held as ERFA holds it: a two-part
// quasi Julian date (jd1 + jd2), whose days with a leap second are 86401 SI
// seconds long.
#include <string>

struct UtcInstant {
    double jd1 = 0, jd2 = 0;
};

// Parses ISO 8601 "YYYY-MM-DDThh:mm[:ss[.fff]]" ending in "Z" or an offset
// from UTC ("+01:00", "-0530"); throws UserError naming `flag`. A leap
// second (":60") is accepted on the days that have one.
UtcInstant parse_utc(const std::string& text, const char* flag);

// The instant `seconds` SI seconds later (or earlier), leap seconds counted.
UtcInstant utc_after(const UtcInstant& t, double seconds);

// "YYYY-MM-DDThh:mm:ss.sssZ", millisecond precision.
std::string utc_text(const UtcInstant& t);
