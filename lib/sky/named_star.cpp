/*
 * Resolves a query to one star of a GeoJSON catalogue. A query that is not a Hipparcos number is
 * looked up by name in starnames.json in the catalogue's folder; a number takes its name from that
 * file when it has one. The catalogue's features are then scanned for the integer id equal to that
 * number. Both files are read and parsed afresh on every call.
 */
#include "lib/sky/named_star.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "lib/common/text_file.h"
#include "lib/common/user_error.h"

namespace {

std::string lower(std::string s) {
    // Going through unsigned char keeps tolower's argument non-negative for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The Hipparcos number of "27989" or "HIP 27989"; 0 for anything else.
long hip_number(const std::string& query) {
    std::string digits = query;
    // The prefix matches in any case, so "hip27989" passes too.
    if (lower(digits.substr(0, 3)) == "hip") digits = digits.substr(3);
    digits.erase(0, digits.find_first_not_of(' '));
    // Nine digits at most keep stol within even a 32-bit long. A sign or a trailing space gives 0,
    // and so does "HIP 0" itself.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stol(digits);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare file name lies in ".", so "stars.json" looks for "./starnames.json".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

nlohmann::json read_json(const std::string& path, const char* what) {
    const std::string text = read_text_file(path, what);
    // Parsing without exceptions yields a discarded value instead of throwing.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) throw UserError(path, 0, 0, std::string(what) + " is not valid JSON");
    return j;
}

}  // namespace

NamedStar find_named_star(const std::string& catalog, const std::string& query, const char* flag) {
    NamedStar star;
    star.hip = hip_number(query);
    if (star.hip == 0) {
        // A name: through the names file beside the catalogue.
        const std::string names_path = folder_of(catalog) + "/starnames.json";
        const nlohmann::json names = read_json(names_path, "star names file");
        const std::string wanted = lower(query);
        if (names.is_object())
            for (const auto& [id, entry] : names.items())
                if (entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                    lower(entry["name"].get<std::string>()) == wanted) {
                    // The first entry whose name matches wins, and its key gives the number.
                    star.hip = hip_number(id);
                    star.name = entry["name"].get<std::string>();
                    break;
                }
        if (star.hip == 0)
            throw UserError(std::string(flag) + " '" + query + "': no star of that name in '" +
                            names_path + "' (give a name or a Hipparcos number)");
    }
    if (star.name.empty()) {
        // A number: its name, when the names file has one.
        try {
            const nlohmann::json names =
                read_json(folder_of(catalog) + "/starnames.json", "star names file");
            const std::string id = std::to_string(star.hip);
            if (names.is_object() && names.contains(id) && names[id].is_object() &&
                names[id].contains("name") && names[id]["name"].is_string())
                star.name = names[id]["name"].get<std::string>();
        } catch (const UserError&) {
            // No names beside the catalogue: the number is enough.
        }
    }
    const nlohmann::json stars = read_json(catalog, "star catalogue");
    if (stars.is_object() && stars.contains("features") && stars["features"].is_array())
        for (const nlohmann::json& f : stars["features"]) {
            if (!f.is_object() || !f.contains("id") || !f["id"].is_number_integer() ||
                f["id"].get<long>() != star.hip)
                continue;
            const nlohmann::json& c = f["geometry"]["coordinates"];
            // A matching feature with bad coordinates stops the scan and ends in the
            // not-in-catalogue error.
            if (!c.is_array() || c.size() < 2 || !c[0].is_number() || !c[1].is_number()) break;
            // Negative GeoJSON longitudes become right ascensions in 0..360, so -95.5 gives 264.5.
            star.ra = c[0].get<double>() < 0 ? c[0].get<double>() + 360.0 : c[0].get<double>();
            star.dec = c[1].get<double>();
            const nlohmann::json& p = f["properties"];
            // Without a numeric mag the magnitude stays 0.
            if (p.is_object() && p.contains("mag") && p["mag"].is_number())
                star.magnitude = p["mag"].get<double>();
            return star;
        }
    throw UserError(std::string(flag) + " '" + query + "': HIP " + std::to_string(star.hip) +
                    " is not in the catalogue '" + catalog + "'");
}
