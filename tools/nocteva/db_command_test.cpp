// The db command through the real program: exit statuses, messages, files left
// behind, and the bundled catalogue imported whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libimgops/stars.h"
#include "osapi/osapi-testing.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

class DbCommand : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir + "/" + name; }
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

    // Runs `nocteva ARGS` in the test folder; standard error is a file, not a terminal.
    Outcome nocteva(const std::string& args) const { return nocteva_within(0, args); }
    // The same, killed after `seconds` when that is not 0.
    Outcome nocteva_within(int seconds, const std::string& args) const {
        std::string limit = seconds ? "timeout -s KILL " + std::to_string(seconds) + " " : "";
        std::string cmd = "cd '" + dir + "' && " + limit + "'" NOCTEVA_PROGRAM "' " + args +
                          " >out.txt 2>err.txt </dev/null";
        int rc = std::system(cmd.c_str());
        return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read(path("out.txt")),
                       read(path("err.txt"))};
    }

    const osapi_testing::TempDir tmp;
    const std::string& dir = tmp.dir;
};

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

}  // namespace

TEST_F(DbCommand, BundledCatalogueImportsCompletely) {
    const std::string catalogue = NOCTEVA_BUNDLED_CATALOG;
    ASSERT_EQ(access(catalogue.c_str(), R_OK), 0)
        << "the bundled catalogue is missing at " << catalogue << ": run scripts/fetch-catalog";
    Outcome r = nocteva("db import '" + catalogue + "' hip.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hip.db: 118216 stars, version 1, 116937 with a colour index\n");
    EXPECT_EQ(r.err, "");  // no progress lines when standard error is not a terminal

    r = nocteva("db info --json hip.db");
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["version"], 1);
    EXPECT_EQ(info["records"], 118217);
    EXPECT_EQ(info["stars"], 118216);
    EXPECT_NEAR(double(info["magnitude"]["min"]), -1.44, 1e-5);  // Sirius
    EXPECT_NEAR(double(info["magnitude"]["max"]), 13.78, 1e-4);
    EXPECT_EQ(read(path("hip.db")).size(), 118217u * 32);
}

TEST_F(DbCommand, ImportsTablesAndDescribesThem) {
    write("hyg.csv",
          "id,ra,dec,dist,mag,ci\n0,0,0,0.0000048,-26.7,0.656\n"
          "1,5.919529,7.407063,152.6718,0.450,1.500\n2,6.752481,-16.716116,2.6371,-1.440,0.009\n"
          "3,0.00006,1.089009,100000,9.100,\n");
    Outcome r =
        nocteva("db import --preset hyg --distances --scene-unit ly --scale 2 hyg.csv hyg.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "hyg.db: 3 stars, version 2, 2 with a colour index, 1 outside the magnitude range "
              "left out\n");
    r = nocteva("db info hyg.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "version        2")) << r.out;
    EXPECT_TRUE(contains(r.out, "stars          3")) << r.out;
    EXPECT_TRUE(contains(r.out, "magnitude      -1.44 to 9.10")) << r.out;
    EXPECT_TRUE(contains(r.out, "distance       17.2021 to 995.898 (2 stars")) << r.out;
    EXPECT_TRUE(contains(r.out, "magnitude histogram")) << r.out;

    write("gaia.tsv", "ra\tdec\tphot_g_mean_mag\tbp_rp\n10.5\t-20.25\t11.2\t1.1\n");
    r = nocteva("db import --preset gaia gaia.tsv gaia.db");
    ASSERT_EQ(r.status, 0) << r.err;
    r = nocteva("db info --json gaia.db");
    EXPECT_EQ(nlohmann::json::parse(r.out)["colored"], 1);
    // A preset's colour column can be left out when a table has none.
    write("plain.csv", "ra,dec,phot_g_mean_mag\n10.5,-20.25,11.2\n");
    r = nocteva("db import --preset gaia --color none plain.csv plain.db");
    EXPECT_EQ(r.out, "plain.db: 1 star, version 1, 0 with a colour index\n") << r.err;
}

TEST_F(DbCommand, BadInputFailsWithoutOutput) {
    write("stars.csv", "ra,dec,mag\n1,2,3\n4,5,x\n6,7,8\n9,91,1\n");
    write("old.db", "DUZOROV1 keep me");
    const std::string cols = "--ra ra --dec dec --mag mag ";
    struct {
        std::string args, message;
        int status;
    } cases[] = {
        {cols + "stars.csv old.db", "stars.csv:3:5: cannot read 'x' as a number in column 'mag'",
         1},
        {cols + "stars.csv stars.csv", "refusing to write the database over its own input", 1},
        {"stars.csv old.db", "no column is named for the right ascension", 1},
        {cols + "missing.csv old.db", "missing.csv: cannot read the catalogue", 1},
        {cols + "--preset nope stars.csv old.db", "--preset", 105},
        {cols + "--scale -1 stars.csv old.db", "--scale", 105},
        {cols + "--zero-point nan stars.csv old.db", "--zero-point must be a finite number", 1},
        {cols + "--color ci stars.csv old.db", "the header has no column 'ci'", 1},
        {"stars.csv", "output is required", 106},
    };
    for (const auto& c : cases) {
        Outcome r = nocteva("db import " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.args << "\n" << r.err;
        EXPECT_EQ(read(path("old.db")), "DUZOROV1 keep me");
        EXPECT_FALSE(exists("old.db.inprogress"));
    }
    EXPECT_EQ(read(path("stars.csv")), "ra,dec,mag\n1,2,3\n4,5,x\n6,7,8\n9,91,1\n");

    Outcome r = nocteva("db import " + cols + "--skip-invalid stars.csv new.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "new.db: 2 stars, version 1, 0 with a colour index\n");
    EXPECT_TRUE(contains(r.err, "warning: skipped: stars.csv:3:5: cannot read 'x'")) << r.err;
    EXPECT_TRUE(contains(r.err, "warning: skipped: stars.csv:5:3: declination 91 is out of range"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "skipped 2 invalid rows")) << r.err;
}

// A Stellarium catalogue of `level` with `stars` stars counted in `zone`,
// each at the zone's centre, and `records` of them written (type 0, V 3.025,
// parallax 10 mas).
static std::string stellarium_catalogue(unsigned level, unsigned zone, unsigned stars,
                                        unsigned records) {
    std::string f;
    auto put = [&f](unsigned v) {
        for (int i = 0; i < 4; ++i) f += char((v >> (8 * i)) & 0xFF);
    };
    for (unsigned v : {0x835F040Au, 0u, 0u, 8u, level, unsigned(-2000), 12800u, 256u}) put(v);
    for (unsigned z = 0; z < (20u << (2 * level)); ++z) put(z == zone ? stars : 0);
    for (unsigned i = 0; i < records; ++i) {
        std::string r(28, '\0');
        r[0] = char(1 + i);                                  // HIP number
        r[12] = char(40);                                    // B-V 0.76
        r[13] = char(100);                                   // V 3.025
        r[24] = char(1000 & 0xFF), r[25] = char(1000 >> 8);  // 10 mas
        f += r;
    }
    return f;
}

TEST_F(DbCommand, ImportsStellariumCatalogueFolders) {
    ASSERT_EQ(mkdir(path("stel").c_str(), 0700), 0);
    write("stel/stars_0_0v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    write("stel/stars_1_0v0_8.cat", stellarium_catalogue(1, 70, 2, 2));
    Outcome r = nocteva("db import --distances stel st.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "st.db: 3 stars, version 2, 3 with a colour index\n");
    nlohmann::json info = nlohmann::json::parse(nocteva("db info --json st.db").out);
    EXPECT_NEAR(double(info["distance"]["min"]), 100.0, 1e-9);
    EXPECT_NEAR(double(info["magnitude"]["min"]), 3.025, 1e-4);
    r = nocteva("db import --format stellarium --faintest 3 stel/stars_1_0v0_8.cat one.db");
    EXPECT_EQ(r.out,
              "one.db: 0 stars, version 1, 0 with a colour index, 2 outside the magnitude "
              "range left out\n")
        << r.err;

    // A damaged file names itself and its zone; an empty folder is refused.
    write("old.db", "DUZOROV1 keep me");
    write("stel/stars_1_0v0_8.cat", stellarium_catalogue(1, 70, 2, 1));
    ASSERT_EQ(mkdir(path("empty").c_str(), 0700), 0);
    const struct {
        std::string args, message;
    } cases[] = {
        {"stel old.db",
         "nocteva: error: stel/stars_1_0v0_8.cat: zone 70: truncated: its 2 stars "
         "need 56 bytes at offset 352, but the file has 28 left\n"},
        {"--format stellarium empty old.db",
         "nocteva: error: empty: no Stellarium star catalogue in this folder"},
        {"stel stel/stars_0_0v0_8.cat", "refusing to write the database over its own input"},
    };
    for (const auto& c : cases) {
        r = nocteva("db import " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(contains(r.err, c.message)) << c.args << "\n" << r.err;
        EXPECT_EQ(read(path("old.db")), "DUZOROV1 keep me");
        EXPECT_EQ(read(path("stel/stars_0_0v0_8.cat")), stellarium_catalogue(0, 5, 1, 1));
    }
    EXPECT_EQ(std::system(("ls '" + dir + "' '" + dir + "/stel' | grep -q inprogress").c_str()),
              256);
}

// A Galaxy-model fill fainter than a catalogue, merged with it into one
// indexed database.
TEST_F(DbCommand, GalaxyFillMergesWithACatalogue) {
    ASSERT_EQ(mkdir(path("stel").c_str(), 0700), 0);
    write("stel/stars_0_0v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    ASSERT_EQ(nocteva("db import -q --distances stel st.db").status, 0);
    const std::string fill = "db synth --galaxy --distances --fainter-than 6 --brighter-than 7 ";
    Outcome r = nocteva(fill + "--seed 5 a.db");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(nocteva(fill + "--seed 5 -q b.db").status, 0);
    EXPECT_EQ(read(path("a.db")), read(path("b.db")));
    const unsigned long long stars = (read(path("a.db")).size() - 32) / 32;
    EXPECT_EQ(r.out, "a.db: " + std::to_string(stars) + " Galaxy-model stars, version 2\n");
    EXPECT_GT(stars, 6000u);  // about 7,300 on the whole sky
    nlohmann::json info = nlohmann::json::parse(nocteva("db info --json a.db").out);
    EXPECT_GE(double(info["magnitude"]["min"]), 6 - 1e-3);
    EXPECT_LE(double(info["magnitude"]["max"]), 7 + 1e-3);
    EXPECT_EQ(info["with_distance"], stars);

    r = nocteva("db merge st.db a.db sky.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(
        r.out, "sky.db: " + std::to_string(stars + 1) + " stars from 2 databases, version 2\n"))
        << r.out;
    info = nlohmann::json::parse(nocteva("db info --json sky.db").out);
    EXPECT_EQ(info["stars"], stars + 1);
    EXPECT_EQ(info["zones"]["index"], "valid");
    // Versions do not mix; flags of the two kinds of sky do not either.
    ASSERT_EQ(nocteva("db synth -q -n 10 v1.db").status, 0);
    r = nocteva("db merge st.db v1.db mixed.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "cannot merge databases of different versions")) << r.err;
    EXPECT_FALSE(exists("mixed.db"));
    EXPECT_NE(nocteva("db synth --galaxy -n 5 x.db").status, 0);
    EXPECT_NE(nocteva("db synth --fainter-than 5 x.db").status, 0);
    EXPECT_FALSE(exists("x.db"));
}

TEST_F(DbCommand, ReadsCataloguesFromAPipe) {
    // Pipes deliver data in short reads; none of them may be taken for the end.
    std::string csv = "ra,dec,mag\n";
    for (int i = 0; i < 50000; ++i)
        csv += std::to_string(i % 360) + ".125,-12.5," + std::to_string(i % 12) + "\n";
    write("stars.csv", csv);
    Outcome r = nocteva("db import --ra ra --dec dec --mag mag stars.csv file.db");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cmd = "cd '" + dir +
                      "' && cat stars.csv | '" NOCTEVA_PROGRAM
                      "' db import --ra ra --dec dec --mag mag - pipe.db >out.txt 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read(path("err.txt"));
    EXPECT_EQ(read(path("out.txt")), "pipe.db: 50000 stars, version 1, 0 with a colour index\n");
    EXPECT_EQ(read(path("pipe.db")), read(path("file.db")));
}

TEST_F(DbCommand, InfoOnBadFilesGivesTheEngineMessage) {
    write("bad.db", std::string("DUZOROV3") + std::string(24, '\0'));
    Outcome r = nocteva("db info bad.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nocteva: error: bad.db: error in star database file\n");
    r = nocteva("db info none.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "opening file \"none.db\": No such file or directory")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(DbCommand, SynthIsSeeded) {
    ASSERT_EQ(nocteva("db synth -n 5000 --seed 3 a.db").status, 0);
    ASSERT_EQ(nocteva("db synth -n 5000 --seed 3 -q b.db").status, 0);
    Outcome r = nocteva("db synth -n 5000 --seed 4 --distances --nearest 5 --farthest 50 c.db");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "c.db: 5000 synthetic stars, version 2\n");
    EXPECT_EQ(read(path("a.db")).size(), 5001u * 32);
    EXPECT_EQ(read(path("a.db")), read(path("b.db")));
    nlohmann::json info = nlohmann::json::parse(nocteva("db info --json c.db").out);
    EXPECT_EQ(info["version"], 2);
    EXPECT_EQ(info["with_distance"], 5000);
    EXPECT_GE(double(info["distance"]["min"]), 5.0);
    EXPECT_LE(double(info["distance"]["max"]), 50.0);
    r = nocteva("db synth -n 10 --brightest 5 --faintest 4 d.db");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "magnitude range")) << r.err;
    EXPECT_FALSE(exists("d.db"));
}

// Files that are no database, and numbers that cannot be shown, get a clear
// message naming the file, without our source locations, and never a hang, a
// crash or a file written.
TEST_F(DbCommand, HostileInputIsRefusedClearly) {
    ASSERT_EQ(nocteva("db synth -n 10 -q good.db").status, 0);
    ASSERT_EQ(mkfifo(path("fifo.db").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("dir.db").c_str(), 0700), 0);
    write("empty.db", "");
    write("short.db", "DUZOROV1");
    struct {
        std::string args, message;
    } cases[] = {
        {"db info fifo.db", "opening file \"fifo.db\": not a regular file (a FIFO)"},
        {"db info dir.db", "opening file \"dir.db\": not a regular file (a directory)"},
        {"db info empty.db", "star database file \"empty.db\" is empty"},
        {"db info short.db",
         "star database file \"short.db\" is too short (8 bytes) for its 32-byte header"},
        {"db info --zero-point 2147483640 good.db", "the zero point must be a number from"},
        {"db info --zero-point 1e10 good.db", "the zero point must be a number from"},
        {"db info --zero-point nan good.db", "the zero point must be a number from"},
        {"db synth --zero-point nan new.db", "the zero point must be a finite number"},
        {"db synth --zero-point 500 new.db", "the zero point must be a finite number"},
        {"db synth --distances --farthest 1e300 new.db", "the farthest distance is too large"},
    };
    for (const auto& c : cases) {
        // A FIFO once blocked the open for ever: bound every run.
        Outcome r = nocteva_within(60, c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("nocteva: error: " + c.message, 0), 0u) << c.args << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, " in <")) << c.args << "\n" << r.err;
        EXPECT_FALSE(exists("new.db"));
    }
}

namespace {

struct stat status_of(const std::string& p) {
    struct stat st = {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st;
}

}  // namespace

// An index names its database's file as version control does: a record
// rewritten in place with the modification time set back (as `cp -p` over the
// file does) makes it stale, and the picture is then drawn from every record,
// with a warning. Record 2 of 20000 is not among the records fingerprinted.
TEST_F(DbCommand, AnyWriteMakesAnIndexStale) {
    ASSERT_EQ(nocteva("db synth -n 20000 --seed 3 --zones -q sky.nsd").status, 0);
    EXPECT_TRUE(contains(nocteva("db info sky.nsd").out, "index valid"));
    const std::string render = "render --db sky.nsd --look-at 0,0 --format 64x36 -o f.exr";
    Outcome r = nocteva(render);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const struct stat before = status_of(path("sky.nsd"));
    {
        std::fstream f(path("sky.nsd"), std::ios::binary | std::ios::in | std::ios::out);
        // A new colour, which leaves the order of the zone's stars as it was.
        f.seekp(2 * 32 + STAR_COLOR_OFFSET);
        f.write("\x01\x02\x03", 3);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path("sky.nsd").c_str(), times, 0), 0);
    EXPECT_EQ(status_of(path("sky.nsd")).st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    r = nocteva("db info sky.nsd");
    EXPECT_FALSE(contains(r.out, "index valid")) << r.out;
    EXPECT_TRUE(contains(r.out, "index not usable: zone index 'sky.nsd.zones' is stale")) << r.out;
    r = nocteva(render);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "zone index 'sky.nsd.zones' is stale")) << r.err;
    EXPECT_TRUE(contains(r.err, "every record is read for each frame")) << r.err;

    // Re-indexing a database still in zone order only scans it: the file is
    // left as it is, and the new index is valid.
    r = nocteva("db index sky.nsd");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "already in zone order")) << r.out;
    EXPECT_EQ(status_of(path("sky.nsd")).st_ino, before.st_ino);
    EXPECT_TRUE(contains(nocteva("db info sky.nsd").out, "index valid"));

    // A database copied elsewhere with its index is another file: the copy's
    // index is stale until indexed, which costs a scan, not a reorder.
    ASSERT_EQ(mkdir(path("copy").c_str(), 0700), 0);
    ASSERT_EQ(std::system(("cp -p '" + path("sky.nsd") + "' '" + path("sky.nsd.zones") + "' '" +
                           path("copy") + "/'")
                              .c_str()),
              0);
    EXPECT_TRUE(contains(nocteva("db info copy/sky.nsd").out, "is stale"));
    const ino_t copied = status_of(path("copy/sky.nsd")).st_ino;
    r = nocteva("db index copy/sky.nsd");
    EXPECT_TRUE(contains(r.out, "already in zone order")) << r.out;
    EXPECT_EQ(status_of(path("copy/sky.nsd")).st_ino, copied);
    EXPECT_TRUE(contains(nocteva("db info copy/sky.nsd").out, "index valid"));
}

// Indexing rewrites the database as it is owned: root indexing another user's
// file leaves it that user's, with its mode, and gives the index the same;
// one who could not keep them changes nothing.
TEST_F(DbCommand, IndexingKeepsTheDatabasesOwnerAndMode) {
    const struct {
        const char* file;
        mode_t mode;
    } cases[] = {{"shared.nsd", 0640}, {"private.nsd", 0600}};
    for (const auto& c : cases) {
        ASSERT_EQ(nocteva(std::string("db synth -n 3000 --seed 5 -q ") + c.file).status, 0);
        ASSERT_EQ(chown(path(c.file).c_str(), 12345, 12346), 0);
        ASSERT_EQ(chmod(path(c.file).c_str(), c.mode), 0);
        Outcome r = nocteva(std::string("db index ") + c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "written in zone order")) << r.out;
        for (const std::string& written : {path(c.file), path(c.file) + ".zones"}) {
            const struct stat st = status_of(written);
            EXPECT_EQ(st.st_uid, 12345u) << written;
            EXPECT_EQ(st.st_gid, 12346u) << written;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << written;
        }
    }

    // Another user, who may write the folder but not give files away.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(nocteva("db synth -n 3000 --seed 5 -q theirs.nsd").status, 0);
    ASSERT_EQ(chmod(path("theirs.nsd").c_str(), 0666), 0);
    const std::string before = read(path("theirs.nsd"));
    const int rc = std::system(("cd '" + dir + "' && setpriv --reuid=12347 --regid=12347 " +
                                "--clear-groups '" NOCTEVA_PROGRAM "' db index theirs.nsd " +
                                ">out.txt 2>err.txt")
                                   .c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    EXPECT_TRUE(contains(read(path("err.txt")), "nocteva: error: theirs.nsd: only its owner"))
        << read(path("err.txt"));
    EXPECT_EQ(read(path("theirs.nsd")), before);
    EXPECT_EQ(status_of(path("theirs.nsd")).st_uid, 0u);
    EXPECT_FALSE(exists("theirs.nsd.zones"));
}

// A database reached through a symbolic link is indexed where it lies: the
// link stays a link, the index sits beside the shared file, and renders
// through any link to it use that index.
TEST_F(DbCommand, IndexingThroughALinkIndexesItsTarget) {
    ASSERT_EQ(mkdir(path("shared").c_str(), 0755), 0);
    ASSERT_EQ(nocteva("db synth -n 3000 --seed 5 -q shared/stars.nsd").status, 0);
    ASSERT_EQ(symlink("shared/stars.nsd", path("shot.nsd").c_str()), 0);
    ASSERT_EQ(symlink(path("shared/stars.nsd").c_str(), path("other.nsd").c_str()), 0);
    Outcome r = nocteva("db index shot.nsd");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat link;
    ASSERT_EQ(lstat(path("shot.nsd").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_TRUE(exists("shared/stars.nsd.zones"));
    EXPECT_FALSE(exists("shot.nsd.zones"));
    for (const char* db : {"shot.nsd", "other.nsd", "shared/stars.nsd"}) {
        EXPECT_TRUE(contains(nocteva(std::string("db info ") + db).out, "index valid")) << db;
        // A stale index would be reported here.
        r = nocteva(std::string("render --db ") + db + " --look-at 0,0 --format 64x36 -o f.exr");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << db;
    }
}

// No command counts an input's stars twice, nor writes over an input or an
// input's zone index, whatever path names it; each refusal names the files.
TEST_F(DbCommand, InputsAreNeitherCountedTwiceNorWrittenOver) {
    ASSERT_EQ(nocteva("db synth -n 3000 --seed 5 -q --zones a.nsd").status, 0);
    ASSERT_EQ(nocteva("db synth -n 3000 --seed 6 -q b.nsd").status, 0);
    ASSERT_EQ(nocteva("db synth -n 3000 --seed 7 -q x.nsd.zones").status, 0);
    ASSERT_EQ(symlink("a.nsd", path("la.nsd").c_str()), 0);
    ASSERT_EQ(link(path("a.nsd").c_str(), path("ha.nsd").c_str()), 0);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    write("t.zones", "ra,dec,mag\n1,2,3\n");
    // Stellarium folders: two levels; two files named for one level; a file
    // whose name tells level 1 but holds level 0.
    for (const char* folder : {"stel", "copy", "lies"})
        ASSERT_EQ(mkdir(path(folder).c_str(), 0700), 0);
    write("stel/stars_0_0v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    write("stel/stars_1_0v0_8.cat", stellarium_catalogue(1, 70, 2, 2));
    write("copy/stars_0_0v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    write("copy/stars_0_1v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    write("lies/stars_0_0v0_8.cat", stellarium_catalogue(0, 5, 1, 1));
    write("lies/stars_1_0v0_8.cat", stellarium_catalogue(0, 6, 1, 1));
    const std::string a = read(path("a.nsd")), index = read(path("a.nsd.zones"));
    const std::string render = "render --look-at 0,0 --format 16x16 ";
    const struct {
        std::string args, message;
    } cases[] = {
        // The same database twice, by any path.
        {"db merge a.nsd a.nsd out.nsd",
         "a.nsd: named twice: it is the same file as a.nsd, whose stars would be merged twice"},
        {"db merge a.nsd b.nsd sub/../a.nsd out.nsd",
         "sub/../a.nsd: named twice: it is the same file as a.nsd"},
        {"db merge la.nsd b.nsd a.nsd out.nsd",
         "a.nsd: named twice: it is the same file as la.nsd"},
        {"db merge a.nsd ha.nsd out.nsd", "ha.nsd: named twice: it is the same file as a.nsd"},
        // An output over an input's index, or an output's index over an input.
        {"db merge a.nsd b.nsd a.nsd.zones",
         "a.nsd.zones: refusing to write the database over the zone index of its input a.nsd"},
        {"db merge b.nsd la.nsd sub/../a.nsd.zones",
         "sub/../a.nsd.zones: refusing to write the database over the zone index of its input "
         "la.nsd"},
        {"db merge x.nsd.zones b.nsd x.nsd",
         "x.nsd: refusing to write its zone index over its input x.nsd.zones"},
        {"db import --zones --ra ra --dec dec --mag mag t.zones t",
         "t: refusing to write its zone index over its input t.zones"},
        {"envmap --db a.nsd --size 64 -o a.nsd.zones",
         "bad -o 'a.nsd.zones': it is the database's zone index; the map would replace it"},
        {"envmap --db la.nsd --size 64 -o ./a.nsd.zones",
         "bad -o './a.nsd.zones': it is the database's zone index"},
        {render + "--db la.nsd -o a.nsd.zones",
         "-o 'a.nsd.zones' is the star database's zone index"},
        // Stellarium folders that would give a level twice.
        {"db import copy out.nsd",
         "copy: copy/stars_0_0v0_8.cat and copy/stars_0_1v0_8.cat both hold the stars of level "
         "0: each level may come once, or its stars would be imported twice"},
        {"db import lies out.nsd",
         "lies/stars_1_0v0_8.cat: holds the stars of level 0, as lies/stars_0_0v0_8.cat does"},
        // What the input is, named.
        {"db import --format csv stel out.nsd",
         "stel: is a folder: only Stellarium's catalogues are read from a folder"},
        {"db import stel/stars_1_0v0_8.cat out.nsd",
         "stel/stars_1_0v0_8.cat: looks like a Stellarium catalogue: use --format stellarium"},
    };
    for (const auto& c : cases) {
        Outcome r = nocteva(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("nocteva: error: " + c.message, 0), 0u) << c.args << "\n" << r.err;
        EXPECT_EQ(read(path("a.nsd")), a) << c.args;
        EXPECT_EQ(read(path("a.nsd.zones")), index) << c.args;
        EXPECT_EQ(read(path("t.zones")), "ra,dec,mag\n1,2,3\n") << c.args;
        EXPECT_FALSE(exists("out.nsd") || exists("t") || exists("x.nsd")) << c.args;
        EXPECT_EQ(std::system(("ls -R '" + dir + "' | grep -q inprogress").c_str()), 256) << c.args;
    }
    // Distinct files merge; a Stellarium file named as such imports.
    EXPECT_EQ(nocteva("db merge -q a.nsd b.nsd out.nsd").status, 0);
    EXPECT_EQ(nocteva("db import -q --format stellarium stel/stars_1_0v0_8.cat one.nsd").status, 0);
}

namespace {

struct Measured {
    int status;  // the exit status, or -1 when a signal ended the program
    long peak_kilobytes;
};

// Runs `nocteva ARGS` in `dir`, standard error to err.txt; stopped with
// SIGINT after `seconds` when it still runs. Tells its peak memory.
Measured run_measured(const std::string& dir, const std::vector<const char*>& args, int seconds) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(NOCTEVA_PROGRAM)};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(NOCTEVA_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    for (int waited = 0; waited < seconds * 10; ++waited) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid)
            return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
        usleep(100000);
    }
    kill(pid, SIGINT);
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

}  // namespace

// Inputs and windows without end run in little memory: a stream without end is
// refused once a row passes the row bound; a Galaxy window whose stars are
// drawn almost all outside it draws on, its dense cells in pieces, until
// stopped.
TEST_F(DbCommand, EndlessWorkRunsInLittleMemory) {
    Measured m = run_measured(dir, {"db", "import", "/dev/zero", "x.nsd"}, 120);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(read(path("err.txt")).rfind("nocteva: error: /dev/zero:1: row longer than", 0), 0u)
        << read(path("err.txt"));
    EXPECT_LT(m.peak_kilobytes, 150 * 1024);

    // A narrow window, so that the room it needs (0.7 GB) does not depend on
    // how full the test machine's disk is.
    m = run_measured(
        dir,
        {"db", "synth", "--galaxy", "--fainter-than", "39.99", "--brighter-than", "40", "x.nsd"},
        8);
    EXPECT_EQ(m.status, 130) << read(path("err.txt"));
    EXPECT_LT(m.peak_kilobytes, 300 * 1024);
    EXPECT_FALSE(exists("x.nsd"));
    EXPECT_EQ(std::system(("ls '" + dir + "' | grep -q inprogress").c_str()), 256);
}
