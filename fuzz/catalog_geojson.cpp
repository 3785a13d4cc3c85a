// The GeoJSON star catalogue: the outcome must not depend on how the input is
// split into reads, and every star imported must be one a database can hold.
#include "fuzz/catalog_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ImportOptions o;
    o.format = CatalogFormat::GEOJSON;
    o.skip_invalid = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz_catalog::check_split_independence(text, "stars.json", o, data[0] * 2654435761u);
    return 0;
}
