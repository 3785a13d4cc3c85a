/*
 * Puts into effect the per-star checks and conversions of StarMaker that every catalogue reader
 * calls. The reader converts position and magnitude first, then hands the record to emit, which
 * filters, counts and passes it to the sink. The fail method and the UserErrors thrown here unwind
 * to one_star, which can count and skip the star.
 */
#include "lib/catalog/star_maker.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "lib/catalog/database_writer.h"

double StarMaker::longitude(double ra, RaUnit unit, double lo, double hi, long line,
                            long col) const {
    const char* u = unit == RaUnit::HOURS ? "hours" : "degrees";
    // The negated test also rejects NaN. For example, hours in [0, 24] accept 24, and degrees in
    // [-180, 180] accept -10.
    if (!(ra >= lo && ra <= hi))
        fail(line, col, fmt("right ascension %g is out of range (%g to %g %s)", ra, lo, hi, u));
    double lon = unit == RaUnit::HOURS ? ra * 15.0 : ra;
    // Brings a negative range into [0, 360): -10 degrees gives 350, and 23.5 hours gives 352.5.
    // The range check bounds ra, so a single add or subtract is enough, and 24 hours becomes 0.
    if (lon < 0) lon += 360.0;
    if (lon >= 360.0) lon -= 360.0;
    return lon;
}

double StarMaker::latitude(double dec, long line, long col) const {
    if (!(dec >= -90.0 && dec <= 90.0))
        fail(line, col, fmt("declination %g is out of range (-90 to 90 degrees)", dec));
    return dec;
}

bool StarMaker::luminance(double mag, long line, long col, float& out) const {
    // fail throws, so a NaN or infinite magnitude never reaches the conversion.
    if (!std::isfinite(mag)) fail(line, col, fmt("magnitude %g is not a finite number", mag));
    out = luminance_from_magnitude(mag, opt.zero_point);
    if (!std::isfinite(out))
        fail(line, col, fmt("magnitude %g is out of range (its luminance overflows)", mag));
    // out is set even when this returns false. The range is inclusive at both ends, so a star
    // exactly at opt.faintest is kept.
    return mag >= opt.brightest && mag <= opt.faintest;
}

void StarMaker::emit(CatalogStar& s, bool in_range, bool colored) {
    if (!in_range) {
        // Stars left out by the magnitude range are counted before the cap check, so they never
        // count toward STAR_MAX_STARS.
        ++result.filtered;
        return;
    }
    if (result.stars >= STAR_MAX_STARS) throw UserError(file, 0, 0, too_many_stars_message());
    if (colored) ++result.colored;
    // The magnitude gave the visual flux; the record carries it over the colour's share.
    s.luminance = float(record_luminance(s.luminance, s.color));
    if (!std::isfinite(s.luminance))
        throw UserError(file, 0, 0, "a magnitude is out of range (its luminance overflows)");
    // The sink sees only records whose luminance is finite. result.stars counts only stars
    // actually added.
    sink.add(s);
    ++result.stars;
}

void StarMaker::skipped(const UserError& e) {
    ++result.skipped;
    if (opt.on_skip) opt.on_skip(e);
}

std::string StarMaker::fmt(const char* format, ...) {
    char b[512];
    va_list ap;
    va_start(ap, format);
    // Output longer than 511 characters is cut short by vsnprintf, which still ends it with a
    // null.
    std::vsnprintf(b, sizeof b, format, ap);
    va_end(ap);
    return b;
}

std::string shown(std::string_view text) {
    // A 50-character value becomes its first 40 characters followed by "...", all in single
    // quotes.
    std::string s(text.substr(0, 40));
    if (text.size() > 40) s += "...";
    return "'" + s + "'";
}
