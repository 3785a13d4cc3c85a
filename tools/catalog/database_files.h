#pragma once
// The catalogue operations on files: every database is written under a
// temporary name and renamed into place only when complete, so an existing
// database is never replaced by a partial one.
#include <csignal>
#include <string>

#include "tools/catalog/catalog_import.h"
#include "tools/catalog/database_stats.h"
#include "tools/catalog/synth.h"

// Set from a signal handler to stop a long import or synthesis; the writer
// then raises CatalogError("interrupted") and nothing is left behind.
extern volatile std::sig_atomic_t catalog_interrupted;

// Imports the catalogue file `input` ("-" for the standard input) into the
// database `output`. Refuses to write onto the input itself.
ImportResult import_catalog_file(const std::string& input, const std::string& output,
                                 const ImportOptions& options);

void synthesize_database_file(const std::string& output, const SynthOptions& options);

// Reads a database through the engine's own reader. A file the engine cannot
// open or whose header it does not recognise raises the engine's exception.
DatabaseStats read_database_stats(const std::string& path, double zero_point);
