#pragma once
// Stellarium's star catalogues into star records, through the same
// photometry, colours, magnitude filter and distances as every other reader.
#include <string>

#include "lib/catalog/catalog_import.h"
#include "lib/catalog/stellarium_catalog.h"

// Converts every star of the catalogue `bytes` (a whole file, named `name` in
// messages) and hands it to `sink`, counting into `result`. Positions stay at
// the catalogue's epoch, J2000.0, as the other catalogues give theirs.
// Returns the catalogue's header.
StellariumHeader import_stellarium_catalog(const std::string& name, const std::string& bytes,
                                           const ImportOptions& options, ImportResult& result,
                                           StarSink& sink);
