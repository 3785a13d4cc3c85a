#include "tools/catalog/catalog_import.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/catalog/number_field.h"
#include "tools/catalog/text_table.h"

// The preset is built in a local copy and assigned only on success, so an unknown name returns
// false and leaves `out` as it was.
bool table_preset(const std::string& name, TableColumns& out) {
    TableColumns c;
    if (name == "hyg") {
        c.ra = "ra";
        c.ra_unit = RaUnit::HOURS;
        c.dec = "dec";
        c.mag = "mag";
        c.color = "ci";
        c.color_index = ColorIndex::B_V;
        c.distance = "dist";
        c.distance_unit = DistanceUnit::PARSEC;
        c.has_unknown_distance = true;
        // With has_unknown_distance set, a row whose distance cell equals 100000 gets no distance
        // (see import_table).
        c.unknown_distance = 100000;
    } else if (name == "gaia") {
        c.ra = "ra";
        c.dec = "dec";
        c.mag = "phot_g_mean_mag";
        c.color = "bp_rp";
        c.color_index = ColorIndex::BP_RP;
        c.distance = "parallax";
        c.distance_unit = DistanceUnit::PARALLAX_MAS;
    } else {
        return false;
    }
    out = c;
    return true;
}

// Only the name's side is lowered, so `suffix` must be given in lower case: "STARS.CSV" matches
// ".csv".
static bool has_suffix(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

// The name's extension wins; otherwise '{' or '[' means GeoJSON and anything else, including 0 for
// input with no non-blank byte, means CSV.
CatalogFormat guess_format(const std::string& name, char first_byte) {
    if (has_suffix(name, ".json") || has_suffix(name, ".geojson")) return CatalogFormat::GEOJSON;
    if (has_suffix(name, ".tsv") || has_suffix(name, ".tab")) return CatalogFormat::TSV;
    if (has_suffix(name, ".csv")) return CatalogFormat::CSV;
    if (first_byte == '{' || first_byte == '[') return CatalogFormat::GEOJSON;
    return CatalogFormat::CSV;
}

namespace {

// Serves a few already-read bytes before the rest of a stream, so that the
// format can be sniffed without seeking.
class PrefixedInput : public Input {
  public:
    PrefixedInput(std::string prefix, Input& rest) : prefix(std::move(prefix)), rest(rest) {}
    s64 curpos() const override { return pos; }
    // Prefix bytes are served first, at most n at a time, and a read never mixes them with bytes
    // of `rest`, so it may return fewer than n. `pos` counts every byte served, so curpos includes
    // the prefix.
    int read(char* dst, int n) override {
        if (used < prefix.size()) {
            int k = int(std::min<size_t>(size_t(n), prefix.size() - used));
            std::memcpy(dst, prefix.data() + used, size_t(k));
            used += size_t(k);
            pos += k;
            return k;
        }
        int k = rest.read(dst, n);
        // Zero at the end and negative results pass through without moving `pos`.
        if (k > 0) pos += k;
        return k;
    }
    s64 seek_from_start(long long) override { return pos; }
    s64 seek_from_curpos(long long) override { return pos; }

  private:
    std::string prefix;
    size_t used = 0;
    Input& rest;
    s64 pos = 0;
};

// The checks and conversions common to every catalogue format.
class StarMaker {
  public:
    // Holds references only: the file name, options, result and sink must outlive the StarMaker.
    // The colour table is built for the colour index the options name.
    StarMaker(const std::string& file, const ImportOptions& o, ImportResult& r, StarSink& sink)
        : file(file), opt(o), result(r), sink(sink), colors(o.columns.color_index) {}

    const std::string& file;
    const ImportOptions& opt;
    ImportResult& result;
    StarSink& sink;
    StarColorTable colors;

    [[noreturn]] void fail(long line, long column, const std::string& what) const {
        throw UserError(file, line, column, what);
    }

    // Right ascension in degrees or hours, within [lo, hi], to a longitude in [0, 360).
    double longitude(double ra, RaUnit unit, double lo, double hi, long line, long col) const {
        const char* u = unit == RaUnit::HOURS ? "hours" : "degrees";
        // The negated test also rejects NaN. Bounds are inclusive, so 24 hours gives 360 and wraps
        // to 0; with the GeoJSON lower bound of -180, -90 degrees becomes 270.
        if (!(ra >= lo && ra <= hi))
            fail(line, col, fmt("right ascension %g is out of range (%g to %g %s)", ra, lo, hi, u));
        double lon = unit == RaUnit::HOURS ? ra * 15.0 : ra;
        if (lon < 0) lon += 360.0;
        if (lon >= 360.0) lon -= 360.0;
        return lon;
    }
    double latitude(double dec, long line, long col) const {
        if (!(dec >= -90.0 && dec <= 90.0))
            fail(line, col, fmt("declination %g is out of range (-90 to 90 degrees)", dec));
        return dec;
    }
    // False when the magnitude range leaves the star out.
    bool luminance(double mag, long line, long col, float& out) const {
        // A non-finite magnitude fails even when the magnitude filter would drop the star, and so
        // does an overflowing luminance.
        if (!std::isfinite(mag)) fail(line, col, fmt("magnitude %g is not a finite number", mag));
        out = luminance_from_magnitude(mag, opt.zero_point);
        if (!std::isfinite(out))
            fail(line, col, fmt("magnitude %g is out of range (its luminance overflows)", mag));
        // Inclusive on both ends: a star exactly at `brightest` or `faintest` is kept.
        return mag >= opt.brightest && mag <= opt.faintest;
    }
    void emit(CatalogStar& s, bool in_range, bool colored) {
        // A star outside the magnitude range is only counted; nothing reaches the sink.
        if (!in_range) {
            ++result.filtered;
            return;
        }
        if (result.stars >= STAR_MAX_STARS)
            throw UserError(file, 0, 0, "too many stars for one database (at most 4294967294)");
        if (colored) ++result.colored;
        // The magnitude gave the visual flux; the record carries it over the colour's share.
        s.luminance = float(record_luminance(s.luminance, s.color));
        if (!std::isfinite(s.luminance))
            throw UserError(file, 0, 0, "a magnitude is out of range (its luminance overflows)");
        sink.add(s);
        ++result.stars;
    }
    // Counts a row or feature given up under skip_invalid and passes its error to on_skip when one
    // is set.
    void skipped(const UserError& e) {
        ++result.skipped;
        if (opt.on_skip) opt.on_skip(e);
    }

    static std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        char b[512];
        va_list ap;
        va_start(ap, format);
        // Messages longer than the 512-byte buffer are cut by vsnprintf.
        std::vsnprintf(b, sizeof b, format, ap);
        va_end(ap);
        return b;
    }
};

// Quotes at most the first 40 bytes and adds "..." when more follow: a 45-byte cell shows 40 bytes
// then "...".
std::string shown(std::string_view text) {
    std::string s(text.substr(0, 40));
    if (text.size() > 40) s += "...";
    return "'" + s + "'";
}

// ---------------------------------------------------------------- tables

struct Column {
    const char* role;  // what the column is for, for messages
    const std::string* name;
    // Stays -1 for a column that is not looked up.
    int index = -1;
};

int find_column(const TextTable& t, const std::string& name) {
    // An exact match after trimming wins at once.
    for (int i = 0; i < t.fields(); ++i)
        if (trim_blanks(t.field(i)) == name) return i;
    // Case differences are forgiven when they leave no doubt.
    int found = -1;
    for (int i = 0; i < t.fields(); ++i) {
        std::string_view f = trim_blanks(t.field(i));
        if (f.size() == name.size() &&
            std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            })) {
            // Two case-insensitive matches make the name ambiguous and it counts as not found:
            // with header "Mag, MAG" and name "mag" the result is -1, while "mag, MAG" finds
            // column 0 above.
            if (found >= 0) return -1;
            found = i;
        }
    }
    return found;
}

void import_table(Input& in, char delim, StarMaker& m) {
    const TableColumns& c = m.opt.columns;
    TextTable t(in, m.file, delim);
    // The first row is the header; without it there is nothing to name columns by.
    if (!t.next_row())
        m.fail(0, 0, "the table is empty: a header row naming the columns is needed");

    Column ra{"right ascension", &c.ra}, dec{"declination", &c.dec}, mag{"magnitude", &c.mag},
        color{"colour index", &c.color}, dist{"distance", &c.distance};
    std::string columns;
    // The header's names, joined for the message when a named column is not found.
    for (int i = 0; i < t.fields(); ++i)
        columns += (i ? ", " : "") + std::string(trim_blanks(t.field(i)));
    for (Column* col : {&ra, &dec, &mag, &color, &dist}) {
        if (col->name->empty()) {
            // Right ascension, declination and magnitude must be named; colour and distance may be
            // left out.
            if (col == &ra || col == &dec || col == &mag)
                m.fail(0, 0,
                       std::string("no column is named for the ") + col->role +
                           " (use a preset or the column flags)");
            continue;
        }
        // The distance column is looked up only when distances are asked for, so a named but
        // unwanted column need not exist.
        if (col == &dist && !m.opt.distances) continue;
        col->index = find_column(t, *col->name);
        if (col->index < 0)
            m.fail(t.line(), 0,
                   "the header has no column '" + *col->name + "' for the " + col->role +
                       " (columns: " + columns + ")");
    }
    if (m.opt.distances && dist.index < 0)
        m.fail(0, 0, "distances were asked for, but no distance column is named");

    // Reads a numeric cell; false when it is empty (allowed only where `optional`).
    auto number = [&](const Column& col, bool optional, double& v) -> bool {
        if (col.index >= t.fields())
            m.fail(t.end_line(), t.end_column(),
                   "missing field '" + *col.name + "' (the row has " + std::to_string(t.fields()) +
                       " fields, the column is number " + std::to_string(col.index + 1) + ")");
        std::string_view f = t.field(col.index);
        if (trim_blanks(f).empty()) {
            if (optional) return false;
            m.fail(t.line_of(col.index), t.column_of(col.index), "empty field '" + *col.name + "'");
        }
        if (!parse_number(f, v))
            m.fail(t.line_of(col.index), t.column_of(col.index),
                   "cannot read " + shown(f) + " as a number in column '" + *col.name + "'");
        return true;
    };

    const double ra_hi = c.ra_unit == RaUnit::HOURS ? 24.0 : 360.0;
    s64 next_report = 0;
    // Fields are read in the order right ascension, declination, magnitude, colour, distance, so
    // the first bad cell of a row is the one reported.
    while (t.next_row()) {
        try {
            CatalogStar s;
            double v;
            number(ra, false, v);
            s.longitude =
                m.longitude(v, c.ra_unit, 0.0, ra_hi, t.line_of(ra.index), t.column_of(ra.index));
            number(dec, false, v);
            s.latitude = m.latitude(v, t.line_of(dec.index), t.column_of(dec.index));
            number(mag, false, v);
            // The luminance is computed and checked even for a star the range filter will drop.
            bool in_range =
                m.luminance(v, t.line_of(mag.index), t.column_of(mag.index), s.luminance);
            bool colored = false;
            // An empty colour cell leaves s.color as CatalogStar sets it and the star is not
            // counted as coloured.
            if (color.index >= 0 && number(color, true, v)) {
                if (!std::isfinite(v))
                    m.fail(
                        t.line_of(color.index), t.column_of(color.index),
                        "colour index " + shown(t.field(color.index)) + " is not a finite number");
                s.color = m.colors.color(v);
                colored = true;
            }
            if (dist.index >= 0 && number(dist, true, v)) {
                if (std::isnan(v))
                    m.fail(t.line_of(dist.index), t.column_of(dist.index),
                           "distance is not a number");
                // The sentinel is compared exactly; a matching row keeps the distance CatalogStar
                // gives it.
                if (!(c.has_unknown_distance && v == c.unknown_distance))
                    s.distance = scene_distance(parsecs_from(v, c.distance_unit),
                                                m.opt.scene_units_per_parsec);
            }
            m.emit(s, in_range, colored);
        } catch (const UserError& e) {
            // Skipped only under skip_invalid and only when the error points at a line; header
            // problems and emit's limits always end the import.
            if (!m.opt.skip_invalid || e.line == 0) throw;
            m.skipped(e);
        }
        // next_report starts at 0, so the first row reports; after that a report comes each time
        // another 8 << 20 = 8388608 bytes have been read.
        if (m.opt.progress && t.bytes_read() >= next_report) {
            m.opt.progress(t.bytes_read());
            next_report = t.bytes_read() + (8 << 20);
        }
    }
}

// ---------------------------------------------------------------- GeoJSON

// An iterator over the document that publishes how far the parser has read,
// so that every value can be placed at a line and column.
struct TrackedChar {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Every increment writes the new position to *mark, so the reader's `mark` follows how far the
    // parser has read. Equality compares only `p`.
    const char* p;
    const char** mark;
    reference operator*() const { return *p; }
    TrackedChar& operator++() {
        *mark = ++p;
        return *this;
    }
    TrackedChar operator++(int) {
        TrackedChar old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackedChar& o) const { return p == o.p; }
    bool operator!=(const TrackedChar& o) const { return p != o.p; }
};

// Streams the features of a GeoJSON FeatureCollection of points:
// geometry.coordinates = [right ascension in degrees, declination],
// properties.mag = magnitude, properties.bv = B−V (a number or text; "" = none).
class GeoJsonStars : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The whole document is parsed from memory; `text` must outlive the reader.
    GeoJsonStars(const std::string& text, StarMaker& m) : text(text), m(m), mark(text.data()) {}

    void run() {
        TrackedChar b{text.data(), &mark}, e{text.data() + text.size(), &mark};
        nlohmann::json::sax_parse(b, e, this);
        // Set only when an array opens directly under the root object's "features" key.
        if (!saw_features) m.fail(0, 0, "not a GeoJSON FeatureCollection: no \"features\" array");
    }

    // Every scalar goes through value(), which keeps array indices counting even for values it
    // ignores.
    bool null() override { return value(Kind::OTHER, 0, nullptr); }
    bool boolean(bool) override { return value(Kind::OTHER, 0, nullptr); }
    bool number_integer(number_integer_t v) override {
        return value(Kind::NUMBER, double(v), nullptr);
    }
    bool number_unsigned(number_unsigned_t v) override {
        return value(Kind::NUMBER, double(v), nullptr);
    }
    bool number_float(number_float_t v, const string_t&) override {
        return value(Kind::NUMBER, v, nullptr);
    }
    bool string(string_t& s) override { return value(Kind::STRING, 0, &s); }
    bool binary(binary_t&) override { return value(Kind::OTHER, 0, nullptr); }
    bool key(string_t& k) override {
        // The key belongs to the innermost object, so each member's values are matched against
        // that object's current key.
        path.back().key = k;
        return true;
    }
    bool start_object(std::size_t) override {
        // Checked before pushing: the object opens as an element of the features array, and the
        // '{' just read is where the feature is placed.
        if (is_feature_path()) begin_feature();
        path.push_back(Step{true, {}, 0});
        return true;
    }
    bool end_object() override {
        // After the pop, advance moves the enclosing array on by one; if the path is back at the
        // features array, the object that closed was a feature.
        path.pop_back();
        advance();
        if (is_feature_path()) end_feature();
        return true;
    }
    bool start_array(std::size_t) override {
        if (path.size() == 1 && path[0].key == "features") saw_features = true;
        path.push_back(Step{false, {}, 0});
        return true;
    }
    bool end_array() override {
        path.pop_back();
        advance();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // nlohmann's text is "[json.exception.parse_error.101] parse error at line 1,
        // column 5: syntax error while parsing value - ..."; keep the part after the
        // position, which we give ourselves.
        std::string what = ex.what();
        size_t cut = what.find(": ");
        if (cut != std::string::npos) what = what.substr(cut + 2);
        long line, col;
        // The parser's position counts bytes read; one less points at the byte that failed. A
        // position earlier than the scan so far makes locate start over.
        locate(position > 0 ? position - 1 : 0, line, col);
        throw UserError(m.file, line, col, "malformed JSON: " + what);
    }

  private:
    enum class Kind { NUMBER, STRING, OTHER };
    struct Step {
        bool object;
        std::string key;  // in an object: the current key
        size_t index;     // in an array: the current element
    };
    struct Feature {
        bool has_ra = false, has_dec = false, has_mag = false;
        // `bv` stays NaN when the feature has no usable colour index, which end_feature reads as
        // no colour.
        double ra = 0, dec = 0, mag = 0, bv = NAN;
        long line = 0, col = 0;  // where the feature starts
        long ra_line = 0, ra_col = 0, dec_line = 0, dec_col = 0, mag_line = 0, mag_col = 0;
        bool bad = false;
        // Holds only the first problem found in the feature.
        UserError error{""};
    };

    // path: [root]{features}[array][i] = a feature object
    bool is_feature_path() const {
        return path.size() == 2 && path[0].key == "features" && !path[1].object;
    }
    // Only arrays count elements, so coordinates are known as element 0 and element 1.
    void advance() {
        if (!path.empty() && !path.back().object) ++path.back().index;
    }

    void begin_feature() {
        // Called before the '{' is pushed, so start_of_token finds the brace that opens the
        // feature.
        f = Feature();
        locate(start_of_token(), f.line, f.col);
        in_feat = true;
    }
    void bad(long line, long col, const std::string& what) {
        // Later problems do not overwrite the first; parsing goes on to the end of the feature,
        // where the error is thrown.
        if (!f.bad) f.error = UserError(m.file, line, col, what);
        f.bad = true;
    }
    void end_feature() {
        in_feat = false;
        try {
            // A recorded problem is raised first, then missing coordinates, then a missing
            // magnitude, then the range checks of StarMaker.
            if (f.bad) throw f.error;
            if (!f.has_ra || !f.has_dec)
                m.fail(f.line, f.col,
                       "feature has no point coordinates [right ascension, declination]");
            if (!f.has_mag) m.fail(f.line, f.col, "feature has no magnitude (properties.mag)");
            CatalogStar s;
            // Right ascension in GeoJSON is degrees from -180 to 360; negatives wrap into [0,
            // 360).
            s.longitude = m.longitude(f.ra, RaUnit::DEGREES, -180.0, 360.0, f.ra_line, f.ra_col);
            s.latitude = m.latitude(f.dec, f.dec_line, f.dec_col);
            bool in_range = m.luminance(f.mag, f.mag_line, f.mag_col, s.luminance);
            bool colored = !std::isnan(f.bv);
            if (colored) s.color = m.colors.color(f.bv);
            m.emit(s, in_range, colored);
        } catch (const UserError& e) {
            if (!m.opt.skip_invalid || e.line == 0) throw;
            m.skipped(e);
        }
        // Every 8192 features, the bytes parsed so far are reported.
        if (m.opt.progress && ++features % 8192 == 0) m.opt.progress(s64(mark - text.data()));
    }

    bool value(Kind kind, double v, const std::string* s) {
        // The path is [root, features array, feature, member, ...]; deeper nesting than the
        // matched shapes is ignored.
        if (in_feat && path.size() >= 4) {
            // path[2] is the feature object, path[3] its member.
            const std::string& member = path[2].key;
            long line, col;
            // Path [root, array, feature at "geometry", geometry at "coordinates", coordinates
            // array]: only elements 0 and 1 are read, so a third element is ignored.
            if (member == "geometry" && path.size() == 5 && path[3].key == "coordinates" &&
                !path[4].object && path[4].index < 2) {
                locate(start_of_token(), line, col);
                const char* what = path[4].index == 0 ? "right ascension" : "declination";
                if (kind != Kind::NUMBER) {
                    bad(line, col, std::string(what) + " is not a number");
                } else if (path[4].index == 0) {
                    f.ra = v, f.has_ra = true, f.ra_line = line, f.ra_col = col;
                } else {
                    f.dec = v, f.has_dec = true, f.dec_line = line, f.dec_col = col;
                }
            } else if (member == "properties" && path.size() == 4 && path[3].object) {
                const std::string& prop = path[3].key;
                if (prop == "mag") {
                    locate(start_of_token(), line, col);
                    double mag;
                    if (kind == Kind::NUMBER)
                        f.mag = v, f.has_mag = true;
                    else if (kind == Kind::STRING && parse_number(*s, mag))
                        f.mag = mag, f.has_mag = true;
                    else
                        bad(line, col, "magnitude (properties.mag) is not a number");
                    // The place is kept even when the value is bad.
                    f.mag_line = line, f.mag_col = col;
                } else if (prop == "bv") {
                    double bv;
                    if (kind == Kind::NUMBER) {
                        f.bv = v;
                    } else if (kind == Kind::STRING && trim_blanks(*s).empty()) {
                        f.bv = NAN;  // no colour index: white
                    } else if (kind == Kind::STRING && parse_number(*s, bv) && std::isfinite(bv)) {
                        f.bv = bv;
                    } else if (kind != Kind::OTHER) {
                        locate(start_of_token(), line, col);
                        bad(line, col,
                            "cannot read " + (s ? shown(*s) : std::string("the value")) +
                                " as a colour index (properties.bv)");
                    }
                }
            }
        }
        // Advancing after each scalar keeps the index of the enclosing array current.
        advance();
        return true;
    }

    // The parser has read up to `mark`: step back to the start of the token
    // just delivered (a number may have been followed by one extra character).
    size_t start_of_token() const {
        size_t q = size_t(mark - text.data());
        auto numeric = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        // A number is recognised by the byte after it, so `mark` may be one past its end: in
        // "[12.5," the ',' has been read, and stepping back over it lets the scan below reach the
        // '1'.
        if (q > 0 && text[q - 1] != '"' && !numeric(text[q - 1]) && text[q - 1] != '{' &&
            text[q - 1] != '[')
            --q;
        if (q > 0 && (text[q - 1] == '{' || text[q - 1] == '[')) return q - 1;
        // For a string, steps back over its text to the opening quote; a quote preceded by a
        // backslash is taken as part of the text.
        if (q > 0 && text[q - 1] == '"') {
            --q;
            while (q > 0 && !(text[q - 1] == '"' && (q < 2 || text[q - 2] != '\\'))) --q;
            return q > 0 ? q - 1 : 0;
        }
        while (q > 0 && numeric(text[q - 1])) --q;
        return q;
    }

    // Line and column (1-based) of byte `at`; calls come in increasing order.
    void locate(size_t at, long& line, long& col) {
        if (at < scanned) {  // rare: start over
            scanned = 0, cur_line = 1, cur_line_start = 0;
        }
        for (; scanned < at; ++scanned)
            if (text[scanned] == '\n') ++cur_line, cur_line_start = scanned + 1;
        line = cur_line;
        col = long(at - cur_line_start) + 1;
    }

    const std::string& text;
    StarMaker& m;
    const char* mark;
    std::vector<Step> path{};
    bool saw_features = false;
    bool in_feat = false;
    Feature f;
    u64 features = 0;
    size_t scanned = 0, cur_line_start = 0;
    long cur_line = 1;
};

std::string read_all(Input& in, const std::string& name) {
    std::string text;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        int n = in.read(chunk.data(), int(chunk.size()));
        if (n < 0) throw UserError(name, 0, 0, "read error");
        if (n == 0) break;
        text.append(chunk.data(), size_t(n));
    }
    return text;
}

}  // namespace

ImportResult import_catalog(Input& in, const std::string& name, const ImportOptions& options,
                            StarSink& sink) {
    ImportResult result;
    // Version 2 marks a result that carries distances.
    result.version = options.distances ? 2 : 1;
    StarMaker m(name, options, result, sink);

    CatalogFormat format = options.format;
    std::string prefix;
    if (format == CatalogFormat::AUTO) {
        // Sniff the first non-blank byte when the name does not tell.
        std::vector<char> chunk(4096);
        char first = 0;
        // Reads 4096-byte chunks until a non-blank byte appears or the input ends; every byte read
        // is kept in `prefix` to be replayed.
        while (!first) {
            int n = in.read(chunk.data(), int(chunk.size()));
            if (n <= 0) break;
            prefix.append(chunk.data(), size_t(n));
            for (int i = 0; i < n && !first; ++i)
                if (!std::isspace((unsigned char)chunk[size_t(i)])) first = chunk[size_t(i)];
        }
        format = guess_format(name, first);
        // Runs only when CSV was guessed and the name does not say ".csv". The first line that is
        // non-empty and does not start with '#' is the header: "ra\tdec\tmag" makes TSV,
        // "ra,dec\tmag" stays CSV. Only the sniffed bytes are searched, so a longer header is
        // judged by its start.
        if (format == CatalogFormat::CSV && !has_suffix(name, ".csv")) {
            // A header with tabs and no commas is tab-separated.
            size_t b = 0;
            while (b < prefix.size()) {
                size_t e = std::min(prefix.find_first_of("\r\n", b), prefix.size());
                std::string_view header(prefix.data() + b, e - b);
                if (!header.empty() && header[0] != '#') {
                    if (header.find('\t') != header.npos && header.find(',') == header.npos)
                        format = CatalogFormat::TSV;
                    break;
                }
                b = e + 1;
            }
        }
    }
    // With a format given, `prefix` is empty and every read goes straight to `in`.
    PrefixedInput source(prefix, in);

    if (format == CatalogFormat::GEOJSON) {
        // Refused before any reading, since a GeoJSON feature has no distance.
        if (options.distances) m.fail(0, 0, "the GeoJSON catalogue has no distances");
        std::string text = read_all(source, name);
        GeoJsonStars reader(text, m);
        reader.run();
    } else {
        import_table(source, format == CatalogFormat::TSV ? '\t' : ',', m);
    }
    return result;
}
