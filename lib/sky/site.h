#pragma once
// A place on the Earth: geodetic latitude and longitude on the WGS84
// ellipsoid, in degrees (north and east positive), and the height above the
// ellipsoid in metres.
#include <string>

struct Site {
    double latitude = 0;   // degrees, -90 to 90
    double longitude = 0;  // degrees, east positive
    double height = 0;     // metres
};

// Parses "LAT,LON" or "LAT,LON,HEIGHT"; throws UserError naming `flag`.
Site parse_site(const std::string& text, const char* flag);
// The site with its longitude within -180..180, after checking that latitude,
// longitude (-180..360) and height are within range; throws UserError naming
// `flag` and the values.
Site checked_site(const Site& site, const char* flag);
