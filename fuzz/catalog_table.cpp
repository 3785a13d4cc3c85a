// Delimited catalogue tables (CSV and TSV, quoted fields, comments, any line
// ends, the format given or guessed): the outcome must not depend on how the
// input is split into reads, and every star imported must be one a database
// can hold.
#include "fuzz/catalog_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ImportOptions o;
    o.format = data[0] & 1 ? CatalogFormat::TSV : CatalogFormat::CSV;
    o.columns.ra = "ra";
    o.columns.dec = "dec";
    o.columns.mag = "mag";
    o.columns.color = "ci";
    o.columns.distance = "dist";
    o.columns.ra_unit = data[0] & 2 ? RaUnit::HOURS : RaUnit::DEGREES;
    o.columns.distance_unit = data[0] & 4 ? DistanceUnit::PARALLAX_MAS : DistanceUnit::PARSEC;
    o.distances = data[0] & 8;
    o.skip_invalid = data[0] & 16;
    if (data[0] & 32) o.zero_point = 20;
    // The format guessed from the name and the first bytes (NUL bytes too).
    if (data[0] & 64) o.format = CatalogFormat::AUTO;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    fuzz_catalog::check_split_independence(text, "stars.csv", o, data[1] * 2654435761u);
    return 0;
}
