/*
 * Reads a GeoJSON star catalogue whole into memory and turns each point feature into a star
 * through StarMaker. read_all loads the input up to a byte limit. GeoJsonStars then runs
 * nlohmann's SAX parser over the text through TrackedChar, which keeps `mark` at the parser's read
 * position. The callbacks keep a stack of open objects and arrays, gather right ascension,
 * declination, magnitude and B−V into one Feature while inside a features[i] object, and emit it
 * when that object closes. Error positions come from stepping back from `mark` to the token's
 * start and counting newlines up to it.
 */
#include "tools/catalog/geojson_reader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/catalog/number_field.h"

namespace {

// An iterator over the document that publishes how far the parser has read,
// so that every value can be placed at a line and column.
struct TrackedChar {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    // Points at the reader's shared `mark`, so copies made by the parser all publish into the same
    // place.
    const char** mark;
    reference operator*() const { return *p; }
    // Every advance is published, including a character the parser reads ahead to end a number, so
    // `mark` can run one past the value just delivered.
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
    // Only a reference to the text is kept, so the string must outlive the reader; import_geojson
    // keeps both in the same scope.
    GeoJsonStars(const std::string& text, StarMaker& m) : text(text), m(m), mark(text.data()) {}

    void run() {
        TrackedChar b{text.data(), &mark}, e{text.data() + text.size(), &mark};
        nlohmann::json::sax_parse(b, e, this);
        // saw_features is set when the features array opens, so a document with an empty features
        // array passes this check.
        if (!saw_features) m.fail(0, 0, "not a GeoJSON FeatureCollection: no \"features\" array");
    }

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
    // Keys arrive only inside objects, so the innermost step is an object and its current key is
    // replaced by each new key.
    bool key(string_t& k) override {
        path.back().key = k;
        return true;
    }
    bool start_object(std::size_t) override {
        // Tested before the push: the new object is a feature only when the stack is exactly the
        // root object plus the features array.
        if (is_feature_path()) begin_feature();
        path.push_back(Step{true, {}, 0});
        return true;
    }
    bool end_object() override {
        // After the pop, advance moves the parent array to its next element, and the same path
        // test then recognises the close of a feature object.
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
        // For example, "... column 5: syntax error while parsing value - x" is cut down to "syntax
        // error while parsing value - x".
        if (cut != std::string::npos) what = what.substr(cut + 2);
        long line, col;
        // The position is stepped back by one, so the reported column falls on the last character
        // read rather than past it.
        locate(position > 0 ? position - 1 : 0, line, col);
        throw UserError(m.file, line, col, "malformed JSON: " + what);
    }

  private:
    enum class Kind { NUMBER, STRING, OTHER };
    // One entry per open container; in an array, index counts the elements already completed,
    // which is the index of the current one.
    struct Step {
        bool object;
        std::string key;  // in an object: the current key
        size_t index;     // in an array: the current element
    };
    struct Feature {
        bool has_ra = false, has_dec = false, has_mag = false;
        double ra = 0, dec = 0, mag = 0, bv = NAN;
        long line = 0, col = 0;  // where the feature starts
        long ra_line = 0, ra_col = 0, dec_line = 0, dec_col = 0, mag_line = 0, mag_col = 0;
        // Only the first problem in a feature is kept; it is raised when the feature ends.
        bool bad = false;
        UserError error{""};
    };

    // path: [root]{features}[array][i] = a feature object
    bool is_feature_path() const {
        return path.size() == 2 && path[0].key == "features" && !path[1].object;
    }
    void advance() {
        // Called after every finished value so that the index names the next element; objects keep
        // their key instead.
        if (!path.empty() && !path.back().object) ++path.back().index;
    }

    void begin_feature() {
        f = Feature();
        // start_object comes just after the '{' is read, so the feature's position is that of its
        // brace.
        locate(start_of_token(), f.line, f.col);
        in_feat = true;
    }
    void bad(long line, long col, const std::string& what) {
        if (!f.bad) f.error = UserError(m.file, line, col, what);
        f.bad = true;
    }
    void end_feature() {
        in_feat = false;
        m.one_star([&] { emit_feature_star(); });
        // Every 8192 features the number of bytes parsed so far is reported.
        if (m.opt.progress && ++features % 8192 == 0) m.opt.progress(s64(mark - text.data()));
    }
    void emit_feature_star() {
        // Errors found while the feature was being read are thrown only here, after the whole
        // feature has been seen.
        if (f.bad) throw f.error;
        if (!f.has_ra || !f.has_dec)
            m.fail(f.line, f.col,
                   "feature has no point coordinates [right ascension, declination]");
        if (!f.has_mag) m.fail(f.line, f.col, "feature has no magnitude (properties.mag)");
        CatalogStar s;
        s.longitude = m.longitude(f.ra, RaUnit::DEGREES, -180.0, 360.0, f.ra_line, f.ra_col);
        s.latitude = m.latitude(f.dec, f.dec_line, f.dec_col);
        bool in_range = m.luminance(f.mag, f.mag_line, f.mag_col, s.luminance);
        // A NaN B−V means no colour index, and the star gets no colour.
        bool colored = !std::isnan(f.bv);
        if (colored) s.color = m.colors.color(f.bv);
        m.emit(s, in_range, colored);
    }

    bool value(Kind kind, double v, const std::string* s) {
        // The stack here is root, features array, feature object, member container, and possibly
        // one more level.
        if (in_feat && path.size() >= 4) {
            // path[2] is the feature object, path[3] its member.
            const std::string& member = path[2].key;
            // Only elements 0 and 1 of geometry.coordinates are read; a third element is ignored.
            if (member == "geometry" && path.size() == 5 && path[3].key == "coordinates" &&
                !path[4].object && path[4].index < 2)
                coordinate(kind, v);
            else if (member == "properties" && path.size() == 4 && path[3].object)
                property(path[3].key, kind, v, s);
        }
        // Runs for ignored values too, otherwise the array indices would go out of step.
        advance();
        return true;
    }

    // geometry.coordinates[0] or [1]: right ascension or declination.
    void coordinate(Kind kind, double v) {
        long line, col;
        locate(start_of_token(), line, col);
        const char* what = path[4].index == 0 ? "right ascension" : "declination";
        if (kind != Kind::NUMBER) {
            bad(line, col, std::string(what) + " is not a number");
        } else if (path[4].index == 0) {
            f.ra = v, f.has_ra = true, f.ra_line = line, f.ra_col = col;
        } else {
            f.dec = v, f.has_dec = true, f.dec_line = line, f.dec_col = col;
        }
    }

    // properties.mag and properties.bv; other properties are not read.
    void property(const std::string& prop, Kind kind, double v, const std::string* s) {
        long line, col;
        if (prop == "mag") {
            locate(start_of_token(), line, col);
            double mag;
            if (kind == Kind::NUMBER)
                f.mag = v, f.has_mag = true;
            else if (kind == Kind::STRING && parse_number(*s, mag))
                f.mag = mag, f.has_mag = true;
            else
                bad(line, col, "magnitude (properties.mag) is not a number");
            // The position is recorded even for a bad magnitude.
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

    // The parser has read up to `mark`: step back to the start of the token
    // just delivered (a number may have been followed by one extra character).
    size_t start_of_token() const {
        size_t q = size_t(mark - text.data());
        auto numeric = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        // Skips one trailing delimiter. For example, after "[12.5," the parser has read the comma,
        // so q steps back onto the 5, and the loop below walks back to the 1.
        if (q > 0 && text[q - 1] != '"' && !numeric(text[q - 1]) && text[q - 1] != '{' &&
            text[q - 1] != '[')
            --q;
        // The brace that start_object or start_array was called on.
        if (q > 0 && (text[q - 1] == '{' || text[q - 1] == '[')) return q - 1;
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
        // Positions before the cached scan start the count again from the beginning of the text.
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

std::string read_all(Input& in, const std::string& name, size_t max_bytes) {
    std::string text;
    // The input is read in 1 MiB chunks.
    std::vector<char> chunk(1 << 20);
    long line = 1;
    for (;;) {
        int n = in.read(chunk.data(), int(chunk.size()));
        if (n < 0) throw UserError(name, 0, 0, "read error");
        if (n == 0) break;
        if (text.size() + size_t(n) > max_bytes) {
            // The part of this chunk that still fits under the limit, e.g. a limit of 10 with 8
            // bytes held leaves 2. Its newlines are counted to give the line where the limit is
            // crossed.
            const size_t fits = max_bytes - text.size();
            line += long(std::count(chunk.data(), chunk.data() + fits, '\n'));
            throw UserError(name, line, 0,
                            "the GeoJSON document goes on past " + std::to_string(max_bytes) +
                                " bytes, the most that is read whole (import a larger catalogue "
                                "as CSV or TSV)");
        }
        line += long(std::count(chunk.data(), chunk.data() + n, '\n'));
        text.append(chunk.data(), size_t(n));
    }
    return text;
}

}  // namespace

void import_geojson(Input& in, StarMaker& m) {
    // The distances option is refused before any input is read.
    if (m.opt.distances) m.fail(0, 0, "the GeoJSON catalogue has no distances");
    std::string text = read_all(in, m.file, m.opt.max_geojson_bytes);
    GeoJsonStars reader(text, m);
    reader.run();
}
