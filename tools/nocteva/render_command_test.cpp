// The render command through the real program and the real plug-in, on the
// bundled Hipparcos catalogue.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMatrixAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DDImage/Row.h"
#include "lib/plate/exr_reader.h"
#include "lib/plate/rgba_frame.h"
#include "lib/sky/atmosphere.h"
#include "lib/sky/observed_sky.h"
#include "lib/sky/solar_system.h"
#include "libimgops/stars.h"
#include "ndk/host.h"
#include "osapi/osapi-testing.h"

namespace {

// Paths fixed at build time: the program under test, the folder of its built plug-in, and the
// bundled catalogue.
const std::string PROGRAM = NOCTEVA_PROGRAM;
const std::string PLUGIN_DIR = NOCTEVA_PLUGIN_DIR;
const std::string CATALOG = NOCTEVA_BUNDLED_CATALOG;

// Exit status and captured standard error of one run of a program.
struct Result {
    // Stays -1 when run cannot create its pipe; otherwise it holds the exit code, or 128 + the
    // signal number.
    int status = -1;
    std::string err;
};

// Runs the program with `args`; stderr is captured, stdout discarded. The
// environment is the test's own without NOCTEVA_PLUGIN_PATH, plus `env`.
Result run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    // After fork, the child rewires its descriptors and execs the program; the parent reads the
    // pipe and then waits.
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard error now writes into the pipe.
        dup2(pipe_fds[1], 2);
        int null = open("/dev/null", O_WRONLY);
        // Standard output goes to /dev/null so that listings never mix into err.
        dup2(null, 1);
        // The child only writes, so it drops the read end.
        close(pipe_fds[0]);
        // A plug-in path from the caller's environment could change which ZozovodAV.so loads. Only
        // --plugin-path or a case's own env names one.
        unsetenv("NOCTEVA_PLUGIN_PATH");
        // putenv keeps the pointer rather than a copy. The strings in env stay alive until execv
        // replaces the child, because the child never returns from here.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        // argv[0] is the program's path; the argument strings are borrowed, not copied, and the
        // vector ends with the nullptr execv needs.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv returns only when it fails.
        execv(program.c_str(), argv.data());
        // 127 is the status a shell gives for a program that could not be run. _exit skips atexit
        // handlers and the stdio buffers copied from the parent.
        _exit(127);
    }
    // The parent must close its write end. Otherwise read below never sees end-of-file, because
    // the pipe would still have a writer.
    close(pipe_fds[1]);
    Result r;
    char buf[4096];
    // Reads until end-of-file (0) or an error (-1), appending each chunk as raw bytes.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after draining the pipe. A child that fills the pipe blocks on its write, so
    // waiting first could hang both processes.
    waitpid(pid, &status, 0);
    // Death by a signal is mapped the way a shell shows it: SIGKILL (9) becomes 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Returns the entry names of dir without "." and "..", sorted so that cases can compare against a
// fixed vector. A missing folder gives an empty list.
std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The EXR's pixels as an RgbaFrame; the header is filled in only when one is passed.
RgbaFrame read_exr(const std::string& path, Imf::Header* header = nullptr) {
    return read_exr_frame(path, header);
}

// Sums R + G + B over every pixel and skips alpha. rgba holds four floats per pixel, hence the
// step of 4.
double energy(const RgbaFrame& f) {
    double sum = 0;
    // The first term is made double so that the whole sum is done in double.
    for (size_t i = 0; i < f.rgba.size(); i += 4)
        sum += double(f.rgba[i]) + f.rgba[i + 1] + f.rgba[i + 2];
    return sum;
}

// A local maximum's pixel position and colour; lum is its R + G + B, the measure peaks compares.
struct Peak {
    int x, y;
    float r, g, b;
    float lum() const { return r + g + b; }
};

// Local maxima of r + g + b, brightest first.
std::vector<Peak> peaks(const RgbaFrame& f, size_t count) {
    std::vector<Peak> out;
    // The R + G + B of pixel (x, y); each row holds four floats per pixel.
    auto lum = [&](int x, int y) {
        const float* p = f.row(y) + 4 * x;
        return p[0] + p[1] + p[2];
    };
    // Border pixels are skipped so that every 3 x 3 neighbourhood lies inside the frame.
    for (int y = 1; y + 1 < f.height; ++y)
        for (int x = 1; x + 1 < f.width; ++x) {
            float v = lum(x, y);
            // Unlit pixels are never peaks, so a black frame gives none.
            if (v <= 0) continue;
            bool top = true;
            // A neighbour beats this pixel when it is brighter, or equally bright and earlier in
            // scan order (the row above, or the left in the same row). A flat top of equal pixels
            // thus yields only its first pixel in scan order. Two equal pixels side by side give
            // one peak, the left one.
            for (int dy = -1; dy <= 1 && top; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) &&
                        (lum(x + dx, y + dy) > v ||
                         (lum(x + dx, y + dy) == v && (dy < 0 || (dy == 0 && dx < 0))))) {
                        // break leaves the dx loop; the "&& top" in the dy loop's condition then
                        // ends the outer loop.
                        top = false;
                        break;
                    }
            if (top) {
                const float* p = f.row(y) + 4 * x;
                out.push_back({x, y, p[0], p[1], p[2]});
            }
        }
    // Brightest first. std::sort is not stable, so peaks of equal lum come in no fixed order.
    std::sort(out.begin(), out.end(),
              [](const Peak& a, const Peak& b) { return a.lum() > b.lum(); });
    // Keeps the count brightest; a frame with fewer peaks returns all it has.
    if (out.size() > count) out.resize(count);
    return out;
}

// The folder of this test program.
std::string program_dir() {
    // readlink writes no terminator, so the string is built from the length n. On failure n is -1,
    // the path is empty, rfind gives npos, and substr returns an empty string.
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// Modification time in nanoseconds; 0 for a missing file.
long long mtime_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    // Seconds scaled to nanoseconds plus the nanosecond part: 2 s and 5 ns give 2000000005.
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The bundled catalogue as a star database, shared by every case of this
// program. ctest runs each case in a process of its own, so the database is
// kept beside the program and imported only when it is missing or older than
// the program or the catalogue; a lock lets one case import while the others wait.
std::string bundled_database() {
    // Kept beside the test program so that every case's process finds the same file.
    const std::string db = program_dir() + "/bundled-hipparcos.nsd";
    // Without the catalogue nothing is imported; SetUp then fails each case with the hint to fetch
    // it.
    if (mtime_of(CATALOG) == 0) return db;  // reported by each test
    // The lock file lives beside the database. O_CLOEXEC keeps the import that run starts from
    // inheriting the descriptor and holding the lock.
    const int lock = open((db + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Without the lock, two cases could import into the same file at once, so the suite gives up.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) std::abort();
    const long long built = mtime_of(db);
    // A missing database has mtime 0, which is below any real time, so it is always imported. One
    // as old as or older than the program or the catalogue is rebuilt too.
    if (built <= mtime_of(PROGRAM) || built <= mtime_of(CATALOG)) {
        // The old file is removed first, so a failed import leaves no outdated database for SetUp
        // to accept.
        unlink(db.c_str());
        Result r = run(PROGRAM, {"db", "import", "--quiet", CATALOG, db});
        // Only printed. Each case's SetUp then fails on the missing file.
        if (r.status != 0) std::fprintf(stderr, "import failed: %s\n", r.err.c_str());
    }
    close(lock);  // releases the lock
    return db;
}

// Fixture for the render cases. The database is prepared once per process in SetUpTestSuite, and
// each case gets its own temporary folder through tmp.
class RenderProgram : public ::testing::Test {
  protected:
    // Static, so every case of the suite in this process shares it; it is defined below the class.
    static std::string db;

    static void SetUpTestSuite() { db = bundled_database(); }

    // Stops a case at once when there is no database to render from.
    void SetUp() override {
        struct stat st;
        ASSERT_EQ(stat(db.c_str(), &st), 0)
            << "no star database: run scripts/fetch-catalog (" << CATALOG << ")";
    }

    // The render command with the plug-in from the build and quiet progress.
    Result render(std::vector<std::string> args) {
        // Prepended so that a case's own flags follow. --quiet keeps progress out of err, so cases
        // can expect err to be empty.
        args.insert(args.begin(), {"render", "--quiet", "--plugin-path", PLUGIN_DIR});
        return run(PROGRAM, args);
    }

    // Declared before dir: members are initialised in declaration order, so dir binds to an
    // already constructed tmp.dir.
    const osapi_testing::TempDir tmp;
    const std::string& dir = tmp.dir;
};

std::string RenderProgram::db;

TEST_F(RenderProgram, OrionStandsUprightAndUnmirrored) {
    const std::string out = dir + "/orion.exr";
    // blur_segs=0 keeps stars as still spots, so each star gives a single local maximum.
    Result r =
        render({"--db", db, "--look-at", "83.8,-1", "--focal", "25", "--format", "960x540", "--set",
                "lum_max=100", "--set", "saturation=1", "--set", "blur_segs=0", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    Imf::Header h;
    RgbaFrame f = read_exr(out, &h);
    ASSERT_EQ(f.width, 960);
    // The seven brightest maxima: the seven stars named below.
    std::vector<Peak> p = peaks(f, 7);
    ASSERT_EQ(p.size(), 7u);
    // The default output: a half-float RGBA star plate in Rec. 709, alpha the coverage.
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    // Each of R, G, B and A must exist and be half, the default --pixel-type.
    for (const char* c : {"R", "G", "B", "A"}) {
        ASSERT_NE(h.channels().findChannel(c), nullptr) << c;
        EXPECT_EQ(h.channels().findChannel(c)->type, Imf::HALF) << c;
    }
    ASSERT_TRUE(Imf::hasChromaticities(h));
    EXPECT_EQ(Imf::chromaticities(h).red, Imath::V2f(0.64f, 0.33f));
    // The alpha must equal min(1, max(R, G, B)) exactly, compared on the values read back from the
    // file.
    for (const Peak& q : p)
        EXPECT_EQ(f.row(q.y)[4 * q.x + 3], std::min(1.0f, std::max({q.r, q.g, q.b})));
    // The two brightest: Rigel (blue-white, V 0.13) and Betelgeuse (red, V 0.42).
    const Peak& rigel = p[0];
    const Peak& betelgeuse = p[1];
    EXPECT_GT(rigel.b, rigel.r);
    EXPECT_GT(betelgeuse.r, betelgeuse.b);
    // Rows grow downwards and columns to the right, so a smaller y is higher in the picture and a
    // smaller x is further left.
    EXPECT_LT(betelgeuse.y, rigel.y) << "Betelgeuse must be above Rigel";
    EXPECT_LT(betelgeuse.x, rigel.x) << "Betelgeuse must be left of Rigel";
    // The belt: of the next five (Bellatrix, the three belt stars, Saiph), the
    // three nearest the middle of Betelgeuse-Rigel lie close to it; the others do not.
    const double mx = 0.5 * (rigel.x + betelgeuse.x), my = 0.5 * (rigel.y + betelgeuse.y);
    // Distances are divided by this span so that the thresholds do not depend on the picture's
    // scale.
    const double span = std::hypot(rigel.x - betelgeuse.x, rigel.y - betelgeuse.y);
    std::vector<double> d;
    // Peaks 2 to 6: the five stars after the two brightest.
    for (size_t i = 2; i < 7; ++i) d.push_back(std::hypot(p[i].x - mx, p[i].y - my) / span);
    std::sort(d.begin(), d.end());
    // With d sorted, the third-nearest lies within 0.2 of the span and the fourth beyond 0.3, so
    // exactly three stars sit near the middle.
    EXPECT_LT(d[2], 0.2);
    EXPECT_GT(d[3], 0.3);
}

TEST_F(RenderProgram, ExrHoldsTheNodesPixelsAndTheSettings) {
    const std::string out = dir + "/f.####.exr";
    // Float samples allow an exact comparison with the node driven below. --alpha zero makes the
    // file's alpha the node's own. A roll of 10 and a pixel aspect of 2 test that both reach the
    // node.
    Result r = render({"--db",         db,
                       "--look-at",    "83.8,-1,10",
                       "--focal",      "35",
                       "--format",     "320x180:2",
                       "--set",        "brightness=6",
                       "--set",        "projection=Hemispherical",
                       "--set",        "tint_color=1,0.9,0.8",
                       "--frames",     "3",
                       "--pixel-type", "float",
                       "--alpha",      "zero",
                       "-o",           out});
    ASSERT_EQ(r.status, 0) << r.err;
    // --frames 3 with #### writes only f.0003.exr.
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"f.0003.exr"});
    Imf::Header h;
    RgbaFrame f = read_exr(dir + "/f.0003.exr", &h);
    EXPECT_EQ(h.pixelAspectRatio(), 2.0f);
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("nocteva/brightness").value(), 6.0f);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("nocteva/frame").value(), 3.0f);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/projection").value(),
              "Hemispherical");
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/starfile").value(), db);
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("nocteva/camera/focal").value(), 35.0f);
    // Without --site the transform knob keeps the identity.
    EXPECT_EQ(h.typedAttribute<Imf::M44fAttribute>("nocteva/transform").value(), Imath::M44f());
    ASSERT_TRUE(Imf::hasWorldToCamera(h));
    // The camera looks along +Z of its space: Orion's belt direction lands there.
    const double ra = 83.8 * M_PI / 180, dec = -1 * M_PI / 180;
    // The sky direction of RA 83.8, Dec -1 in the frame this test uses: y = sin(dec), x =
    // cos(dec)cos(ra), z = cos(dec)sin(ra).
    Imath::V3f sky(float(std::cos(dec) * std::cos(ra)), float(std::sin(dec)),
                   float(std::cos(dec) * std::sin(ra)));
    Imath::V3f c;
    // multDirMatrix ignores translation, so only the camera's rotation acts on the direction.
    Imf::worldToCamera(h).multDirMatrix(sky, c);
    // The aimed-at point must map to the camera's +Z, its forward axis.
    EXPECT_NEAR(c.z, 1.0f, 1e-5);

    // The same node driven in this process gives the same pixels, bit for bit.
    std::string why;
    // The plug-in is loaded only when its op is not yet registered in this process.
    ASSERT_TRUE(DD::Image::Op::Description::find("ZozovodAV") ||
                ndk::load_plugin((PLUGIN_DIR + "/ZozovodAV.so").c_str(), &why))
        << why;
    std::unique_ptr<DD::Image::Node> node(DD::Image::Node::create("ZozovodAV", &why));
    std::unique_ptr<DD::Image::Node> cam(DD::Image::Node::create("Camera", &why));
    ASSERT_TRUE(node && cam) << why;
    // The same settings in the node's own text forms: a space instead of ":" in the format, spaces
    // between colour components.
    for (auto kv : std::vector<std::pair<const char*, std::string>>{{"starfile", db},
                                                                    {"format", "320x180 2"},
                                                                    {"brightness", "6"},
                                                                    {"projection", "Hemispherical"},
                                                                    {"tint_color", "1 0.9 0.8"}})
        ASSERT_TRUE(node->set_knob(kv.first, kv.second.c_str(), &why)) << why;
    // --look-at 83.8,-1,10: rx = dec, ry = RA - 90, rz = roll.
    char rotate[80];
    // %.17g prints the double 83.8 - 90 (about -6.2) so that it reads back exactly, giving the
    // same rotation the command computes.
    std::snprintf(rotate, sizeof rotate, "-1 %.17g 10", 83.8 - 90.0);
    ASSERT_TRUE(cam->set_knob("rotate", rotate, &why)) << why;
    ASSERT_TRUE(cam->set_knob("focal", "35", &why)) << why;
    // The film back the command fits to 320x180: 24.576 mm wide, 13.824 mm tall.
    ASSERT_TRUE(cam->set_knob("vaperture", "13.824", &why)) << why;
    // Input 1 of the node takes the camera.
    ASSERT_TRUE(node->set_input(1, cam.get(), &why)) << why;
    // Matches --frames 3.
    node->set_frame(3);
    node->validate(true);
    node->open();
    ASSERT_FALSE(node->has_error());
    // One row spanning x from 0 to 320.
    DD::Image::Row row(0, 320);
    size_t differ = 0;
    for (int y = 0; y < 180; ++y) {
        node->get(y, 0, 320, DD::Image::Mask_RGBA, row);
        // The node's row 0 is the picture's bottom and the EXR's row 0 its top, so node row y is
        // file row 179 - y.
        const float* px = f.row(179 - y);
        // A pixel counts once when any of its four channels differs; the boolean sum adds 0 or 1.
        for (int x = 0; x < 320; ++x)
            differ += px[4 * x] != row[DD::Image::Chan_Red][x] ||
                      px[4 * x + 1] != row[DD::Image::Chan_Green][x] ||
                      px[4 * x + 2] != row[DD::Image::Chan_Blue][x] ||
                      px[4 * x + 3] != row[DD::Image::Chan_Alpha][x];
    }
    node->close();
    // The node is destroyed here, while cam, its input, is still alive. Locals are destroyed in
    // reverse order, which would end cam first.
    node.reset();
    EXPECT_EQ(differ, 0u);
    // Guards against the match being two black frames.
    EXPECT_GT(energy(f), 0.0);
}

TEST_F(RenderProgram, MotionBlurStreaksKeepTheEnergyOfStillSpots) {
    // Four stars well inside the frame, so that no streak leaves it.
    const std::string few = dir + "/few.nsd";
    // The CSV's column names are the ones the import flags below name.
    std::ofstream(dir + "/few.csv") << "ra,dec,mag,bv\n82.0,-2.0,1.0,0.0\n84.0,0.5,1.5,1.5\n"
                                       "85.5,-3.0,2.0,0.6\n83.0,1.5,2.5,-0.2\n";
    Result r = run(PROGRAM, {"db", "import", "--quiet", dir + "/few.csv", few, "--ra", "ra",
                             "--dec", "dec", "--mag", "mag", "--color", "bv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A pan of one degree per frame (23 pixels); the still frame is the
    // middle of the blurred one's shutter interval.
    const std::string chan = dir + "/pan.chan";
    // Each line is frame tx ty tz rx ry rz; ry steps by one degree per frame. With shutter 1 and
    // shutter_offset -0.5, frame 2's shutter runs from 1.5 to 2.5.
    std::ofstream(chan) << "1 0 0 0 -1 -7.2 0\n2 0 0 0 -1 -6.2 0\n3 0 0 0 -1 -5.2 0\n";
    std::vector<std::string> common{"--db",    few,        "--camera", chan,    "--format",
                                    "640x360", "--frames", "2",        "--set", "lum_max=100"};
    // Returns a copy of common with the extra flags appended.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = common;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    r = render(with({"--set", "blur_segs=0", "-o", dir + "/still.exr"}));
    ASSERT_EQ(r.status, 0) << r.err;
    r = render(with({"--set", "blur_segs=4", "--set", "shutter=1", "--set", "shutter_offset=-0.5",
                     "-o", dir + "/blur.exr"}));
    ASSERT_EQ(r.status, 0) << r.err;
    RgbaFrame still = read_exr(dir + "/still.exr"), blur = read_exr(dir + "/blur.exr");
    ASSERT_GT(energy(still), 0.0);
    // Blurring spreads the light without losing it: the totals agree within 0.5%.
    EXPECT_NEAR(energy(blur) / energy(still), 1.0, 0.005);
    // Spots became streaks: the brightest pixel dims and the lit area grows.
    auto lum = [](const RgbaFrame& f, size_t i) {
        return f.rgba[i] + f.rgba[i + 1] + f.rgba[i + 2];
    };
    float still_max = 0, blur_max = 0;
    for (size_t i = 0; i < still.rgba.size(); i += 4) {
        still_max = std::max(still_max, lum(still, i));
        blur_max = std::max(blur_max, lum(blur, i));
    }
    size_t still_lit = 0, blur_lit = 0;
    for (size_t i = 0; i < still.rgba.size(); i += 4) {
        // Both frames are counted against 1% of the still frame's brightest pixel, so the two
        // counts share one scale.
        still_lit += lum(still, i) > 0.01f * still_max;
        blur_lit += lum(blur, i) > 0.01f * still_max;
    }
    // A streak spreads a spot's light over many pixels, so its peak falls below half and at least
    // twice the pixels are lit.
    EXPECT_LT(blur_max, 0.5f * still_max);
    EXPECT_GT(blur_lit, 2 * still_lit);
}

// The intensity-weighted centre and spread of the light within `radius`
// pixels of (x, y).
struct Spot {
    double x = 0, y = 0, var_x = 0, var_y = 0;
};
// Sums the window of the given radius, clipped to the frame. The centre is the light-weighted mean
// of x and y; each variance is the mean of the squares less the square of the mean.
Spot spot_at(const RgbaFrame& f, int x0, int y0, int radius) {
    double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = std::max(0, y0 - radius); y <= std::min(f.height - 1, y0 + radius); ++y)
        for (int x = std::max(0, x0 - radius); x <= std::min(f.width - 1, x0 + radius); ++x) {
            const float* p = f.row(y) + 4 * x;
            double v = double(p[0]) + p[1] + p[2];
            sum += v, sx += v * x, sy += v * y, sxx += v * x * x, syy += v * y * y;
        }
    Spot s;
    s.x = sx / sum, s.y = sy / sum;
    s.var_x = sxx / sum - s.x * s.x, s.var_y = syy / sum - s.y * s.y;
    return s;
}

TEST_F(RenderProgram, DefaultFilmBackFitsEveryFormat) {
    // A star at the centre and two more 3 degrees from it, one along the
    // equator (to the left: east) and one along the meridian (up).
    const std::string three = dir + "/three.nsd";
    // Three stars: the centre at RA 90, Dec 0; one at RA 93 on the equator, 3 degrees east; one at
    // Dec 3, 3 degrees north.
    std::ofstream(dir + "/three.csv") << "ra,dec,mag\n90,0,1\n93,0,1\n90,3,1\n";
    Result r = run(PROGRAM, {"db", "import", "--quiet", dir + "/three.csv", three, "--ra", "ra",
                             "--dec", "dec", "--mag", "mag"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Case {
        const char* format;
        int w, h;
        double aspect;
        const char* camera_flag;  // "--look-at" or "--camera"
    } cases[] = {
        {"1920x1080", 1920, 1080, 1, "--look-at"},   {"800x800", 800, 800, 1, "--look-at"},
        {"1024x1024:2", 1024, 1024, 2, "--look-at"}, {"720x486:0.9", 720, 486, 0.9, "--look-at"},
        {"1920x800", 1920, 800, 1, "--camera"},  // the file's field of view column included
    };
    const std::string chan = dir + "/aim.chan";
    std::ofstream(chan) << "1 0 0 0 0 0 0 20\n";  // aimed at RA 90, Dec 0; 20 degrees tall
    for (const Case& c : cases) {
        const std::string out = dir + "/fit.exr";
        std::vector<std::string> args{"--db",  three,         "--format", c.format,
                                      "--set", "blur_segs=0", "-o",       out};
        // The --look-at cases use --focal 35 on the default film back; the --camera case takes its
        // field from the file's column of 20 degrees.
        if (std::string(c.camera_flag) == "--look-at")
            args.insert(args.end(), {"--look-at", "90,0", "--focal", "35"});
        else
            args.insert(args.end(), {"--camera", chan});
        r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The default film back must fit every format, so no warning may appear.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.format << ": " << r.err;
        RgbaFrame f = read_exr(out);
        std::vector<Peak> p = peaks(f, 3);
        ASSERT_EQ(p.size(), 3u) << c.format;
        std::sort(p.begin(), p.end(), [](const Peak& a, const Peak& b) {
            return a.x + a.y > b.x + b.y;  // centre first, then right-lower of the others
        });
        Spot centre = spot_at(f, p[0].x, p[0].y, 8);
        // East shows to the left, so of the other two peaks the one with the smaller x is the east
        // star.
        Spot east = p[1].x < p[2].x ? spot_at(f, p[1].x, p[1].y, 8) : spot_at(f, p[2].x, p[2].y, 8);
        Spot north =
            p[1].x < p[2].x ? spot_at(f, p[2].x, p[2].y, 8) : spot_at(f, p[1].x, p[1].y, 8);
        // The aimed-at star must lie within a pixel of the picture's middle.
        EXPECT_NEAR(centre.x, 0.5 * c.w, 1.0) << c.format;
        EXPECT_NEAR(centre.y, 0.5 * c.h, 1.0) << c.format;
        // Shown at its pixel aspect, the picture keeps its angles.
        const double across = (centre.x - east.x) * c.aspect, up = centre.y - north.y;
        EXPECT_GT(across, 10.0) << c.format;
        // 3 degrees across must span what 3 degrees up spans, within 0.3%.
        EXPECT_NEAR(across / up, 1.0, 0.003) << c.format;
        // Only with square pixels must the centre star's spot be round.
        if (c.aspect == 1) {
            EXPECT_NEAR(centre.var_x / centre.var_y, 1.0, 0.01) << c.format;
        }
    }
    // An explicit film back of another shape renders as asked, with a warning.
    r = render({"--db", three, "--look-at", "90,0", "--format", "1920x1080", "--vaperture",
                "18.672", "-o", dir + "/stretched.exr"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: the film back 24.576 x 18.672 mm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("squashed vertically by a factor of 0.740"), std::string::npos) << r.err;
    // Within 0.1% the film back counts as fitting.
    r = render({"--db", three, "--look-at", "90,0", "--format", "1920x1080", "--vaperture", "13.83",
                "-o", dir + "/close.exr"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(RenderProgram, SkyOverASiteAtATimePutsTheStarWhereItStood) {
    // Betelgeuse (ICRS J2000) seen from Paranal; the camera aimed at the
    // azimuth and altitude ERFA gives for it lands it on the middle pixel.
    const Site paranal{-24.6272, -70.4048, 2635};
    const std::string when = "2026-12-13T04:30:00Z";
    double az, alt;
    // The star's azimuth and altitude computed in this process with DUT1 0, the command's default.
    ObservedSky(paranal, parse_utc(when, "--time"), 0)
        .observed_from_icrs(88.79293899, 7.407064, az, alt);
    // Kept well above the horizon.
    ASSERT_GT(alt, 20);
    char aim[80];
    // %.9f keeps the aim to a billionth of a degree, far below a pixel.
    std::snprintf(aim, sizeof aim, "%.9f,%.9f", az, alt);
    const std::string out = dir + "/sky.####.exr";
    Result r = render({"--db",     db,
                       "--site",   "-24.6272,-70.4048,2635",
                       "--time",   when,
                       "--aim",    aim,
                       "--focal",  "300",
                       "--format", "401x201",
                       "--frames", "1,241",
                       "--set",    "blur_segs=0",
                       "--set",    "lum_max=100",
                       "-o",       out});
    ASSERT_EQ(r.status, 0) << r.err;
    Imf::Header h;
    RgbaFrame f = read_exr(dir + "/sky.0001.exr", &h);
    std::vector<Peak> p = peaks(f, 1);
    ASSERT_EQ(p.size(), 1u);
    Spot s = spot_at(f, p[0].x, p[0].y, 6);
    // The picture's centre is (width/2, height/2) with pixel centres at
    // integer coordinates; 300 mm over 24.576 mm and 401 pixels make a pixel
    // 42 arcseconds.
    EXPECT_NEAR(s.x, 200.5, 0.02);
    EXPECT_NEAR(s.y, 100.5, 0.02);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/sky/time").value(),
              "2026-12-13T04:30:00.000Z");
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/sky/site").value(),
              "-24.6272,-70.4048,2635");
    EXPECT_NE(
        h.typedAttribute<Imf::StringAttribute>("nocteva/sky/frame").value().find("+Y the zenith"),
        std::string::npos);
    EXPECT_NE(
        h.typedAttribute<Imf::StringAttribute>("nocteva/pixel_centres").value().find("integer"),
        std::string::npos);
    // Ten seconds later at 24 frames a second the sky has moved on by
    // 10 × 15.04" × cos(7.4°), 3.55 pixels, and the header says when.
    RgbaFrame later = read_exr(dir + "/sky.0241.exr", &h);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/sky/time").value(),
              "2026-12-13T04:30:10.000Z");
    p = peaks(later, 1);
    ASSERT_EQ(p.size(), 1u);
    Spot moved = spot_at(later, p[0].x, p[0].y, 6);
    // The divisor is the pixel's size in arcseconds: 24.576 / 300 / 401 radians, about 42.1. The
    // sky's 10 s of turn at Dec 7.4 therefore moves the star about 3.5 pixels.
    EXPECT_NEAR(
        std::hypot(moved.x - s.x, moved.y - s.y),
        10 * 15.041 * std::cos(7.407 * M_PI / 180) / (24.576 / 300 / 401 * 180 / M_PI * 3600), 0.1);
}

TEST_F(RenderProgram, APlanetIsDrawnWhereItStandsAndOnlyWhereAsked) {
    // Jupiter seen from Paranal: the camera aimed at the azimuth and altitude
    // of its topocentric place lands it on the middle pixel.
    const std::string when = "2026-12-13T07:30:00Z";
    const UtcInstant t = parse_utc(when, "--time");
    const ObservedSky sky(Site{-24.6272, -70.4048, 2635}, t, 0);
    // solar_system_places returns one place per body, indexed by Body.
    const BodyPlace jupiter = solar_system_places(t, 0, &sky)[size_t(Body::jupiter)];
    ASSERT_GT(jupiter.alt, 20);
    char aim[80];
    std::snprintf(aim, sizeof aim, "%.9f,%.9f", jupiter.az, jupiter.alt);
    // Each render writes a file named by its bodies and thread count, so no render overwrites
    // another's output.
    auto render_bodies = [&](const std::string& bodies, const std::string& threads) {
        const std::string out = dir + "/" + bodies + threads + ".exr";
        Result r = render({"--db",     db,
                           "--site",   "-24.6272,-70.4048,2635",
                           "--time",   when,
                           "--aim",    aim,
                           "--focal",  "300",
                           "--format", "401x201",
                           "--set",    "blur_segs=0",
                           "--bodies", bodies,
                           "-j",       threads,
                           "-o",       out});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_exr(out);
    };
    const RgbaFrame none = render_bodies("none", "1");
    const RgbaFrame planets = render_bodies("planets", "1");
    // The planet's light alone: the frame less the same frame without it.
    RgbaFrame planet = planets;
    // Subtracting the frame without bodies cancels every star, leaving only the planet's light.
    for (size_t i = 0; i < planet.rgba.size(); ++i) planet.rgba[i] -= none.rgba[i];
    std::vector<Peak> p = peaks(planet, 1);
    ASSERT_EQ(p.size(), 1u);
    const Spot s = spot_at(planet, p[0].x, p[0].y, 8);
    // The picture's centre is (width/2, height/2), pixel centres at integers.
    EXPECT_NEAR(s.x, 200.5, 0.05);
    EXPECT_NEAR(s.y, 100.5, 0.05);
    // Away from the planet the stars are the same bits; the Moon, out of
    // this field, changes nothing; on two threads the frame is the same.
    EXPECT_TRUE(render_bodies("moon", "2").rgba == none.rgba);
    EXPECT_TRUE(render_bodies("all", "2").rgba == planets.rgba);
    size_t differing_far = 0;
    // Beyond 8 pixels from the planet, every channel of every pixel must be equal.
    for (int y = 0; y < none.height; ++y)
        for (int x = 0; x < none.width; ++x)
            if (std::hypot(x - s.x, y - s.y) > 8)
                for (int c = 0; c < 4; ++c)
                    differing_far += none.row(y)[4 * x + c] != planets.row(y)[4 * x + c];
    EXPECT_EQ(differing_far, 0u);
}

// Betelgeuse low over Paranal, the camera aimed at its airless place: with
// --atmosphere it stands higher by the refraction of ERFA's observed-place
// chain for that weather, and each channel keeps 10^(-0.4 k X) of its light.
TEST_F(RenderProgram, AtmosphereLiftsDimsAndReddensAStar) {
    const Site paranal{-24.6272, -70.4048, 2635};
    const std::string when = "2026-12-13T01:30:00Z";
    const UtcInstant t = parse_utc(when, "--time");
    const double ra = 88.79293899, dec = 7.407064;
    double az, alt;
    ObservedSky(paranal, t, 0).observed_from_icrs(ra, dec, az, alt);
    // Low enough for refraction and airmass to be large, high enough to stay in view.
    ASSERT_GT(alt, 15);
    ASSERT_LT(alt, 30);
    char aim[80];
    std::snprintf(aim, sizeof aim, "%.9f,%.9f", az, alt);
    auto shoot = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--db",         db,
                                         "--site",       "-24.6272,-70.4048,2635",
                                         "--time",       when,
                                         "--aim",        aim,
                                         "--focal",      "300",
                                         "--format",     "401x201",
                                         "--set",        "blur_segs=0",
                                         "--set",        "lum_max=100",
                                         "--pixel-type", "float",
                                         "-o",           dir + "/air.exr"};
        args.insert(args.end(), more.begin(), more.end());
        Result r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_exr(dir + "/air.exr");
    };
    const RgbaFrame airless = shoot({});
    const RgbaFrame air = shoot({"--atmosphere", "--pressure", "744", "--temperature", "8",
                                 "--humidity", "0.2", "--extinction", "0.15"});
    std::vector<Peak> p = peaks(airless, 1), q = peaks(air, 1);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(q.size(), 1u);
    const Spot s = spot_at(airless, p[0].x, p[0].y, 8), u = spot_at(air, q[0].x, q[0].y, 8);

    AtmosphereSettings weather;
    weather.on = true;
    weather.pressure = 744, weather.temperature = 8, weather.humidity = 0.2;
    weather.extinction = 0.15;
    // Turns the weather and the site into the pressure, temperature, humidity and per-channel
    // extinction passed on below.
    const AirModel m = air_model(weather, paranal);
    double aob, zob, hob, dob, rob, eo;
    // ERFA's ICRS-to-observed chain with refraction for this weather at wavelength kVWavelength. A
    // return of 0 means the date was accepted; zob is the observed zenith distance in radians.
    ASSERT_EQ(eraAtco13(ra * ERFA_DD2R, dec * ERFA_DD2R, 0, 0, 0, 0, t.jd1, t.jd2, 0,
                        paranal.longitude * ERFA_DD2R, paranal.latitude * ERFA_DD2R, paranal.height,
                        0, 0, m.pressure, m.temperature, m.humidity, kVWavelength, &aob, &zob, &hob,
                        &dob, &rob, &eo),
              0);
    // Apparent altitude in degrees: 90 less the zenith distance.
    const double apparent = 90 - zob * ERFA_DR2D;
    // Up is towards row 0; a pixel is 24.576 / 300 / 401 radians.
    const double pixel_deg = 24.576 / 300 / 401 * 180 / M_PI;
    // Rows grow downwards, so the lift is s.y - u.y pixels. It must match the refraction, apparent
    // - alt, within 1 arcsecond.
    EXPECT_NEAR((s.y - u.y) * pixel_deg * 3600, (apparent - alt) * 3600, 1.0);
    // Refraction only raises the star, so its column stays within 0.01 pixel.
    EXPECT_NEAR(u.x, s.x, 0.01);

    // The airmass at the altitude the star is seen at.
    const double airmass = star_airmass(apparent);
    for (int c = 0; c < 3; ++c) {
        double bare = 0, seen = 0;
        // Sums one channel over a 17 x 17 box around each peak.
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx) {
                bare += airless.row(p[0].y + dy)[4 * (p[0].x + dx) + c];
                seen += air.row(q[0].y + dy)[4 * (q[0].x + dx) + c];
            }
        // Each channel keeps 10^(-0.4 k X) of its light. For example, k = 0.15 at airmass 2 keeps
        // 10^(-0.12), about 0.76. The ratio over that must be 1 within 0.5%.
        EXPECT_NEAR(seen / bare / std::pow(10, -0.4 * m.extinction[c] * airmass), 1, 0.005) << c;
    }
}

// A farm renders a range in chunks: every frame must be the same file, bytes
// and header, however the range is split and on however many threads.
TEST_F(RenderProgram, FramesDoNotDependOnHowTheRangeIsSplit) {
    auto render_range = [&](const std::string& name, const std::vector<std::string>& frames,
                            const std::string& threads) {
        for (const std::string& range : frames) {
            // --fps 0.01 makes frames 100 s apart, and --time names frame 3.
            Result r = render({"--db",         db,
                               "--site",       "-24.6272,-70.4048,2635",
                               "--time",       "2026-12-13T04:30:00Z",
                               "--time-frame", "3",
                               "--fps",        "0.01",
                               "--aim",        "90,40",
                               "--focal",      "35",
                               "--format",     "160x90",
                               "--set",        "blur_segs=3",
                               "--frames",     range,
                               "-j",           threads,
                               "-o",           dir + "/" + name + ".####.exr"});
            ASSERT_EQ(r.status, 0) << name << " " << range << ": " << r.err;
        }
    };
    // The same six frames made three ways: one run on 2 threads, two chunks on 1 thread, and
    // single frames out of order on 2 threads.
    render_range("whole", {"1-6"}, "2");
    render_range("chunks", {"1-3", "4-6"}, "1");
    render_range("single", {"4", "2", "6", "1", "5", "3"}, "2");
    std::string previous;
    for (int frame = 1; frame <= 6; ++frame) {
        char number[16];
        std::snprintf(number, sizeof number, ".%04d.exr", frame);
        // Whole files are compared as bytes, header included.
        const std::string whole = osapi_testing::get_file(dir + "/whole" + number);
        EXPECT_TRUE(osapi_testing::get_file(dir + "/chunks" + number) == whole) << frame;
        EXPECT_TRUE(osapi_testing::get_file(dir + "/single" + number) == whole) << frame;
        // Frames 100 s apart show a sky that has turned, so consecutive files must differ.
        EXPECT_FALSE(whole == previous)
            << "frame " << frame << " shows the sky of the frame before";
        previous = whole;
    }
    Imf::Header h;
    read_exr(dir + "/single.0003.exr", &h);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/sky/time").value(),
              "2026-12-13T04:30:00.000Z");
    // Frame 1 is (1 - 3) / 0.01 = -200 s from --time, 3 min 20 s earlier.
    read_exr(dir + "/single.0001.exr", &h);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/sky/time").value(),
              "2026-12-13T04:26:40.000Z");
}

// Twinkling stars too: each frame the same file whatever the split and the
// threads, and each frame its own flicker.
TEST_F(RenderProgram, TwinklingDoesNotDependOnHowTheRangeIsSplit) {
    auto render_range = [&](const std::string& name, const std::vector<std::string>& frames,
                            const std::string& threads, const std::string& twinkle) {
        for (const std::string& range : frames) {
            Result r = render({"--db",
                               db,
                               "--site",
                               "-24.6272,-70.4048,2635",
                               "--time",
                               "2026-12-13T04:30:00Z",
                               "--fps",
                               "24",
                               "--aim",
                               "90,15",
                               "--focal",
                               "35",
                               "--format",
                               "160x90",
                               "--set",
                               "blur_segs=2",
                               "--atmosphere",
                               "--twinkle",
                               twinkle,
                               "--fstop",
                               "4",
                               "--frames",
                               range,
                               "-j",
                               threads,
                               "-o",
                               dir + "/" + name + ".####.exr"});
            ASSERT_EQ(r.status, 0) << name << " " << range << ": " << r.err;
        }
    };
    // whole and single must match per frame; steady, with --twinkle 0, must differ from both.
    render_range("whole", {"1-3"}, "2", "1");
    render_range("single", {"3", "1", "2"}, "1", "1");
    render_range("steady", {"1-3"}, "2", "0");
    for (int frame = 1; frame <= 3; ++frame) {
        char number[16];
        std::snprintf(number, sizeof number, ".%04d.exr", frame);
        const std::string whole = osapi_testing::get_file(dir + "/whole" + number);
        EXPECT_TRUE(osapi_testing::get_file(dir + "/single" + number) == whole) << frame;
        EXPECT_FALSE(osapi_testing::get_file(dir + "/steady" + number) == whole) << frame;
    }
}

// Black frames for want of a database are rendered, as in the compositor, but
// not without a word.
TEST_F(RenderProgram, WarnsWithoutADatabase) {
    // Without --db the render still succeeds and writes black frames, but must warn.
    Result r = render({"--format", "16x8", "-o", dir + "/black.exr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("nocteva: warning: no star database"), std::string::npos) << r.err;
    r = render({"--format", "16x8", "--db", db, "-o", dir + "/stars.exr"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With a database nothing at all is written to standard error.
    EXPECT_EQ(r.err, "");
}

// A zone index beside the database is used with no setting: the frames are
// those of the full walk of the same file. An index that no longer belongs to
// the database is said once for the whole render.
TEST_F(RenderProgram, UsesAZoneIndexAndWarnsOnceWhenItIsStale) {
    const std::string sky = dir + "/sky.nsd";
    // --zones also writes the index, named sky.nsd.zones as the warning below shows.
    ASSERT_EQ(run(PROGRAM, {"db", "import", "--quiet", "--zones", CATALOG, sky}).status, 0);
    auto frames = [&](const std::string& name) {
        Result r = render({"--db", sky, "--look-at", "83.8,-1", "--focal", "60", "--format",
                           "192x108", "--frames", "1-3", "--pixel-type", "float", "-o",
                           dir + "/" + name + ".####.exr"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<RgbaFrame> out;
        for (int f = 1; f <= 3; ++f)
            out.push_back(read_exr(dir + "/" + name + ".000" + std::to_string(f) + ".exr"));
        return std::make_pair(r.err, out);
    };
    // Compares the frames one by one over a's count.
    auto same = [](const std::vector<RgbaFrame>& a, const std::vector<RgbaFrame>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].rgba != b[i].rgba) return false;
        return true;
    };
    const auto zoned = frames("zoned");
    EXPECT_EQ(zoned.first, "");
    EXPECT_GT(energy(zoned.second[0]), 0);

    // Stale: the database's time moved on after the index was written.
    struct stat st;
    ASSERT_EQ(stat(sky.c_str(), &st), 0);
    // The access time is kept and the modification time moved 10 s later, so the database looks
    // newer than its index.
    const struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sky.c_str(), later, 0), 0);
    const auto stale = frames("stale");
    // Three frames, yet exactly one warning line.
    EXPECT_EQ(stale.first, "nocteva: warning: zone index '" + sky +
                               ".zones' is stale: the database was modified after the index was "
                               "written: every record is read for each frame ('nocteva db index " +
                               sky + "' writes a new one)\n");
    // Read in full, the stale case still gives the frames the index gave.
    EXPECT_TRUE(same(zoned.second, stale.second));
}

// Light beyond half's range is clamped with a warning, never written as infinity.
TEST_F(RenderProgram, HalfOutputClampsWithAWarning) {
    const std::string out = dir + "/hot.exr";
    // Settings chosen so that the brightest samples exceed half float's largest finite value.
    Result r = render({"--db", db, "--look-at", "83.8,-1", "--format", "64x36", "--set",
                       "lum_max=1e6", "--set", "brightness=20", "--set", "bias=0.01", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: '" + out + "': "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("samples beyond half float's range clamped to 65504"), std::string::npos)
        << r.err;
    RgbaFrame f = read_exr(out);
    // 65504 is the largest finite half, so the clamp shows as the frame's maximum.
    EXPECT_EQ(*std::max_element(f.rgba.begin(), f.rgba.end()), 65504.0f);
}

TEST_F(RenderProgram, BadInputFailsClearlyWithoutOutput) {
    const std::string bad_db = dir + "/bad.nsd";
    // 64 bytes that are not a star database's header.
    std::ofstream(bad_db) << std::string(64, 'x');
    const std::string bad_chan = dir + "/bad.chan";
    std::ofstream(bad_chan) << "1 0 0 0 0 0 0\n2 0 0 zero 0 0 0\n";
    const std::string out = dir + "/out/f.####.exr";
    // Every failing case writes into out, which must stay empty.
    mkdir((dir + "/out").c_str(), 0777);
    const std::string fifo = dir + "/fifo.nsd";
    // Reading a FIFO would block, so the cases expect it refused by its file type.
    mkfifo(fifo.c_str(), 0600);
    // Values whose curve once overflowed to "-nan", frames of 300 digits.
    const std::string huge_chan = dir + "/huge.chan";
    std::ofstream(huge_chan) << "1 1e308 0 0 0 0 0\n2 -1e308 0 0 0 0 0\n";
    const std::string far_chan = dir + "/far.chan";
    std::ofstream(far_chan) << "1e300 0 0 0 0 0 0\n";
    // A knob file beyond the size bound, without writing its bytes.
    const std::string big_knobs = dir + "/big.knobs";
    std::ofstream(big_knobs) << "brightness 1\n";
    // 64 << 20 is 67108864 bytes; one more is just over the bound. truncate extends the file
    // without writing those bytes.
    ASSERT_EQ(truncate(big_knobs.c_str(), (64 << 20) + 1), 0);
    // The flags that cases needing a site and a time prepend.
    const std::vector<std::string> sky = {"--site", "51,0", "--time", "2026-12-13T02:30:00Z"};
    auto with_sky = [&](std::vector<std::string> more) {
        more.insert(more.begin(), sky.begin(), sky.end());
        return more;
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--frames", "9-1"}, "bad frame range '9-1'"},
        {{"--format", "0x5"}, "bad --format '0x5'"},
        {{"--set", "bogus=1"}, "unknown knob 'bogus'; the node's knobs are: format, brightness"},
        {{"--set", "brightness=bright"}, "brightness"},
        {{"--set", "projection=Fisheye"}, "Azimuthal Equidistant"},
        {{"--set", "projection=7"}, "2 \"Azimuthal Equidistant\""},
        {{"--knobs", dir + "/none.knobs"}, "cannot read knob file"},
        {{"--knobs", dir}, "cannot read knob file '" + dir + "': it is a directory"},
        {{"--set", "blur_segs=2147483647"}, "Knob blur_segs = 2147483647 is out of range"},
        {{"--set", "saturation=-1e308"}, "Knob saturation = -1e+308 is out of range"},
        {{"--db", fifo}, "not a regular file (a FIFO)"},
        {{"--db", dir + "/missing.nsd"},
         "Star database file '" + dir + "/missing.nsd' is missing or invalid"},
        {{"--db", bad_db},
         "error in star database file '" + bad_db +
             "': not a star database: its header is neither \"DUZOROV1\" nor \"RORUDUV2\""},
        // Sizes beyond 32 bits once wrapped round to small ones; a pixel
        // aspect beyond what the EXR stores failed only after the render.
        {{"--format", "4294969216x1080"}, "bad --format '4294969216x1080'"},
        {{"--format", "1920x-4294966216"}, "bad --format '1920x-4294966216'"},
        {{"--format", "4294967297x1"}, "bad --format '4294967297x1'"},
        {{"--format", "64x36:1e308"}, "bad --format '64x36:1e308'"},
        {{"--set", "format=64x36 1e308"},
         "--set format: pixel aspect 1e+308 is out of range: expected 0.001 to 1000"},
        {{"--frames", "1-2000000000"},
         "'1-2000000000' has a frame number beyond the frame limit of -1000000000 to 1000000000"},
        // Small inputs read whole: regular files of a bounded size only.
        {{"--knobs", fifo}, "cannot read knob file '" + fifo + "': it is a FIFO"},
        {{"--camera", fifo}, "cannot read camera file '" + fifo + "': it is a FIFO"},
        {{"--knobs", "/dev/zero"}, "cannot read knob file '/dev/zero': it is a character device"},
        {{"--knobs", big_knobs},
         "cannot read knob file '" + big_knobs + "': it is larger than 67108864 bytes"},
        {{"--camera", huge_chan},
         huge_chan + ":1: value 1e+308 is out of range: a camera's positions and angles are "
                     "within -1e+15 to 1e+15"},
        {{"--camera", far_chan}, far_chan + ":1: frame 1e+300 is beyond the frame limit"},
        // Every frame's instant within the years --time takes; sensible rates.
        {with_sky({"--fps", "1e-13", "--frames", "1-2"}),
         "bad --fps '1e-13': must be within 0.001..10000 frames per second"},
        {with_sky({"--fps", "0.001", "--frames", "1,6000000"}),
         "frame 6000000 at 0.001 frames per second from frame 1 at --time "
         "2026-12-13T02:30:00.000Z falls in the year 2217: the sky's years are 1800..2200"},
        // Second 60 only where a leap second ends the minute.
        {{"--site", "51,0", "--time", "2026-12-13T02:30:60Z"},
         "bad --time '2026-12-13T02:30:60Z': second 60 exists only in a minute that ends with a "
         "leap second"},
        {{"--camera", bad_chan}, bad_chan + ":2: 'zero' is not a number"},
        {{"--look-at", "83.8"}, "bad --look-at value '83.8'"},
        {{"--window-scale", "0,1"}, "bad --window-scale '0,1': scales must be above 0"},
        {{"--window-translate", "1,2,3"}, "bad --window-translate '1,2,3': expected X,Y"},
        {{"--window-scale", "1e-9"}, "Camera win_scale = 1e-09 is out of range"},
        {{"--look-at", "1,2", "--rotate", "0,0,0"}, "--look-at"},
        {{"--frames", "1-2", "-o", dir + "/out/still.exr"}, "has no frame number"},
        {{"-o", dir + "/nowhere/f.exr"}, "cannot create a file beside"},
        {{"--aim", "180,30"}, "--aim places the sky over a site at a time: give both --site"},
        {{"--bodies", "all"}, "--bodies places the sky over a site at a time: give both --site"},
        {with_sky({"--bodies", "sun"}), "bad --bodies 'sun': expected none, moon, planets or all"},
        {with_sky({"--set", "bodies=10 0 1 255 255 255"}),
         "--set bodies: the bodies knob carries the Moon and the planets of --site and --time"},
        {{"--site", "52,0", "--time", "2026-12-13T02:30:00Z", "--look-at", "83.8,-1"},
         "--look-at aims in the catalogue's frame"},
        {{"--site", "91,0", "--time", "2026-12-13T02:30:00Z"}, "bad --site '91,0': latitude"},
        {{"--site", "52,0", "--time", "13/12/2026"}, "bad --time '13/12/2026'"},
        {{"--atmosphere"}, "--atmosphere needs --site and --time"},
        {with_sky({"--pressure", "700"}), "--pressure describes the air: it needs --atmosphere"},
        {with_sky({"--atmosphere", "--pressure", "0"}), "--pressure 0 is out of range"},
        {with_sky({"--atmosphere", "--humidity", "wet"}), "bad --humidity 'wet'"},
        {with_sky({"--atmosphere", "--extinction", "-1"}), "--extinction -1 is out of range"},
        {with_sky({"--atmosphere", "--temperature", "400"}), "--temperature 400 is out of range"},
        {with_sky({"--atmosphere", "--fstop", "0"}), "--fstop 0 is out of range"},
        {with_sky({"--twinkle", "1"}), "--twinkle describes the air: it needs --atmosphere"},
        {{"--site", "52,0", "--time", "2026-12-13T02:30:00Z", "--aim", "180,95"},
         "bad --aim '180,95'"},
        {{"--site", "52,0", "--time", "2026-12-13T02:30:00Z", "--set",
          "transform=1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
         "the transform knob carries the sky"},
        {{"--compression", "lzw"},
         "bad --compression 'lzw': expected one of none, rle, zips, zip, piz, pxr24, b44, dwaa, "
         "dwab"},
        {{"--pixel-type", "double"}, "bad --pixel-type 'double': expected one of half, float"},
        {{"--channels", "rgbz"}, "bad --channels 'rgbz'"},
        {{"--alpha", "one"}, "bad --alpha 'one': expected one of coverage, zero"},
        {{"--colorspace", "srgb"}, "bad --colorspace 'srgb': expected one of lin_rec709, acescg"},
    };
    for (const Case& c : cases) {
        // Defaults for the flags a case leaves out.
        std::vector<std::string> args = c.args;
        // Adds --db, --format 64x36 and -o only when a case lacks that exact flag: {"--bogus"}
        // becomes --bogus --db DB --format 64x36 -o OUT.
        for (auto kv :
             {std::make_pair("--db", db), std::make_pair("--format", std::string("64x36")),
              std::make_pair("-o", out)})
            if (std::find(args.begin(), args.end(), kv.first) == args.end())
                args.insert(args.end(), {kv.first, kv.second});
        Result r = render(args);
        // Every case must fail, name its message, and leave out empty.
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "expected '" << c.message << "' in:\n"
            << r.err;
        EXPECT_TRUE(list_dir(dir + "/out").empty()) << c.message;
    }

    // The plug-in: missing (a copy of the program far from its plug-ins) and broken.
    const std::string lonely = dir + "/nocteva";
    // The copy sits in the temporary folder, where its plug-in search finds no ZozovodAV.so.
    ASSERT_EQ(std::system(("cp '" + PROGRAM + "' '" + lonely + "'").c_str()), 0);
    // Run without --plugin-path, and run clears NOCTEVA_PLUGIN_PATH, so no search path leads to a
    // plug-in.
    Result r = run(lonely, {"render", "--db", db, "-o", out});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("plug-in ZozovodAV.so not found"), std::string::npos) << r.err;
    mkdir((dir + "/broken").c_str(), 0777);
    std::ofstream(dir + "/broken/ZozovodAV.so") << "not a library";
    // The environment now names a folder whose ZozovodAV.so is a text file, so loading it must
    // fail.
    r = run(lonely, {"render", "--db", db, "-o", out}, {"NOCTEVA_PLUGIN_PATH=" + dir + "/broken"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot load plug-in '" + dir + "/broken/ZozovodAV.so'"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(list_dir(dir + "/out").empty());
}

// A render never writes over what it reads: the database, its zone index, the
// camera and knob files, whichever output names them (the EXR or the preview,
// at any frame of the range), however the name is spelled.
TEST_F(RenderProgram, RefusesToWriteOverItsInputs) {
    const std::string stars = dir + "/stars.nsd", cam = dir + "/cam.chan";
    const std::string knobs = dir + "/shot.knobs", frame2 = dir + "/f.0002.exr";
    // frame2 is a copy of the database under the name frame 2 of f.####.exr would take.
    ASSERT_EQ(std::system(("cp '" + db + "' '" + stars + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cp '" + db + "' '" + frame2 + "'").c_str()), 0);
    std::ofstream(cam) << "1 0 0 0 0 0 0\n";
    std::ofstream(knobs) << "brightness 2\n";
    // A symbolic link to the database under an EXR name: the check must see through links.
    ASSERT_EQ(symlink(stars.c_str(), (dir + "/link.exr").c_str()), 0);
    mkdir((dir + "/sub").c_str(), 0777);
    const std::string out = dir + "/out.exr";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--db", stars, "-o", stars},
         "-o '" + stars + "' is the star database '" + stars + "': the render would write over"},
        {{"--db", stars, "-o", out, "--preview", stars}, "--preview '" + stars + "' is the star"},
        {{"--db", stars, "-o", stars + ".zones"}, "is the star database's zone index"},
        {{"--db", stars, "--camera", cam, "-o", cam}, "is the camera file (--camera) '" + cam},
        {{"--db", stars, "--knobs", knobs, "-o", knobs}, "is a knob file (--knobs) '" + knobs},
        {{"--db", stars, "-o", dir + "/sub/../stars.nsd"}, "is the star database"},
        {{"--db", stars, "-o", dir + "/link.exr"}, "is the star database"},
        {{"--db", frame2, "--frames", "1-3", "-o", dir + "/f.####.exr"},
         "-o '" + frame2 + "' for frame 2 is the star database '" + frame2 + "'"},
        {{"--set", "starfile=" + stars, "-o", stars}, "is the star database"},
    };
    const std::string before = osapi_testing::get_file(stars);
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A small format keeps each attempt quick.
        args.insert(args.end(), {"--format", "16x9"});
        Result r = render(args);
        // Exactly 1, the program's failure status, not a parse error of the command line.
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "expected '" << c.message << "' in:\n"
            << r.err;
    }
    // Neither copy of the database may change.
    EXPECT_TRUE(osapi_testing::get_file(stars) == before);
    EXPECT_TRUE(osapi_testing::get_file(frame2) == before);
    // No output may appear: the folder holds only what the case created.
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"cam.chan", "f.0002.exr", "link.exr",
                                                       "shot.knobs", "stars.nsd", "sub"}));
    EXPECT_EQ(osapi_testing::get_file(cam), "1 0 0 0 0 0 0\n");
    EXPECT_EQ(osapi_testing::get_file(knobs), "brightness 2\n");
}

// More threads than the machine offers render on those it has, silently,
// and the frame is the same on any number.
TEST_F(RenderProgram, ThreadsBeyondTheMachineRenderTheSameFrameSilently) {
    // One more thread than the machine reports.
    const int beyond = int(std::thread::hardware_concurrency()) + 1;
    std::vector<FrameFloats> frames;
    std::vector<std::string> files;
    for (int threads : {1, 2, 8, beyond, 256}) {
        const std::string out = dir + "/j" + std::to_string(threads) + ".exr";
        Result r = render({"--db", db, "--format", "160x90", "--look-at", "83.8,-1", "--focal",
                           "35", "--set", "blur_segs=2", "-j", std::to_string(threads), "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
        // Even beyond the core count, nothing is written to standard error.
        EXPECT_EQ(r.err, "") << "-j " << threads;
        frames.push_back(read_exr(out).rgba);
        std::ifstream in(out, std::ios::binary);
        // The file's raw bytes, so the comparison covers the header too.
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[0] == frames[i]) << i;
        EXPECT_TRUE(files[0] == files[i]) << "the file's bytes, " << i;
    }
}

// Flags that reach the node as numbers or booleans make the file their text
// makes, byte for byte, and a typed value the node refuses is refused in the
// words its text gets.
TEST_F(RenderProgram, TypedFlagsMakeTheFilesTheirTextMakes) {
    // A lum_threshold of 0.5 leaves stars below it whose light only --faint-light keeps.
    const std::vector<std::string> common = {
        "--db", db,      "--look-at",   "83.8,-1", "--focal",
        "35",   "--set", "blur_segs=2", "--set",   "lum_threshold=0.5"};
    auto file = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        args.insert(args.end(), {"-o", dir + "/" + name});
        Result r = render(args);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return osapi_testing::get_file(dir + "/" + name);
    };
    // The same settings given as typed flags and as --set text must make identical files.
    const std::string typed = file("typed.exr", {"--faint-light", "--format", "96x54:2"});
    const std::string text =
        file("text.exr", {"--set", "faint_light=on", "--set", "format=96x54 2"});
    EXPECT_FALSE(typed.empty());
    EXPECT_TRUE(typed == text);
    // Without the faint light the file differs, so the comparison above is not of files that
    // ignore it.
    EXPECT_FALSE(typed == file("dark.exr", {"--format", "96x54:2"})) << "the faint light is lost";
}

// A long camera file loads (its keys once took quadratic time).
TEST_F(RenderProgram, LongCameraFileLoads) {
    const std::string cam = dir + "/long.chan";
    {
        std::ofstream f(cam);
        for (int i = 0; i < 60000; ++i)
            f << i << " 0 0 0 " << 0.001 * i << " " << 0.01 * i << " 0\n";
    }
    const std::string out = dir + "/long.####.exr";
    // Only the first and last frames are rendered; the load of every key must still finish.
    Result r = render({"--db", db, "--format", "32x18", "--camera", cam, "--frames", "1,59999",
                       "--set", "blur_segs=2", "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    // #### pads to at least four digits, so frame 59999 keeps all five.
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"long.0001.exr", "long.59999.exr", "long.chan"}));
}

}  // namespace
