// Stellarium's binary star catalogue, named as such or not: any bytes give
// stars or a clear error, the same whether read whole or in short pieces, and
// every star imported is one a database can hold.
#include "fuzz/catalog_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ImportOptions o;
    // Also as a catalogue of no named format, which a catalogue's magic
    // number turns away with a clear error.
    o.format = data[0] & 2 ? CatalogFormat::AUTO : CatalogFormat::STELLARIUM;
    o.distances = data[0] & 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz_catalog::check_split_independence(bytes, "stars_0_0v0_8.cat", o, data[0] * 2654435761u);
    return 0;
}
