#pragma once
// The catalogue operations on files: every database is written under a
// temporary name and renamed into place only when complete, so an existing
// database is never replaced by a partial one.
#include <string>
#include <vector>

#include "lib/catalog/catalog_import.h"
#include "lib/catalog/database_stats.h"
#include "lib/catalog/synth.h"
#include "lib/catalog/zone_index_files.h"

// A long import or synthesis stops when the program is asked to stop
// (osapi/interruption.h): it raises OSAPI::Interrupted and leaves nothing behind.

// With `zones`, the database is written in zone order with its index
// (zone_index_files.h), and zones->result tells what was done.

// Imports the catalogue file `input` ("-" for the standard input) into the
// database `output`. Refuses to write onto the input itself.
ImportResult import_catalog_file(const std::string& input, const std::string& output,
                                 const ImportOptions& options, ZoneRequest* zones = nullptr);

// Returns the number of stars written. A Galaxy-model database too large for
// the output's disk is refused before it is drawn.
u64 synthesize_database_file(const std::string& output, const SynthOptions& options,
                             ZoneRequest* zones = nullptr);

// What a merge wrote.
struct MergeResult {
    u64 stars = 0;
    int version = 1;
    ZoneIndexSummary zones;
};

// Writes every star of the databases `inputs` into one database `output`, in
// zone order with its index (at `zone_level`, or chosen from the star count
// with ZoneRequest::AUTOMATIC). The inputs must all be of one version (all
// with distances, or none); `output` must be none of them.
MergeResult merge_database_files(const std::vector<std::string>& inputs, const std::string& output,
                                 int zone_level = ZoneRequest::AUTOMATIC);

// Reads a database through the engine's own reader. A file the engine cannot
// open or whose header it does not recognise raises the engine's exception.
DatabaseStats read_database_stats(const std::string& path, double zero_point);
