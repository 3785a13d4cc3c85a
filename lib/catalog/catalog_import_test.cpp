#include "lib/catalog/catalog_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/catalog/string_input.h"

namespace {

struct Collect : StarSink {
    std::vector<CatalogStar> stars;
    void add(const CatalogStar& s) override { stars.push_back(s); }
};

ImportResult run(const std::string& name, const std::string& text, const ImportOptions& o,
                 std::vector<CatalogStar>* out = nullptr) {
    StringInput in(text);
    Collect c;
    ImportResult r = import_catalog(in, name, o, c);
    if (out) *out = c.stars;
    return r;
}

ImportOptions preset(const char* name) {
    ImportOptions o;
    EXPECT_TRUE(table_preset(name, o.columns));
    return o;
}

// The error text an import raises, or "" when it succeeds.
std::string error_of(const std::string& name, const std::string& text, const ImportOptions& o) {
    try {
        run(name, text, o);
    } catch (const UserError& e) {
        return e.text().c_str();
    }
    return "";
}

const char* GEOJSON =
    "{\"type\":\"FeatureCollection\",\"features\":[\n"
    "{\"type\":\"Feature\",\"id\":32349,\"properties\":{\"mag\":-1.44,\"bv\":\"0.009\"},"
    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[101.2872,-16.7161]}},\n"
    "{\"type\":\"Feature\",\"id\":24436,\"properties\":{\"mag\":0.18,\"bv\":\"-0.030\"},"
    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[78.6345,-8.2016]}},\n"
    "{\"type\":\"Feature\",\"id\":45,\"properties\":{\"mag\":9.59,\"bv\":\"\"},"
    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[-54.9807,-67.3732]}}\n"
    "]}\n";

}  // namespace

TEST(CatalogImport, GeoJsonStars) {
    std::vector<CatalogStar> s;
    ImportResult r = run("stars.json", GEOJSON, ImportOptions(), &s);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(r.stars, 3u);
    EXPECT_EQ(r.colored, 2u);
    EXPECT_EQ(r.version, 1);
    EXPECT_DOUBLE_EQ(s[0].longitude, 101.2872);
    EXPECT_DOUBLE_EQ(s[0].latitude, -16.7161);
    // Sirius is bluish: its record luminance carries its visual flux over its colour's share.
    EXPECT_FLOAT_EQ(s[0].luminance,
                    record_luminance(luminance_from_magnitude(-1.44, 0), s[0].color));
    EXPECT_EQ(s[1].color, StarColorTable(ColorIndex::B_V).color(-0.03));
    // Negative right ascensions wrap into 0..360; no colour index means white.
    EXPECT_DOUBLE_EQ(s[2].longitude, 360 - 54.9807);
    EXPECT_EQ(s[2].color, STAR_WHITE);
    // A zero point shifts every luminance by the same factor.
    ImportOptions zp;
    zp.zero_point = 2.5;
    run("stars.json", GEOJSON, zp, &s);
    EXPECT_FLOAT_EQ(s[0].luminance,
                    record_luminance(luminance_from_magnitude(-1.44, 2.5), s[0].color));
}

TEST(CatalogImport, HygTable) {
    // HYG: right ascension in hours, distance in parsecs with 100000 for unknown,
    // extra columns and quoted names with commas in between.
    std::string hyg =
        "\"id\",\"hip\",\"proper\",\"ra\",\"dec\",\"dist\",\"mag\",\"ci\"\r\n"
        "0,,\"Sol\",0.000000,0.000000,0.0000048,-26.700,0.656\r\n"
        "27919,27989,\"Betelgeuse, alpha Ori\",5.919529,7.407063,152.6718,0.450,1.500\r\n"
        "32263,32349,Sirius,6.752481,-16.716116,2.6371,-1.440,0.009\r\n"
        "1,1,,0.000060,1.089009,100000.0000,9.100,\r\n";
    ImportOptions o = preset("hyg");
    o.distances = true;
    o.scene_units_per_parsec = 0.5;
    o.brightest = -20;  // leaves out the Sun
    std::vector<CatalogStar> s;
    ImportResult r = run("hyg.csv", hyg, o, &s);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(r.filtered, 1u);
    EXPECT_EQ(r.version, 2);
    EXPECT_NEAR(s[0].longitude, 88.7929, 1e-4);
    EXPECT_NEAR(s[0].latitude, 7.407063, 1e-12);
    EXPECT_DOUBLE_EQ(s[0].distance, 152.6718 * 0.5);
    EXPECT_FLOAT_EQ(s[1].luminance,
                    record_luminance(luminance_from_magnitude(-1.44, 0), s[1].color));
    EXPECT_EQ(s[2].distance, 0.0);  // 100000: unknown
    EXPECT_EQ(s[2].color, STAR_WHITE);
    EXPECT_EQ(r.colored, 2u);
}

TEST(CatalogImport, FormatAndPresetNames) {
    // Every format name parses to its format; names are exact.
    using V = std::vector<std::string>;
    EXPECT_EQ(catalog_format_names(), (V{"auto", "geojson", "csv", "tsv", "stellarium"}));
    CatalogFormat f = CatalogFormat::AUTO;
    EXPECT_TRUE(parse_catalog_format("tsv", f));
    EXPECT_EQ(f, CatalogFormat::TSV);
    EXPECT_TRUE(parse_catalog_format("geojson", f));
    EXPECT_EQ(f, CatalogFormat::GEOJSON);
    EXPECT_FALSE(parse_catalog_format("TSV", f));
    EXPECT_FALSE(parse_catalog_format("", f));
    EXPECT_EQ(f, CatalogFormat::GEOJSON);  // left as it was
    // HYG's Sun (magnitude -26.7) is left out by default; Gaia has no limit.
    EXPECT_EQ(catalog_preset_names(), (V{"hyg", "gaia"}));
    ASSERT_NE(find_catalog_preset("hyg"), nullptr);
    EXPECT_EQ(find_catalog_preset("hyg")->brightest, -20.0);
    ASSERT_NE(find_catalog_preset("gaia"), nullptr);
    EXPECT_EQ(find_catalog_preset("gaia")->brightest, -HUGE_VAL);
    EXPECT_EQ(find_catalog_preset("Hyg"), nullptr);
    TableColumns c;
    EXPECT_FALSE(table_preset("tycho", c));
}

TEST(CatalogImport, GaiaTable) {
    std::string gaia =
        "source_id,ra,dec,parallax,phot_g_mean_mag,bp_rp\n"
        "1,88.79293899,7.40706400,6.55,0.42,2.30\n"
        "2,359.5,-45.25,,12.5,0.82\n"
        "3,10.0,20.0,-0.3,18.1,\n"
        "4,10.0,20.0,1e-320,18.1,\n";
    ImportOptions o = preset("gaia");
    o.distances = true;
    std::vector<CatalogStar> s;
    ImportResult r = run("gaia.csv", gaia, o, &s);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(r.colored, 2u);
    EXPECT_DOUBLE_EQ(s[0].longitude, 88.79293899);
    EXPECT_DOUBLE_EQ(s[0].distance, 1000 / 6.55);
    EXPECT_EQ(s[0].color, StarColorTable(ColorIndex::BP_RP).color(2.30));
    EXPECT_EQ(s[1].distance, 0.0);  // no parallax
    EXPECT_EQ(s[2].distance, 0.0);  // negative parallax
    EXPECT_EQ(s[2].color, STAR_WHITE);
    EXPECT_EQ(s[3].distance, 0.0);  // a parallax whose distance overflows: unknown
    // Without distances asked for, the parallax column is not needed and version 1 is written.
    ImportOptions v1 = preset("gaia");
    EXPECT_EQ(run("gaia.csv", "ra,dec,phot_g_mean_mag,bp_rp\n1,2,3,0.5\n", v1).version, 1);
}

TEST(CatalogImport, CustomColumnsAndTabs) {
    ImportOptions o;
    o.columns.ra = "RA_h";
    o.columns.ra_unit = RaUnit::HOURS;
    o.columns.dec = "Dec";
    o.columns.mag = "Vmag";
    std::vector<CatalogStar> s;
    // The format is sniffed from the content when the name does not tell; column
    // names match regardless of case when that is unambiguous.
    run("stars.txt", "# exported\nra_h\tdec\tvmag\n12\t-30.5\t4\n\n6\t+89\t5\n", o, &s);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s[0].longitude, 180);
    EXPECT_DOUBLE_EQ(s[0].latitude, -30.5);
    EXPECT_DOUBLE_EQ(s[1].longitude, 90);
    EXPECT_DOUBLE_EQ(s[1].latitude, 89);
    EXPECT_EQ(s[1].color, STAR_WHITE);
}

TEST(CatalogImport, BadInputNamesFileLineAndColumn) {
    ImportOptions gaia = preset("gaia");
    const std::string head = "ra,dec,phot_g_mean_mag,bp_rp\n1,2,3,0.5\n";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"a.csv", head + "10,20\n", "a.csv:3:6: missing field 'phot_g_mean_mag'"},
        {"a.csv", head + "10,abc,3,0.5\n",
         "a.csv:3:4: cannot read 'abc' as a number in column 'dec'"},
        {"a.csv", head + "10,,3,0.5\n", "a.csv:3:4: empty field 'dec'"},
        {"a.csv", head + "360.5,20,3,0.5\n",
         "a.csv:3:1: right ascension 360.5 is out of range (0 to 360 degrees)"},
        {"a.csv", head + "-1,20,3,0.5\n", "a.csv:3:1: right ascension -1 is out of range"},
        {"a.csv", head + "10,-90.01,3,0.5\n", "a.csv:3:4: declination -90.01 is out of range"},
        {"a.csv", head + "10,20,nan,0.5\n", "a.csv:3:7: magnitude nan is not a finite number"},
        {"a.csv", head + "10,20,3,red\n",
         "a.csv:3:9: cannot read 'red' as a number in column 'bp_rp'"},
        {"a.csv", head + "10,\"20,3,0.5\n", "a.csv:3:4: unterminated quoted field"},
        {"a.csv", "ra,dec,mag\n", "a.csv:1: the header has no column 'phot_g_mean_mag'"},
        {"a.csv", "", "a.csv: the table is empty"},
        {"b.json",
         "{\"features\":[\n{\"properties\":{\"mag\":1},\"geometry\":{\"coordinates\":[400,0]}}]}",
         "b.json:2:52: right ascension 400 is out of range (-180 to 360 degrees)"},
        {"b.json",
         "{\"features\":[\n{\"properties\":{\"mag\":1},\"geometry\":{\"coordinates\":[40,-91]}}]}",
         "b.json:2:55: declination -91 is out of range"},
        {"b.json",
         "{\"features\":[\n{\"properties\":{\"mag\":1,\"bv\":\"x\"},\"geometry\":{\"coordinates\":["
         "4,1]}}]}",
         "b.json:2:29: cannot read 'x' as a colour index"},
        {"b.json", "{\"features\":[\n{\"properties\":{},\"geometry\":{\"coordinates\":[4,1]}}]}",
         "b.json:2:1: feature has no magnitude"},
        {"b.json", "{\"features\":[\n  {\"properties\":{\"mag\":1},,}]}",
         "b.json:2:27: malformed JSON: syntax error"},
        {"b.json", "{\"features\":[\n", "b.json:2:1: malformed JSON"},
        {"b.json", "{\"type\":\"FeatureCollection\"}", "b.json: not a GeoJSON FeatureCollection"},
    };
    for (const Case& c : cases) {
        std::string e = error_of(c.name, c.text, gaia);
        EXPECT_EQ(e.substr(0, std::string(c.error).size()), c.error) << c.text;
    }
}

TEST(CatalogImport, SkipInvalidCountsAndReportsRows) {
    ImportOptions o = preset("gaia");
    o.skip_invalid = true;
    std::vector<std::string> reported;
    o.on_skip = [&](const UserError& e) { reported.push_back(e.text().c_str()); };
    std::vector<CatalogStar> s;
    ImportResult r =
        run("a.csv", "ra,dec,phot_g_mean_mag,bp_rp\n1,2,3,0.5\n400,2,3,0.5\n1,2\n5,6,7,\n1,2,x,0\n",
            o, &s);
    EXPECT_EQ(r.stars, 2u);
    EXPECT_EQ(r.skipped, 3u);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].substr(0, 8), "a.csv:3:");
    EXPECT_EQ(reported[2].substr(0, 8), "a.csv:6:");
    EXPECT_DOUBLE_EQ(s[1].longitude, 5);
    // Problems with the file as a whole are never skipped.
    EXPECT_NE(error_of("b.json", "{\"features\":[", o), "");
    EXPECT_NE(error_of("a.csv", "ra,dec\n1,2\n", o), "");
}

TEST(CatalogImport, LongRowsAndQuotesAcrossBufferRefills) {
    // Rows that straddle the reader's 1 MB refills, a quoted field with a line
    // break and doubled quotes, and no final line break.
    std::string text = "name,ra,dec,mag\n";
    const int rows = 40000;
    for (int i = 0; i < rows; ++i)
        text += "\"star \"\"" + std::to_string(i) + "\"\"\n" + std::string(size_t(i % 50), 'x') +
                "\"," + std::to_string(i % 360) + ",1.5," + std::to_string(i % 7) + "\n";
    text += "last,1,2,3";
    ImportOptions o;
    o.columns.ra = "ra", o.columns.dec = "dec", o.columns.mag = "mag";
    std::vector<CatalogStar> s;
    ImportResult r = run("big.csv", text, o, &s);
    ASSERT_EQ(r.stars, u64(rows + 1));
    EXPECT_DOUBLE_EQ(s[12345].longitude, 12345 % 360);
    EXPECT_FLOAT_EQ(s[rows].luminance, luminance_from_magnitude(3, 0));
    // Lines are still counted right past the quoted line breaks (and a blank line).
    std::string bad = text.substr(0, text.size() - 10) + "\nlast,1,2,x\n";
    EXPECT_EQ(error_of("big.csv", bad, o).substr(0, 18),
              "big.csv:" + std::to_string(2 * rows + 3) + ":10: ");
}

namespace {

// Hands out its text at most `piece` bytes a read, as a pipe may.
class PiecewiseInput : public StringInput {
  public:
    PiecewiseInput(std::string text, int piece) : StringInput(std::move(text)), piece(piece) {}
    int read(char* dst, int n) override { return StringInput::read(dst, std::min(n, piece)); }

  private:
    int piece;
};

// The stars, or the error, of a GeoJSON document read `piece` bytes at a time.
std::string geojson_in_pieces(const std::string& text, int piece) {
    PiecewiseInput in(text, piece);
    Collect c;
    try {
        import_catalog(in, "s.json", ImportOptions(), c);
    } catch (const UserError& e) {
        return e.text().c_str();
    }
    std::string out;
    for (const CatalogStar& s : c.stars) {
        const star r = to_star_record(s);
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
}

// A stream without end, as /dev/zero is: `line` over and over.
class Endless : public Input {
  public:
    explicit Endless(std::string line) : line(std::move(line)) {}
    s64 curpos() const override { return pos; }
    int read(char* dst, int n) override {
        for (int done = 0; done < n;) {
            const size_t at = size_t(pos) % line.size();
            const int k = int(std::min(line.size() - at, size_t(n - done)));
            std::memcpy(dst + done, line.data() + at, size_t(k));
            done += k;
            pos += k;
        }
        return n;
    }
    s64 seek_from_start(long long) override { return pos; }
    s64 seek_from_curpos(long long) override { return pos; }

  private:
    std::string line;
    s64 pos = 0;
};

std::string endless_error(const std::string& line, const ImportOptions& o) {
    Endless in(line);
    Collect c;
    try {
        import_catalog(in, "endless", o, c);
    } catch (const UserError& e) {
        return e.text().c_str();
    }
    return "";
}

}  // namespace

// The GeoJSON reader streams: the same stars, and errors at the same lines
// and columns, however the input is split into reads, also for documents far
// longer than one read; a feature too long to hold is refused where it starts.
TEST(CatalogImport, GeoJsonReadInPiecesIsTheSame) {
    std::string many = "{\"type\":\"FeatureCollection\",\n\"features\":[\n";
    for (int i = 0; i < 3000; ++i)
        many += std::string(i ? ",\n" : "") +
                "  {\"type\":\"Feature\",\"properties\":{\"mag\":" + std::to_string(i % 13) +
                ".25,\"bv\":\"0." + std::to_string(i % 10) +
                "\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[" + std::to_string(i % 360) +
                ".5," + std::to_string(i % 90) + "]}}";
    const std::string late_error = many + ",\n  {\"properties\":{\"mag\":1,\"bv\":\"x\"}}]}\n";
    const std::string huge = many + ",\n  {\"properties\":{\"mag\":1,\"name\":\"" +
                             std::string(1 << 21, 'x') + "\"}}]}\n";
    const struct {
        std::string text, expected;
    } cases[] = {
        {GEOJSON, ""},
        {many + "]}\n", ""},
        {late_error, "s.json:3003:31: cannot read 'x' as a colour index"},
        {many + ",\n  {\"properties\":{\"mag\":1},,}]}", "s.json:3003:27: malformed JSON"},
        {huge, "s.json:3003:3: feature is longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        const std::string whole = geojson_in_pieces(c.text, 1 << 30);
        if (c.expected.empty()) {
            EXPECT_GT(whole.size(), 0u);
            EXPECT_EQ(whole.find("s.json"), std::string::npos) << whole;
        } else {
            EXPECT_EQ(whole.rfind(c.expected, 0), 0u) << whole;
        }
        for (int piece : {1, 3, 7, 4096, 65537})
            EXPECT_EQ(geojson_in_pieces(c.text, piece), whole) << "reads of " << piece;
    }
}

// Streams without end come to an end: NUL bytes once kept the format guess
// reading for a first byte that is not blank, and a GeoJSON value or feature
// is held only up to a bound.
TEST(CatalogImport, EndlessStreamsEndWithAnError) {
    const std::string nul_header = "endless:1: the header has no column 'ra'";
    EXPECT_EQ(
        endless_error(std::string(4095, '\0') + "\n", preset("gaia")).substr(0, nul_header.size()),
        nul_header);
    ImportOptions geojson;
    geojson.format = CatalogFormat::GEOJSON;
    for (const std::string& line : {std::string(63, ' ') + "\n", std::string("[")})
        EXPECT_NE(endless_error(line, geojson).find("is longer than 1048576 bytes"),
                  std::string::npos)
            << endless_error(line, geojson);
}
