#pragma once
// An instant in Coordinated Universal Time, held as ERFA holds it: a two-part
// quasi Julian date (jd1 + jd2), whose days with a leap second are 86401 SI
// seconds long.
#include <optional>
#include <string>

struct UtcInstant {
    double jd1 = 0, jd2 = 0;
};

// The years an instant may fall in: ERFA's models of the Earth's rotation and
// orientation hold well within them, and so does its table of leap seconds.
const int UTC_FIRST_YEAR = 1800, UTC_LAST_YEAR = 2200;

// Parses ISO 8601 "YYYY-MM-DDThh:mm[:ss[.fff]]" ending in "Z" or an offset
// from UTC ("+01:00", "-0530"); throws UserError naming `flag`. The year
// must be within UTC_FIRST_YEAR..UTC_LAST_YEAR. Second 60 is accepted only in
// a minute that ends with a leap second (23:59 UTC of the days that have one),
// second 61 never.
UtcInstant parse_utc(const std::string& text, const char* flag);

// The instant `seconds` SI seconds later (or earlier), leap seconds counted;
// nothing when ERFA cannot name that date.
std::optional<UtcInstant> utc_after_checked(const UtcInstant& t, double seconds);
// As utc_after_checked, for instants known to be within reach (the zero
// instant otherwise).
UtcInstant utc_after(const UtcInstant& t, double seconds);

// The instant's year, and whether it is within UTC_FIRST_YEAR..UTC_LAST_YEAR.
int utc_year(const UtcInstant& t);
bool utc_in_window(const UtcInstant& t);

// "YYYY-MM-DDThh:mm:ss.sssZ", millisecond precision.
std::string utc_text(const UtcInstant& t);
