/*
 * Gathers the figures of one star database as stars are fed one at a time to add, then renders
 * them as aligned text or as indented JSON. add keeps running counts, the minimum and maximum of
 * luminance, magnitude and distance, and a histogram one magnitude wide that grows at either end.
 * text and json only read these fields, so any number of add calls may come before them.
 */
#include "lib/catalog/database_stats.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "lib/catalog/photometry.h"
#include "libimgops/stars.h"

void DatabaseStats::add(const CatalogStar& s) {
    ++stars;
    if (!(s.color == STAR_WHITE)) ++colored;
    double lum = s.luminance;
    if (!std::isfinite(lum) || lum < 0) {
        ++bad_luminance;
    } else {
        // stars already counts this star, so stars minus bad_luminance is 1 only for the first
        // usable luminance, which then seeds min and max instead of being compared with their
        // initial 0.
        bool first = stars - bad_luminance == 1;
        lum_min = first ? lum : std::min(lum_min, lum);
        lum_max = first ? lum : std::max(lum_max, lum);
        if (lum == 0) {
            ++dark;
        } else {
            double m = magnitude_from_record(lum, s.color, zero_point);
            // In the same way this marks the first star that has a magnitude, meaning a usable
            // luminance that is not zero.
            bool first_mag = stars - bad_luminance - dark == 1;
            mag_min = first_mag ? m : std::min(mag_min, m);
            mag_max = first_mag ? m : std::max(mag_max, m);
            // Bin b holds magnitudes in [b, b+1), and floor keeps negative magnitudes in the right
            // bin: −0.3 goes to bin −1.
            int bin = int(std::floor(m));
            if (hist.empty()) {
                hist_first = bin;
                hist.push_back(0);
            } else if (bin < hist_first) {
                hist.insert(hist.begin(), size_t(hist_first - bin), 0);
                hist_first = bin;
            } else if (bin >= hist_first + int(hist.size())) {
                hist.resize(size_t(bin - hist_first + 1), 0);
            }
            ++hist[size_t(bin - hist_first)];
        }
    }
    // A zero, negative or non-finite distance counts as infinitely far and is left out of the
    // range.
    if (version == 2 && s.distance > 0 && std::isfinite(s.distance)) {
        ++with_distance;
        dist_min = with_distance == 1 ? s.distance : std::min(dist_min, s.distance);
        dist_max = with_distance == 1 ? s.distance : std::max(dist_max, s.distance);
    }
}

std::string DatabaseStats::text() const {
    std::string t;
    char b[256];
    // Each line goes through the 256-byte buffer, and snprintf cuts anything longer.
    auto line = [&](const char* fmt, auto... args) {
        std::snprintf(b, sizeof b, fmt, args...);
        t += b;
        t += '\n';
    };
    line("version        %d (%s)", version, version == 2 ? "with distances" : "directions only");
    line("records        %llu (header + stars)", (unsigned long long)records);
    line("stars          %llu", (unsigned long long)stars);
    if (trailing_bytes) line("trailing bytes %llu (ignored)", (unsigned long long)trailing_bytes);
    switch (zone_index) {
        case ZoneIndex::VALID:
            line("zones          level %u, %llu zones, index valid%s", zone_level,
                 (unsigned long long)zones,
                 !zone_light ? " (an older index: zones are read whole, without the faint light "
                               "of their stars; 'nocteva db index' brings it up to date)"
                 : zone_version < STAR_ZONE_VERSION
                     ? " (an older index: checking it reads across the whole database, "
                       "slow from a cold disk; 'nocteva db index' brings it up to date)"
                     : "");
            break;
        case ZoneIndex::MISSING:
            line("zones          no index");
            break;
        case ZoneIndex::INVALID:
            // The problem text is appended directly, so it is not cut at the buffer size and is
            // not read as a format.
            t += "zones          index not usable: " + zone_problem + "\n";
            break;
    }
    line("zone order     %s at level %u",
         zone_ordered ? "stars in zone order" : "stars not in zone order", order_level);
    // This return also keeps the coloured share below from dividing by zero.
    if (stars == 0) return t;
    if (stars > bad_luminance) line("luminance      %.6g to %.6g", lum_min, lum_max);
    if (bad_luminance)
        line("bad luminance  %llu stars (negative or not finite)",
             (unsigned long long)bad_luminance);
    if (stars > bad_luminance + dark)
        line("magnitude      %.2f to %.2f (zero point %g)", mag_min, mag_max, zero_point);
    if (dark) line("luminance 0    %llu stars", (unsigned long long)dark);
    line("coloured       %llu (%.1f%%)", (unsigned long long)colored,
         100.0 * double(colored) / double(stars));
    if (version == 2) {
        if (with_distance)
            line("distance       %.6g to %.6g (%llu stars; the others infinitely far)", dist_min,
                 dist_max, (unsigned long long)with_distance);
        else
            line("distance       none known (all stars infinitely far)");
    }
    if (!hist.empty()) {
        t += "magnitude histogram\n";
        u64 top = 0;
        for (u64 h : hist) top = std::max(top, h);
        for (size_t i = 0; i < hist.size(); ++i) {
            // Bars scale to 50 marks for the fullest bin and round up, so 1 star beside 1000 still
            // shows one mark: (50 + 999) / 1000 = 1.
            int bar = top ? int((hist[i] * 50 + top - 1) / top) : 0;
            std::snprintf(b, sizeof b, "  %4d to %4d %12llu ", hist_first + int(i),
                          hist_first + int(i) + 1, (unsigned long long)hist[i]);
            t += b;
            t += std::string(size_t(bar), '#');
            t += '\n';
        }
    }
    return t;
}

std::string DatabaseStats::json() const {
    nlohmann::ordered_json j;
    j["version"] = version;
    j["records"] = records;
    j["stars"] = stars;
    j["trailing_bytes"] = trailing_bytes;
    j["colored"] = colored;
    j["colored_share"] = stars ? double(colored) / double(stars) : 0.0;
    j["bad_luminance"] = bad_luminance;
    bool lum = stars > bad_luminance;
    // A range that has no value is written as null rather than left out.
    j["luminance"] =
        lum ? nlohmann::ordered_json{{"min", lum_min}, {"max", lum_max}} : nlohmann::ordered_json();
    bool mag = stars > bad_luminance + dark;
    j["magnitude"] =
        mag ? nlohmann::ordered_json{{"min", mag_min}, {"max", mag_max}, {"zero_point", zero_point}}
            : nlohmann::ordered_json();
    nlohmann::ordered_json h = nlohmann::ordered_json::array();
    for (size_t i = 0; i < hist.size(); ++i)
        h.push_back(
            {{"from", hist_first + int(i)}, {"to", hist_first + int(i) + 1}, {"stars", hist[i]}});
    j["magnitude_histogram"] = h;
    // This array is indexed by the enum's value, so its names follow the order MISSING, VALID,
    // INVALID.
    const char* index_states[] = {"missing", "valid", "invalid"};
    const bool valid = zone_index == ZoneIndex::VALID;
    j["zones"] = {
        {"index", index_states[int(zone_index)]},
        {"problem", zone_index == ZoneIndex::INVALID ? nlohmann::ordered_json(zone_problem)
                                                     : nlohmann::ordered_json()},
        {"level", valid ? nlohmann::ordered_json(zone_level) : nlohmann::ordered_json()},
        {"count", valid ? nlohmann::ordered_json(zones) : nlohmann::ordered_json()},
        {"light", valid ? nlohmann::ordered_json(zone_light) : nlohmann::ordered_json()},
        {"in_order", zone_ordered},
        {"order_level", order_level}};
    if (version == 2) {
        j["with_distance"] = with_distance;
        j["distance"] = with_distance ? nlohmann::ordered_json{{"min", dist_min}, {"max", dist_max}}
                                      : nlohmann::ordered_json();
    }
    return j.dump(2) + "\n";
}
