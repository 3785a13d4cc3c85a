#include "lib/catalog/catalog_import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "lib/catalog/geojson_reader.h"
#include "lib/catalog/star_maker.h"
#include "lib/catalog/stellarium_catalog.h"
#include "lib/catalog/stellarium_import.h"
#include "lib/catalog/table_reader.h"

bool parse_catalog_format(const std::string& name, CatalogFormat& out) {
    for (const CatalogFormatName& f : CATALOG_FORMATS) {
        if (name == f.name) {
            out = f.format;
            return true;
        }
    }
    return false;
}

std::vector<std::string> catalog_format_names() {
    std::vector<std::string> names;
    for (const CatalogFormatName& f : CATALOG_FORMATS) names.push_back(f.name);
    return names;
}

const std::vector<CatalogPreset>& catalog_presets() {
    static const std::vector<CatalogPreset> presets = [] {
        TableColumns hyg;
        hyg.ra = "ra";
        hyg.ra_unit = RaUnit::HOURS;
        hyg.dec = "dec";
        hyg.mag = "mag";
        hyg.color = "ci";
        hyg.color_index = ColorIndex::B_V;
        hyg.distance = "dist";
        hyg.distance_unit = DistanceUnit::PARSEC;
        hyg.has_unknown_distance = true;
        hyg.unknown_distance = 100000;

        TableColumns gaia;
        gaia.ra = "ra";
        gaia.dec = "dec";
        gaia.mag = "phot_g_mean_mag";
        gaia.color = "bp_rp";
        gaia.color_index = ColorIndex::BP_RP;
        gaia.distance = "parallax";
        gaia.distance_unit = DistanceUnit::PARALLAX_MAS;

        return std::vector<CatalogPreset>{
            // HYG's row 0 is the Sun (magnitude -26.7): -20 leaves it out.
            {"hyg", hyg, -20.0},
            {"gaia", gaia, -HUGE_VAL},
        };
    }();
    return presets;
}

const CatalogPreset* find_catalog_preset(const std::string& name) {
    for (const CatalogPreset& p : catalog_presets())
        if (name == p.name) return &p;
    return nullptr;
}

std::vector<std::string> catalog_preset_names() {
    std::vector<std::string> names;
    for (const CatalogPreset& p : catalog_presets()) names.push_back(p.name);
    return names;
}

bool table_preset(const std::string& name, TableColumns& out) {
    const CatalogPreset* p = find_catalog_preset(name);
    if (!p) return false;
    out = p->columns;
    return true;
}

static bool has_suffix(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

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
    int read(char* dst, int n) override {
        if (used < prefix.size()) {
            int k = int(std::min<size_t>(size_t(n), prefix.size() - used));
            std::memcpy(dst, prefix.data() + used, size_t(k));
            used += size_t(k);
            pos += k;
            return k;
        }
        int k = rest.read(dst, n);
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

// The format of a catalogue from its name or, when that does not tell, its
// first bytes, which are left in `prefix`.
CatalogFormat sniff_format(Input& in, const std::string& name, std::string& prefix) {
    // The first non-blank byte (a NUL byte too), looked for in the first
    // MAX_SNIFF_BYTES only: the reader takes what is held here as it comes.
    const size_t MAX_SNIFF_BYTES = size_t(1) << 20;
    std::vector<char> chunk(4096);
    char first = 0;
    bool found = false;
    // At least a binary catalogue's magic number's worth, however short the reads.
    while ((!found || prefix.size() < 4) && prefix.size() < MAX_SNIFF_BYTES) {
        int n = in.read(chunk.data(), int(chunk.size()));
        if (n <= 0) break;
        prefix.append(chunk.data(), size_t(n));
        for (int i = 0; i < n && !found; ++i)
            if (!std::isspace((unsigned char)chunk[size_t(i)])) {
                first = chunk[size_t(i)];
                found = true;
            }
    }
    CatalogFormat format = guess_format(name, first);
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
    return format;
}

}  // namespace

ImportResult import_catalog(Input& in, const std::string& name, const ImportOptions& options,
                            StarSink& sink) {
    ImportResult result;
    result.version = options.distances ? 2 : 1;
    if (options.format == CatalogFormat::STELLARIUM) {
        // One catalogue file as a stream; a folder of them is read by
        // import_catalog_file.
        std::string bytes;
        std::vector<char> chunk(1 << 16);
        for (int n; (n = in.read(chunk.data(), int(chunk.size()))) > 0;) {
            if (bytes.size() + size_t(n) > MAX_STELLARIUM_FILE_BYTES)
                throw UserError(name, 0, 0, "larger than any Stellarium star catalogue");
            bytes.append(chunk.data(), size_t(n));
        }
        import_stellarium_catalog(name, bytes, options, result, sink);
        return result;
    }
    StarMaker m(name, options, result, sink);

    std::string prefix;  // bytes read to tell the format, read again by the reader
    const CatalogFormat format =
        options.format == CatalogFormat::AUTO ? sniff_format(in, name, prefix) : options.format;
    // Read as a table, a binary catalogue would only fail for its first line.
    if (options.format == CatalogFormat::AUTO && starts_like_stellarium_catalog(prefix))
        throw UserError(name, 0, 0, "looks like a Stellarium catalogue: use --format stellarium");
    PrefixedInput source(prefix, in);

    if (format == CatalogFormat::GEOJSON)
        import_geojson(source, m);
    else
        import_table(source, format == CatalogFormat::TSV ? '\t' : ',', m);
    return result;
}
