/*
 * Tests the file operations of the catalogue against real files in a fresh temporary folder:
 * imports from CSV, synthesis, merges and the statistics read back through the renderer's own
 * reader. Beyond the bytes written, they check what must not happen: a failed or interrupted write
 * leaves no database, no temporary file and no changed old database, and no output may land on one
 * of its inputs. Some tests also alter written files by hand (trailing bytes, a damaged or older
 * zone index) to see how the statistics judge them.
 */
#include "lib/catalog/database_files.h"
#include "osapi/interruption.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/array.h"
#include "lib/catalog/catalog_testing.h"
#include "libimgops/stars.h"
#include "osapi/osapi-testing.h"

namespace {

// Each test gets its own TempDir, so the names used below cannot collide between tests; the
// helpers read and write whole files as raw bytes.
class DatabaseFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return tmp.path(name); }
    // Binary mode keeps the bytes exactly as given; the temporary stream is flushed and closed at
    // the end of the statement, before any later read.
    void write(const std::string& p, const std::string& text) const {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    // Counts the ".inprogress" names in the folder, the ones a writer that did not finish would
    // leave behind.
    int temporary_files() const { return catalog_testing::temporary_files(tmp); }
    static std::string error_of(const std::function<void()>& f) {
        return catalog_testing::error_of(f);
    }

    const osapi_testing::TempDir tmp;
};

// Right ascension is in hours (turned into degrees at the check below), and the third star has
// distance 100000 and no colour index, which the checks below expect to become an unknown distance
// and white.
const char* HYG =
    "id,ra,dec,dist,mag,ci\n"
    "1,5.919529,7.407063,152.6718,0.450,1.500\n"
    "2,6.752481,-16.716116,2.6371,-1.440,0.009\n"
    "3,0.000060,1.089009,100000.0000,9.100,\n";

}  // namespace

// Runs once per database version and checks both the raw layout and what the renderer's reader
// makes of it.
TEST_F(DatabaseFiles, EngineReadsWhatTheWriterWrites) {
    write(path("hyg.csv"), HYG);
    ImportOptions o;
    ASSERT_TRUE(table_preset("hyg", o.columns));
    for (bool distances : {false, true}) {
        o.distances = distances;
        ImportResult r = import_catalog_file(path("hyg.csv"), path("hyg.db"), o);
        EXPECT_EQ(r.stars, 3u);
        std::string bytes = read(path("hyg.db"));
        // One 32-byte header record and three 32-byte star records: 4 × 32 = 128 bytes.
        ASSERT_EQ(bytes.size(), 4u * 32);
        EXPECT_EQ(bytes.substr(0, 8), distances ? "RORUDUV2" : "DUZOROV1");
        EXPECT_EQ(bytes.substr(8, 24), std::string(24, '\0'));  // unused header bytes
        EXPECT_EQ(bytes[32 + 23], '\0');                        // a star's padding byte
        if (!distances) {
            // A version-1 record leaves its last 8 bytes zero.
            EXPECT_EQ(bytes.substr(32 + 24, 8), std::string(8, '\0'));
        }

        scoped_ptr<StarInput> db(op_stars_file_input(path("hyg.db").c_str()));
        ASSERT_EQ(db->count, 4u);
        ASSERT_TRUE(db->is_valid());
        EXPECT_EQ(db->has_distance, distances);
        // With no zones asked for, the stars come back in the order of the catalogue's rows.
        const star* betelgeuse = db->next();
        const star* sirius = db->next();
        const star* faint = db->next();
        // 5.919529 hours × 15 = 88.792935 degrees.
        EXPECT_DOUBLE_EQ(betelgeuse->longitude, 5.919529 * 15);
        EXPECT_DOUBLE_EQ(betelgeuse->latitude, 7.407063);
        const StarRgb sirius_rgb{sirius->color[0], sirius->color[1], sirius->color[2]};
        // Magnitude −1.44 gives 10^(0.4 × 1.44) = 10^0.576 ≈ 3.77 as the visible part of the
        // luminance.
        EXPECT_FLOAT_EQ(sirius->luminance * visual_share(sirius_rgb),
                        float(std::pow(10.0, 0.4 * 1.44)));
        EXPECT_GT(betelgeuse->color[0], betelgeuse->color[2]);  // reddish
        EXPECT_GT(sirius->color[2], sirius->color[0]);          // bluish white
        // With no colour index the star is white: 255 in each channel.
        EXPECT_EQ(faint->color[0] + faint->color[1] + faint->color[2], 3 * 255);
        if (distances) {
            EXPECT_DOUBLE_EQ(betelgeuse->distance, 152.6718);
            EXPECT_DOUBLE_EQ(faint->distance, 0.0);  // HYG's 100000: unknown
        }
    }
}

// The failure must come after the writer has already written blocks to disk, not while it is still
// buffering everything in memory.
TEST_F(DatabaseFiles, FailedImportLeavesNoFileAndKeepsTheOldDatabase) {
    // A bad row half-way through a catalogue larger than the writer's blocks,
    // so that part of the database has already been written when it fails.
    std::string csv = "ra,dec,mag\n";
    for (int i = 0; i < 100000; ++i) csv += std::to_string(i % 360) + ",10,5\n";
    csv += "10,95,5\n";
    for (int i = 0; i < 1000; ++i) csv += "1,2,3\n";
    write(path("big.csv"), csv);
    ImportOptions o;
    o.columns.ra = "ra", o.columns.dec = "dec", o.columns.mag = "mag";

    // With no database there before, a failure leaves neither the output nor its temporary file.
    EXPECT_NE(error_of([&] { import_catalog_file(path("big.csv"), path("new.db"), o); }), "");
    EXPECT_FALSE(exists(path("new.db")));
    EXPECT_FALSE(exists(path("new.db.inprogress")));

    // Any existing file with a known header will do; only its bytes being unchanged after the
    // failures is checked.
    write(path("old.db"), "DUZOROV1 an existing database.......");
    std::string before = read(path("old.db"));
    std::string e = error_of([&] { import_catalog_file(path("big.csv"), path("old.db"), o); });
    EXPECT_NE(e.find("big.csv:100002:4: declination 95 is out of range"), std::string::npos) << e;
    EXPECT_EQ(read(path("old.db")), before);
    EXPECT_EQ(temporary_files(), 0);

    // An interruption stops the import the same way.
    OSAPI::request_stop();
    EXPECT_EQ(error_of([&] { import_catalog_file(path("big.csv"), path("old.db"), o); }),
              "interrupted");
    OSAPI::clear_interruption();
    EXPECT_EQ(read(path("old.db")), before);
}

TEST_F(DatabaseFiles, RefusesToWriteOverItsInput) {
    write(path("a.csv"), "ra,dec,mag\n1,2,3\n");
    // A hard link is the same file under another name, so refusing by name alone would not be
    // enough here.
    ASSERT_EQ(link(path("a.csv").c_str(), path("b.csv").c_str()), 0);
    ImportOptions o;
    o.columns.ra = "ra", o.columns.dec = "dec", o.columns.mag = "mag";
    for (const char* out : {"a.csv", "b.csv"}) {
        std::string e = error_of([&] { import_catalog_file(path("a.csv"), path(out), o); });
        EXPECT_NE(e.find("refusing to write the database over its own input"), std::string::npos)
            << out;
    }
    EXPECT_EQ(read(path("a.csv")), "ra,dec,mag\n1,2,3\n");

    // A link planted where a temporary file might go redirects nothing:
    // temporary names are unique and never follow links.
    ASSERT_EQ(symlink(path("a.csv").c_str(), path("c.db.inprogress").c_str()), 0);
    import_catalog_file(path("a.csv"), path("c.db"), o);
    EXPECT_EQ(read(path("a.csv")), "ra,dec,mag\n1,2,3\n");
    // The planted link is still there, untouched, and is removed by the test; after that no
    // temporary file may remain.
    ASSERT_EQ(unlink(path("c.db.inprogress").c_str()), 0);
    EXPECT_EQ(temporary_files(), 0);
}

// A synthesised version-2 database is checked against its own options; an imported version-1
// database shows trailing bytes and colour counts; the bad files show the reader's messages.
TEST_F(DatabaseFiles, StatsOfVersionOneTwoAndBadFiles) {
    SynthOptions o;
    o.stars = 2000;
    o.distances = true;
    o.nearest = 10, o.farthest = 20;
    synthesize_database_file(path("v2.db"), o);
    DatabaseStats s = read_database_stats(path("v2.db"), 0);
    EXPECT_EQ(s.version, 2);
    // Records include the header, so 2000 stars make 2001 records.
    EXPECT_EQ(s.records, 2001u);
    EXPECT_EQ(s.stars, 2000u);
    EXPECT_EQ(s.with_distance, 2000u);
    EXPECT_GE(s.dist_min, 10.0);
    EXPECT_LE(s.dist_max, 20.0);
    EXPECT_GE(s.mag_min, -1.5);
    EXPECT_LE(s.mag_max, 12.0);
    u64 total = 0;
    for (u64 h : s.hist) total += h;
    EXPECT_EQ(total, 2000u);

    // The added fourth star has neither distance nor colour index; only the first two rows have
    // colours, so 2 of 4 are coloured, 50.0%.
    write(path("hyg.csv"), std::string(HYG) + "4,1,2,,3,\n");
    ImportOptions io;
    table_preset("hyg", io.columns);
    import_catalog_file(path("hyg.csv"), path("v1.db"), io);
    // A few trailing bytes are ignored, as the engine does.
    std::ofstream(path("v1.db"), std::ios::app | std::ios::binary) << "xyz";
    s = read_database_stats(path("v1.db"), 0);
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.stars, 4u);
    EXPECT_EQ(s.trailing_bytes, 3u);
    EXPECT_EQ(s.colored, 2u);
    EXPECT_NEAR(s.mag_min, -1.44, 1e-5);
    EXPECT_NEAR(s.mag_max, 9.1, 1e-5);
    EXPECT_NE(s.text().find("coloured       2 (50.0%)"), std::string::npos) << s.text();

    // An unknown version in the header is refused with the renderer's own message.
    write(path("bad.db"), std::string("DUZOROV3") + std::string(56, '\0'));
    EXPECT_EQ(error_of([&] { read_database_stats(path("bad.db"), 0); }),
              path("bad.db") + ": error in star database file");
    EXPECT_NE(error_of([&] { read_database_stats(path("none.db"), 0); }).find("opening file"),
              std::string::npos);
    write(path("empty.db"), "");
    EXPECT_NE(error_of([&] { read_database_stats(path("empty.db"), 0); }).find("is empty"),
              std::string::npos);
}

// Checks how the statistics judge a written zone index: valid, older, damaged or missing, and
// whether the stars follow zone order.
TEST_F(DatabaseFiles, StatsTellTheZoneIndexAndOrder) {
    SynthOptions o;
    o.stars = 5000;
    ZoneRequest zones;
    zones.level = 2;
    synthesize_database_file(path("zoned.db"), o, &zones);
    DatabaseStats s = read_database_stats(path("zoned.db"), 0);
    EXPECT_EQ(s.zone_index, DatabaseStats::ZoneIndex::VALID);
    EXPECT_EQ(s.zone_level, 2u);
    // Level 2 has 192 zones.
    EXPECT_EQ(s.zones, 192u);
    EXPECT_TRUE(s.zone_ordered);
    EXPECT_NE(s.text().find("zones          level 2, 192 zones, index valid\n"
                            "zone order     stars in zone order at level 2\n"),
              std::string::npos)
        << s.text();

    // An index of the version before, without the zones' light, is still
    // valid, and named as older.
    {
        // Rebuilds the index as version 2 would have written it: the entries without the light
        // that follows them, with its fingerprint and checksum recomputed so that it is valid.
        const std::string current = read(path("zoned.db.zones"));
        StarZoneHeader h;
        std::memcpy(&h, current.data(), sizeof h);
        const size_t entries = star_zone_entry_count(2);
        std::string old = current.substr(0, sizeof h + entries * sizeof(StarZoneEntry));
        h.version = 2;
        const std::string db = read(path("zoned.db"));
        h.database_fingerprint = star_zone_database_fingerprint(db.data(), db.size(), 2);
        h.checksum = star_zone_checksum(
            h, reinterpret_cast<const StarZoneEntry*>(old.data() + sizeof h), nullptr, entries);
        std::memcpy(&old[0], &h, sizeof h);
        write(path("zoned.db.zones"), old);
        const DatabaseStats older = read_database_stats(path("zoned.db"), 0);
        EXPECT_EQ(older.zone_index, DatabaseStats::ZoneIndex::VALID) << older.zone_problem;
        EXPECT_FALSE(older.zone_light);
        EXPECT_NE(older.text().find("index valid (an older index"), std::string::npos)
            << older.text();
        // Puts the current index back so the damage test below starts from a valid one.
        write(path("zoned.db.zones"), current);
    }

    // A damaged index is named with its problem; the order is then checked at
    // the level the star count calls for.
    std::string index = read(path("zoned.db.zones"));
    // A single flipped bit inside the index must be caught by its checksum.
    index[100] ^= 1;
    write(path("zoned.db.zones"), index);
    s = read_database_stats(path("zoned.db"), 0);
    EXPECT_EQ(s.zone_index, DatabaseStats::ZoneIndex::INVALID);
    EXPECT_NE(s.zone_problem.find("checksum"), std::string::npos) << s.zone_problem;
    // Without a valid index, 5000 stars call for level 1.
    EXPECT_EQ(s.order_level, 1u);
    // In zone order at level 1 too, but each level-1 zone's stars run from
    // brightest to faintest only within each of its four children.
    EXPECT_FALSE(s.zone_ordered);

    // A database written anew over an indexed one takes its index away.
    synthesize_database_file(path("zoned.db"), o);
    // Written without zones over an indexed database, the stale index beside it is removed.
    EXPECT_FALSE(exists(path("zoned.db.zones")));

    synthesize_database_file(path("plain.db"), o);
    s = read_database_stats(path("plain.db"), 0);
    EXPECT_EQ(s.zone_index, DatabaseStats::ZoneIndex::MISSING);
    EXPECT_FALSE(s.zone_ordered);
    EXPECT_NE(s.text().find("zones          no index\n"
                            "zone order     stars not in zone order at level 1\n"),
              std::string::npos)
        << s.text();
}

// Merges an indexed database, an unindexed one with trailing bytes and an empty one, for each
// version, and checks that the records come through unchanged.
TEST_F(DatabaseFiles, MergeKeepsEveryRecordInZoneOrder) {
    // The star records of a database, sorted: a merge may reorder, never change them.
    auto records = [&](const std::string& p) {
        const std::string bytes = read(p);
        std::vector<std::string> r;
        // Skips the 32-byte header and any incomplete record at the end; sorting makes the
        // comparison independent of the order the merge writes in.
        for (size_t at = 32; at + 32 <= bytes.size(); at += 32) r.push_back(bytes.substr(at, 32));
        std::sort(r.begin(), r.end());
        return r;
    };
    for (bool distances : {false, true}) {
        SynthOptions o;
        o.distances = distances;
        o.stars = 3000;
        ZoneRequest zoned;
        synthesize_database_file(path("a.db"), o, &zoned);  // in zone order, indexed
        o.stars = 1234;
        o.seed = 9;
        synthesize_database_file(path("b.db"), o);
        o.stars = 0;
        synthesize_database_file(path("empty.db"), o);
        // Only whole records are copied, so these three bytes must not show up in the merged
        // database.
        write(path("b.db"), read(path("b.db")) + "xyz");  // trailing bytes are no star

        MergeResult r =
            merge_database_files({path("a.db"), path("b.db"), path("empty.db")}, path("m.db"));
        // 3000 + 1234 + 0 stars.
        EXPECT_EQ(r.stars, 4234u);
        EXPECT_EQ(r.version, distances ? 2 : 1);
        std::vector<std::string> want = records(path("a.db")), b = records(path("b.db"));
        want.insert(want.end(), b.begin(), b.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(records(path("m.db")), want);
        const DatabaseStats s = read_database_stats(path("m.db"), 0);
        EXPECT_EQ(s.version, distances ? 2 : 1);
        EXPECT_EQ(s.zone_index, DatabaseStats::ZoneIndex::VALID);
        EXPECT_TRUE(s.zone_ordered);
    }
}

// Each case must fail before anything is written: the output and the inputs stay unchanged, and no
// index or temporary file appears.
TEST_F(DatabaseFiles, MergeRefusesMixedVersionsAndItsOwnInputs) {
    SynthOptions o;
    o.stars = 100;
    synthesize_database_file(path("v1.db"), o);
    o.distances = true;
    synthesize_database_file(path("v2.db"), o);
    write(path("old.db"), "DUZOROV1 keep me");
    write(path("text.db"), "hello, world, this is not a star database at all");
    const std::string v1 = read(path("v1.db"));
    const struct {
        std::vector<std::string> inputs;
        std::string output, message;
    } cases[] = {
        {{path("v1.db"), path("v2.db")},
         path("old.db"),
         path("v2.db") +
             ": cannot merge databases of different versions: this one is version 2 "
             "(stars with distances), " +
             path("v1.db") + " is version 1 (directions only)"},
        {{path("v1.db"), path("v1.db")},
         path("v1.db"),
         path("v1.db") + ": refusing to write the merged database over one of its inputs"},
        {{path("v1.db"), path("text.db")},
         path("old.db"),
         path("text.db") + ": not a star database: its header is neither \"DUZOROV1\" nor "
                           "\"RORUDUV2\""},
        {{path("v1.db"), path("none.db")},
         path("old.db"),
         path("none.db") + ": cannot read the database: opening file \"" + path("none.db") +
             "\": No such file or directory"},
        {{}, path("old.db"), "nothing to merge: name at least one database"},
    };
    // In the second case the output is also an input, and that check comes before the check for a
    // file named twice, so its message is the one expected.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { merge_database_files(c.inputs, c.output); }), c.message);
        EXPECT_EQ(read(path("old.db")), "DUZOROV1 keep me");
        EXPECT_EQ(read(path("v1.db")), v1);
        EXPECT_FALSE(exists(path("old.db.zones")));
        EXPECT_EQ(temporary_files(), 0);
    }
}
