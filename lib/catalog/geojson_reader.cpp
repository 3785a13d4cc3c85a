#include "lib/catalog/geojson_reader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/catalog/number_field.h"

namespace {

// The largest feature read, and the most read ahead of a value outside one:
// a catalogue's feature is a few hundred bytes.
constexpr size_t kMaxFeatureBytes = 1 << 20;
constexpr int kReadBytes = 1 << 16;

// The document as the parser reads it, a read at a time, keeping only the
// bytes from `keep` on (the feature being read) so that any of them can be
// looked at again and placed at a line and column. Offsets count from the
// start of the document.
class Window {
  public:
    Window(Input& in, const std::string& name) : in_(in), name_(name) {}

    // Whether the document ends at the read position.
    bool at_end() {
        if (pos_ == base_ + buf_.size()) fill();
        return pos_ == base_ + buf_.size();
    }
    char peek() const { return buf_[size_t(pos_ - base_)]; }
    void advance() { ++pos_; }
    // The read position: bytes before it were handed to the parser.
    u64 pos() const { return pos_; }
    // A byte at or after keep() and before pos().
    char at(u64 offset) const { return buf_[size_t(offset - base_)]; }
    u64 keep() const { return keep_; }
    // Bytes before `offset` are not looked at again (offset <= pos()).
    void keep_from(u64 offset) { keep_ = offset; }
    // Called with keep() before the bytes ahead of it go.
    std::function<void(u64)> leaving;
    // Called when the bytes kept would pass kMaxFeatureBytes.
    std::function<void()> too_long;

  private:
    void fill() {
        // Drop what is no longer kept once it is worth moving the rest.
        const size_t drop = size_t(keep_ - base_);
        if (drop >= buf_.size() / 2 && drop > 0) {
            leaving(keep_);
            buf_.erase(0, drop);
            base_ = keep_;
        }
        if (pos_ - keep_ > kMaxFeatureBytes) too_long();
        const int n = in_.read(chunk_.data(), kReadBytes);
        if (n < 0) throw UserError(name_, 0, 0, "read error");
        buf_.append(chunk_.data(), size_t(n));
    }

    Input& in_;
    const std::string& name_;
    std::string buf_;
    std::vector<char> chunk_ = std::vector<char>(kReadBytes);
    u64 base_ = 0;  // the offset of buf_[0]
    u64 pos_ = 0, keep_ = 0;
};

// The parser's view of the window: an input iterator, every copy at the same
// place; the one made with a null window is the end.
struct WindowChar {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Window* w;
    char operator*() const { return w->peek(); }
    WindowChar& operator++() {
        w->advance();
        return *this;
    }
    bool ended() const { return !w || w->at_end(); }
    bool operator==(const WindowChar& o) const { return ended() == o.ended(); }
    bool operator!=(const WindowChar& o) const { return !(*this == o); }
};

// Streams the features of a GeoJSON FeatureCollection of points:
// geometry.coordinates = [right ascension in degrees, declination],
// properties.mag = magnitude, properties.bv = B−V (a number or text; "" = none).
class GeoJsonStars : public nlohmann::json_sax<nlohmann::json> {
  public:
    GeoJsonStars(Input& in, StarMaker& m) : text(in, m.file), m(m) {
        text.leaving = [this](u64 end) {
            while (scanned < end) count_line(text.at(scanned));
        };
        text.too_long = [this] {
            long line, col;
            locate(text.keep(), line, col);
            throw UserError(this->m.file, line, col,
                            std::string(in_feat ? "feature" : "value") + " is longer than " +
                                std::to_string(kMaxFeatureBytes) + " bytes");
        };
    }

    void run() {
        WindowChar b{&text}, e{nullptr};
        nlohmann::json::sax_parse(b, e, this);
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
    bool key(string_t& k) override {
        path.back().key = k;
        return true;
    }
    bool start_object(std::size_t) override {
        if (is_feature_path()) begin_feature();
        path.push_back(Step{true, {}, 0});
        return true;
    }
    bool end_object() override {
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
        double ra = 0, dec = 0, mag = 0, bv = NAN;
        long line = 0, col = 0;  // where the feature starts
        long ra_line = 0, ra_col = 0, dec_line = 0, dec_col = 0, mag_line = 0, mag_col = 0;
        bool bad = false;
        UserError error{""};
    };

    // path: [root]{features}[array][i] = a feature object
    bool is_feature_path() const {
        return path.size() == 2 && path[0].key == "features" && !path[1].object;
    }
    void advance() {
        if (!path.empty() && !path.back().object) ++path.back().index;
        // Outside a feature, only the next token is looked at again; the
        // parser may have read one byte past the last.
        if (!in_feat) text.keep_from(text.pos() > 0 ? text.pos() - 1 : 0);
    }

    void begin_feature() {
        f = Feature();
        const u64 start = start_of_token();
        locate(start, f.line, f.col);
        text.keep_from(start);
        in_feat = true;
    }
    void bad(long line, long col, const std::string& what) {
        if (!f.bad) f.error = UserError(m.file, line, col, what);
        f.bad = true;
    }
    void end_feature() {
        in_feat = false;
        m.one_star([&] { emit_feature_star(); });
        if (m.opt.progress && ++features % 8192 == 0) m.opt.progress(s64(text.pos()));
    }
    void emit_feature_star() {
        if (f.bad) throw f.error;
        if (!f.has_ra || !f.has_dec)
            m.fail(f.line, f.col,
                   "feature has no point coordinates [right ascension, declination]");
        if (!f.has_mag) m.fail(f.line, f.col, "feature has no magnitude (properties.mag)");
        CatalogStar s;
        s.longitude = m.longitude(f.ra, RaUnit::DEGREES, -180.0, 360.0, f.ra_line, f.ra_col);
        s.latitude = m.latitude(f.dec, f.dec_line, f.dec_col);
        bool in_range = m.luminance(f.mag, f.mag_line, f.mag_col, s.luminance);
        bool colored = !std::isnan(f.bv);
        if (colored) s.color = m.colors.color(f.bv);
        m.emit(s, in_range, colored);
    }

    bool value(Kind kind, double v, const std::string* s) {
        if (in_feat && path.size() >= 4) {
            // path[2] is the feature object, path[3] its member.
            const std::string& member = path[2].key;
            if (member == "geometry" && path.size() == 5 && path[3].key == "coordinates" &&
                !path[4].object && path[4].index < 2)
                coordinate(kind, v);
            else if (member == "properties" && path.size() == 4 && path[3].object)
                property(path[3].key, kind, v, s);
        }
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
    u64 start_of_token() const {
        u64 q = text.pos();
        auto numeric = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        // Never behind the bytes kept: a token starts after the last one.
        const u64 low = text.keep();
        auto before = [&](u64 at) { return text.at(at - 1); };
        if (q > low && before(q) != '"' && !numeric(before(q)) && before(q) != '{' &&
            before(q) != '[')
            --q;
        if (q > low && (before(q) == '{' || before(q) == '[')) return q - 1;
        if (q > low && before(q) == '"') {
            --q;
            while (q > low && !(before(q) == '"' && (q < low + 2 || text.at(q - 2) != '\\'))) --q;
            return q > low ? q - 1 : low;
        }
        while (q > low && numeric(before(q))) --q;
        return q;
    }

    // Line and column (1-based) of byte `at`, which is kept in the window;
    // lines are counted up to it, and further as bytes leave the window.
    void locate(u64 at, long& line, long& col) {
        if (at < text.keep()) at = text.keep();
        if (at < scanned) {  // behind the count: from where that line starts
            line = cur_line;
            col = long(at) - long(cur_line_start) + 1;
            for (u64 q = at; q < scanned; ++q)
                if (text.at(q) == '\n') --line;
            if (line != cur_line) {
                u64 q = at;
                while (q > text.keep() && text.at(q - 1) != '\n') --q;
                col = long(at - q) + 1;
            }
            return;
        }
        while (scanned < at) count_line(text.at(scanned));
        line = cur_line;
        col = long(at - cur_line_start) + 1;
    }
    void count_line(char c) {
        ++scanned;
        if (c == '\n') ++cur_line, cur_line_start = scanned;
    }

    Window text;
    StarMaker& m;
    std::vector<Step> path{};
    bool saw_features = false;
    bool in_feat = false;
    Feature f;
    u64 features = 0;
    u64 scanned = 0, cur_line_start = 0;  // lines counted up to byte `scanned`
    long cur_line = 1;
};

}  // namespace

void import_geojson(Input& in, StarMaker& m) {
    if (m.opt.distances) m.fail(0, 0, "the GeoJSON catalogue has no distances");
    GeoJsonStars reader(in, m);
    reader.run();
}
