#include "lib/catalog/database_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "base/array.h"
#include "base/io.h"
#include "base/xception.h"
#include "lib/catalog/database_writer.h"
#include "lib/catalog/galaxy_synth.h"
#include "lib/catalog/stellarium_catalog.h"
#include "lib/catalog/stellarium_import.h"
#include "lib/catalog/zone_order.h"
#include "lib/common/same_file.h"
#include "lib/common/user_error.h"
#include "libimgops/stars.h"
#include "osapi/atomic_file_write.h"
#include "osapi/file_streams.h"
#include "osapi/filesystem.h"
#include "osapi/osapi-common.h"

namespace {

// Where the renderer looks for a database's zone index: beside the name given,
// and beside the file a symbolic link names.
std::vector<std::string> index_paths(const std::string& database) {
    std::vector<std::string> paths = {database + STAR_ZONE_SUFFIX};
    const std::string file = star_database_file_path(database.c_str());
    if (file != database) paths.push_back(file + STAR_ZONE_SUFFIX);
    return paths;
}

// Refuses an output that would replace one of the files read, or the zone
// index of a database read; with `indexed`, also an output whose own index
// would. `over_input` says what replacing an input would do.
void refuse_writing_over_inputs(const std::string& output, bool indexed,
                                const std::vector<std::string>& inputs, bool inputs_are_databases,
                                const std::string& over_input) {
    for (const std::string& in : inputs) {
        if (same_file(output, in)) throw UserError(output, 0, 0, over_input);
        if (inputs_are_databases)
            for (const std::string& index : index_paths(in))
                if (same_file(output, index))
                    throw UserError(output, 0, 0,
                                    "refusing to write the database over the zone index of its "
                                    "input " +
                                        in);
        if (indexed && same_file(output + STAR_ZONE_SUFFIX, in))
            throw UserError(output, 0, 0, "refusing to write its zone index over its input " + in);
    }
}

// Writes a database to `output` through `fill`, atomically; in zone order with
// its index when zones are asked for.
template <typename Fill>
void write_database(const std::string& output, int version, ZoneRequest* zones, Fill fill) {
    OSAPI::AtomicFileWrite atomic(output.c_str(), OSAPI::WRITE);
    OSAPI::DiskFile file(atomic.fd);  // closes the descriptor on every path out
    OSAPI::FileOutput out(file);
    StarDatabaseWriter writer(out, version);
    try {
        fill(writer);
        writer.finish();
    } catch (const StrXception& e) {
        // A failing disk, a full one, a file-size limit: name the database.
        throw UserError(output, 0, 0,
                        std::string("cannot write the database: ") + e.text().c_str());
    }
    if (zones) {
        zones->result = publish_in_zone_order(atomic, zones->level);
    } else {
        atomic.complete();
        // An index beside the database it replaced describes stars that are
        // gone: the renderer would refuse it, and say so for every render.
        OSAPI::rm_ifexist((output + STAR_ZONE_SUFFIX).c_str());
    }
    file.close();
}

// Imports the Stellarium catalogue files of a folder (or one such file).
ImportResult import_stellarium_files(const std::string& input, const std::string& output,
                                     const ImportOptions& options, ZoneRequest* zones) {
    const std::vector<std::string> files = stellarium_catalog_files(input);
    refuse_writing_over_inputs(output, zones != nullptr, files, false,
                               "refusing to write the database over its own input catalogue");
    ImportResult result;
    result.version = options.distances ? 2 : 1;
    write_database(output, result.version, zones, [&](StarDatabaseWriter& writer) {
        s64 read = 0;
        std::map<u32, std::string> levels;  // the file that gave each level
        for (const std::string& f : files) {
            const std::string bytes = read_stellarium_file(f);
            const u32 level = import_stellarium_catalog(f, bytes, options, result, writer).level;
            // A file whose name tells another level than its header holds.
            const auto [given, fresh] = levels.emplace(level, f);
            if (!fresh)
                throw UserError(f, 0, 0,
                                "holds the stars of level " + std::to_string(level) + ", as " +
                                    given->second +
                                    " does: each level may come once, or its stars would be "
                                    "imported twice");
            read += s64(bytes.size());
            if (options.progress) options.progress(read);
        }
    });
    return result;
}

}  // namespace

ImportResult import_catalog_file(const std::string& input, const std::string& output,
                                 const ImportOptions& options, ZoneRequest* zones) {
    const bool from_stdin = input == "-";
    struct stat in_st;
    if (!from_stdin) {
        if (::stat(input.c_str(), &in_st) != 0)
            throw UserError(input, 0, 0,
                            std::string("cannot read the catalogue: ") + strerror(errno));
        // Stellarium's catalogues come as a folder of files.
        if (options.format == CatalogFormat::STELLARIUM ||
            (options.format == CatalogFormat::AUTO && S_ISDIR(in_st.st_mode)))
            return import_stellarium_files(input, output, options, zones);
        if (S_ISDIR(in_st.st_mode))
            throw UserError(input, 0, 0,
                            "is a folder: only Stellarium's catalogues are read from a folder "
                            "(--format stellarium)");
        // Writing the output (or its temporary file) over the catalogue would
        // destroy the input while it is being read.
        refuse_writing_over_inputs(output, zones != nullptr, {input}, false,
                                   "refusing to write the database over its own input catalogue");
    }
    OSAPI::DiskFile in(from_stdin ? OSAPI::dup(0) : OSAPI::open(input.c_str(), OSAPI::READ));
    OSAPI::FileInput file_input(in);
    BufferedInput buffered(file_input, 1 << 16);
    // A buffered input takes a short read for the end of the stream, which is
    // right for files but not for pipes and terminals, whose reads are often
    // short: those are read directly (the readers ask for large blocks anyway).
    struct stat st;
    in.stat(&st);
    Input& source = S_ISREG(st.st_mode) ? static_cast<Input&>(buffered) : file_input;
    ImportResult result;
    write_database(output, options.distances ? 2 : 1, zones, [&](StarDatabaseWriter& writer) {
        result = import_catalog(source, from_stdin ? "<stdin>" : input, options, writer);
    });
    return result;
}

// Refuses a Galaxy-model database that cannot fit on the output's disk
// before spending minutes on it: a billion stars take 32 GB, and twice that
// while they are put in zone order.
static void check_room_for_galaxy(const std::string& output, const SynthOptions& options,
                                  bool zones) {
    struct stat st;
    if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;  // a device
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : output.substr(0, slash);
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return;  // the writer tells what is wrong
    const double expected = galaxy_expected_stars(options.fainter_than, options.brighter_than);
    if (expected > 0.999 * double(STAR_MAX_STARS)) return;  // refused for that by the synthesis
    const double needed = (expected * 1.01 + 1) * STAR_RECORD_SIZE * (zones ? 2 : 1);
    const double free_bytes = double(fs.f_bavail) * double(fs.f_frsize);
    if (needed > free_bytes) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "about %.0f stars need about %.1f GB%s, but its disk has %.1f GB free",
                      expected, needed / 1e9, zones ? " (twice their size in zone order)" : "",
                      free_bytes / 1e9);
        throw UserError(output, 0, 0, text);
    }
}

u64 synthesize_database_file(const std::string& output, const SynthOptions& options,
                             ZoneRequest* zones) {
    if (options.galaxy) check_room_for_galaxy(output, options, zones != nullptr);
    u64 stars = 0;
    write_database(output, options.distances ? 2 : 1, zones, [&](StarDatabaseWriter& writer) {
        synthesize_stars(options, writer);
        stars = writer.stars();
    });
    return stars;
}

MergeResult merge_database_files(const std::vector<std::string>& inputs, const std::string& output,
                                 int zone_level) {
    if (inputs.empty()) throw UserError("nothing to merge: name at least one database");
    std::vector<std::unique_ptr<MMAPStarFile>> dbs;
    MergeResult result;
    refuse_writing_over_inputs(output, true, inputs, true,
                               "refusing to write the merged database over one of its inputs");
    // A file named twice, by any path, would have its stars counted twice.
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (same_file(inputs[i], inputs[j]))
                throw UserError(inputs[i], 0, 0,
                                "named twice: it is the same file as " + inputs[j] +
                                    ", whose stars would be merged twice");
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        try {
            dbs.push_back(std::make_unique<MMAPStarFile>(in.c_str()));
        } catch (const StrXception& e) {
            throw UserError(in, 0, 0, std::string("cannot read the database: ") + e.text().c_str());
        }
        const int version = star_header_version(dbs.back()->mapping.addr);
        if (version == 0)
            throw UserError(in, 0, 0,
                            std::string("not a star database: its header is neither \"") +
                                STAR_MAGIC_V1 + "\" nor \"" + STAR_MAGIC_V2 + "\"");
        if (i == 0) {
            result.version = version;
        } else if (version != result.version) {
            auto kind = [](int v) {
                return "version " + std::to_string(v) +
                       (v == 2 ? " (stars with distances)" : " (directions only)");
            };
            throw UserError(in, 0, 0,
                            "cannot merge databases of different versions: this one is " +
                                kind(version) + ", " + inputs[0] + " is " + kind(result.version));
        }
    }
    ZoneRequest zones;
    zones.level = zone_level;
    write_database(output, result.version, &zones, [&](StarDatabaseWriter& writer) {
        for (size_t i = 0; i < dbs.size(); ++i) {
            const MMAPStarFile& db = *dbs[i];
            // Records as they are, header and trailing bytes left out.
            const u8* stars = static_cast<const u8*>(db.mapping.addr) + STAR_RECORD_SIZE;
            for (u64 left = db.count - 1; left > 0;) {
                const size_t n = size_t(std::min<u64>(left, StarDatabaseWriter::BLOCK));
                std::memcpy(writer.reserve(n), stars, n * STAR_RECORD_SIZE);
                writer.commit(n);
                stars += n * STAR_RECORD_SIZE;
                left -= n;
            }
            if (db.changed())
                throw UserError(inputs[i], 0, 0, "changed while being read; try again");
        }
        result.stars = writer.stars();
    });
    result.zones = zones.result;
    return result;
}

DatabaseStats read_database_stats(const std::string& path, double zero_point) {
    // Magnitudes, and the histogram's one-magnitude bins, must stay countable.
    if (!(std::fabs(zero_point) <= DatabaseStats::MAX_ZERO_POINT))
        throw UserError(std::string("the zero point must be a number from -") +
                        DatabaseStats::MAX_ZERO_POINT_TEXT + " to " +
                        DatabaseStats::MAX_ZERO_POINT_TEXT);
    MMAPStarFile db(path.c_str());
    // The renderer's own check and message for a header it does not know.
    if (!db.is_valid()) throw UserError(path, 0, 0, "error in star database file");
    DatabaseStats stats;
    stats.zero_point = zero_point;
    stats.version = db.has_distance ? 2 : 1;
    stats.records = db.count;
    stats.trailing_bytes = db.mapping.len % STAR_RECORD_SIZE;

    // The index as the renderer would judge it, every part of it read; zone
    // order at its level.
    const StarZoneIndex index(path.c_str(), db);
    index.check_whole();
    using ZoneIndex = DatabaseStats::ZoneIndex;
    stats.zone_index = index.valid()                                     ? ZoneIndex::VALID
                       : index.state() == StarZoneIndex::State::kMissing ? ZoneIndex::MISSING
                                                                         : ZoneIndex::INVALID;
    stats.zone_problem = index.problem();
    stats.order_level = star_zone_level_for(db.count - 1);
    if (index.valid()) {
        stats.zone_level = stats.order_level = index.header().finest_level;
        stats.zone_light = index.lit();
        stats.zone_version = index.header().version;
        stats.zones = star_zone_count(stats.zone_level);
        // An index is only called valid over the records it describes, checked
        // star by star; the renderer trusts the file's identity instead.
        const std::string mismatch = zone_index_mismatch(db, index);
        if (!mismatch.empty()) {
            stats.zone_index = ZoneIndex::INVALID;
            stats.zone_problem = "zone index '" + index.path() +
                                 "' does not match the database: " + mismatch +
                                 " ('nocteva db index " + path + "' writes a new one)";
        }
    }
    const SkyZones zones(stats.order_level);
    ZoneOrderCheck order(zones);

    for (u32 i = 1; i < db.count; ++i) {
        const star& s = *db.next();
        stats.add(from_star_record(s, db.has_distance));
        order.add(s);
    }
    // Over an older index, the zone order it was written for.
    stats.zone_ordered = index.valid() && !index.lit() ? order.in_zone_order() : order.in_order();
    // What was read past the end of a file that shrank meanwhile were zeros.
    if (db.changed()) throw UserError(path, 0, 0, "changed while being read; try again");
    return stats;
}
