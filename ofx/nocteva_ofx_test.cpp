// The OpenFX plug-in through a host of our own, against the frames of the
// render command on the bundled Hipparcos catalogue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/plate/exr_reader.h"
#include "lib/plate/rgba_frame.h"
#include "ofx/test_host.h"
#include "osapi/osapi-testing.h"

namespace {

using ofx_test::Host;
using ofx_test::Instance;
using ofx_test::Pixels;

// Build-time paths: the bundle, the program whose render command gives the reference frames, its
// plug-in directory and the catalogue.
const std::string BUNDLE = NOCTEVA_OFX_BUNDLE;
const std::string BINARY = BUNDLE + "/Contents/Linux-x86-64/Nocteva.ofx";
const std::string PROGRAM = NOCTEVA_PROGRAM;
const std::string PLUGIN_DIR = NOCTEVA_PLUGIN_DIR;
const std::string CATALOG = NOCTEVA_BUNDLED_CATALOG;
const char* const GENERATOR = "OfxImageEffectContextGenerator";

// Runs the program quietly; its exit status.
int run(const std::vector<std::string>& args) {
    // The child sends stdout and stderr to /dev/null and runs the program. It exits with 127 if
    // execv fails.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(PROGRAM.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, so EXPECT_EQ(run(...), 0) also fails on a crash.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Nanosecond modification time, or 0 for a missing file. That makes a missing database always look
// out of date.
long long mtime_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The bundled catalogue as a database beside the test program, imported once
// for every case (each runs in a process of its own).
std::string bundled_database() {
    const std::string db = "bundled-hipparcos.nsd";
    // An exclusive flock on a side file keeps cases in separate processes from importing at once.
    // A later case waits, then sees a fresh database and skips the import.
    const int lock = open((db + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) std::abort();
    const long long built = mtime_of(db);
    // Rebuilds when the database is no newer than the program or the catalogue. A missing database
    // has mtime 0, so it is always imported.
    if (built <= mtime_of(PROGRAM) || built <= mtime_of(CATALOG)) {
        // The old file is removed first, so a failed import leaves no database, and SetUp then
        // reports it.
        unlink(db.c_str());
        run({"db", "import", "--quiet", CATALOG, db});
    }
    close(lock);
    return db;
}

// The scene of every case: Orion through a 35 mm lens, a small frame.
const int W = 480, H = 270;
// Degrees about X, Y and Z, the same values the render command gets as "-1,-6.2,0" in
// command_frame.
const std::vector<double> ROTATE = {-1.0, -6.2, 0.0};

class OfxBundle : public ::testing::Test {
  protected:
    static std::string db;
    // Runs once per suite, so the import and its lock happen before any case in the process.
    static void SetUpTestSuite() { db = bundled_database(); }

    // Each case gets a freshly loaded host, and TearDown drops it, so no instance or suite state
    // carries over between cases.
    void SetUp() override {
        ASSERT_GT(mtime_of(db), 0)
            << "no star database: run scripts/fetch-catalog (" << CATALOG << ")";
        host.reset(new Host(BUNDLE));
    }
    void TearDown() override { host.reset(); }

    // The instance is given the shared database, rotation and 35 mm focal length, which
    // command_frame passes to the render command too.
    std::unique_ptr<Instance> scene(double width = W, double height = H, double aspect = 1.0) {
        std::unique_ptr<Instance> i = host->create(GENERATOR, width, height, aspect);
        i->set_text("starfile", db);
        i->set("rotate", ROTATE);
        i->set("focal", {35});
        return i;
    }

    // The render command's frame of the same scene.
    RgbaFrame command_frame(const std::string& format, int frame, std::vector<std::string> more) {
        // The #### pattern is filled with the four-digit frame, so frame 7 is read back as
        // ref.0007.exr via the %04d name below.
        const std::string out = tmp.path("ref.####.exr");
        std::vector<std::string> args = {"render",
                                         "--quiet",
                                         "--plugin-path",
                                         PLUGIN_DIR,
                                         "--db",
                                         db,
                                         "--format",
                                         format,
                                         "--frames",
                                         std::to_string(frame),
                                         "--focal",
                                         "35",
                                         "--pixel-type",
                                         "float",
                                         "--alpha",
                                         "zero",
                                         "--compression",
                                         "none",
                                         "-o",
                                         out};
        // A .chan file is the whole camera; otherwise the scene's aim.
        if (std::find(more.begin(), more.end(), "--camera") == more.end())
            args.insert(args.end(), {"--rotate", "-1,-6.2,0"});
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_EQ(run(args), 0);
        char name[32];
        std::snprintf(name, sizeof name, "ref.%04d.exr", frame);
        return read_exr_frame(tmp.path(name));
    }

    osapi_testing::TempDir tmp;
    std::unique_ptr<Host> host;
};
std::string OfxBundle::db;

// Pixels bit for bit: OpenFX rows go up, the frame's rows down.
void expect_same_pixels(const Pixels& p, const RgbaFrame& f) {
    // The rectangle is exclusive on its high side, so x2 - x1 is the width.
    ASSERT_EQ(p.window.x2 - p.window.x1, f.width);
    ASSERT_EQ(p.window.y2 - p.window.y1, f.height);
    size_t differ = 0, lit = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const float* a = p.at(x, y);
            // Host row y is frame row height-1-y: with 270 rows, host row 0 compares with frame
            // row 269.
            const float* b = f.row(f.height - 1 - y) + 4 * x;
            // 16 bytes is one RGBA pixel of four floats, compared bitwise, so even -0.0 against
            // 0.0 counts as a difference.
            differ += std::memcmp(a, b, 16) != 0;
            lit += b[0] > 0;
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 20u);  // stars, not a black frame
}

void expect_same(const Pixels& a, const Pixels& b) {
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    // Four bytes per float, so the whole buffer is compared bitwise.
    EXPECT_EQ(std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size() * 4), 0);
}

bool all_black(const Pixels& p) {
    for (float v : p.rgba)
        if (v != 0.0f) return false;
    return true;
}

TEST_F(OfxBundle, ExportsOnlyTheEntryPoints) {
    // Lists the dynamic symbols the binary defines. Each line ends with the symbol name after its
    // last space.
    FILE* nm = popen(("nm -D --defined-only '" + BINARY + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        std::string l(line);
        // Drops the trailing newline before the name is cut out.
        l = l.substr(0, l.find_last_not_of("\n") + 1);
        names.push_back(l.substr(l.find_last_of(' ') + 1));
    }
    ASSERT_EQ(pclose(nm), 0);
    std::sort(names.begin(), names.end());
    // Only the two extern "C" functions marked with default visibility may appear.
    EXPECT_EQ(names, (std::vector<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

TEST_F(OfxBundle, DescribesOneGeneratorWithTheNodesKnobs) {
    const ::OfxPlugin* p = host->plugin();
    EXPECT_STREQ(p->pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(p->apiVersion, 1);
    EXPECT_STREQ(p->pluginIdentifier, "com.nocteva.ZozovodAV");
    EXPECT_EQ(p->pluginVersionMajor, 1u);
    const ofx_test::PropertySet& d = host->descriptor().props;
    EXPECT_EQ(d.find("OfxImageEffectPropSupportedContexts")->strings,
              (std::vector<std::string>{"OfxImageEffectContextGenerator",
                                        "OfxImageEffectContextGeneral"}));
    EXPECT_EQ(d.find("OfxImageEffectPropSupportedPixelDepths")->strings,
              (std::vector<std::string>{"OfxBitDepthFloat"}));

    // Both contexts are checked, since describe_in_context defines the same clip and knobs for
    // each.
    for (const char* context : {GENERATOR, "OfxImageEffectContextGeneral"}) {
        ofx_test::Effect* e = host->context_descriptor(context);
        ASSERT_EQ(e->clips.size(), 1u);
        EXPECT_EQ(e->clips.begin()->first, "Output");
        EXPECT_EQ(
            e->clips.begin()->second->props.find("OfxImageEffectPropSupportedComponents")->strings,
            (std::vector<std::string>{"OfxImageComponentRGBA"}));
        struct Expected {
            const char* name;
            const char* type;
            const char* label;
            // Booleans, integers and choices hold only their default, as an int; RGB holds three
            // defaults; strings hold none.
            std::vector<double> numbers;  // default; for doubles also display min, max
        };
        const Expected knobs[] = {
            {"brightness", "OfxParamTypeDouble", "Star Brightness", {5.0, 0, 20}},
            {"bias", "OfxParamTypeDouble", "Brightness Bias", {1.0, 0, 5}},
            {"saturation", "OfxParamTypeDouble", "Star Saturation", {0.4, 0, 1}},
            {"tint_strength", "OfxParamTypeDouble", "Tint Strength", {0.0, 0, 1}},
            {"tint_color", "OfxParamTypeRGB", "Tint Color", {0, 0, 0}},
            {"lum_max", "OfxParamTypeDouble", "Maximum Luminance", {0.5, 0, 2}},
            {"lum_threshold", "OfxParamTypeDouble", "Luminance Threshold", {0.0001, 0, 0.1}},
            {"faint_light", "OfxParamTypeBoolean", "Keep Faint Light", {0}},
            {"star_size", "OfxParamTypeDouble", "Star Spot Size", {2.5, 0, 10}},
            {"star_aspect", "OfxParamTypeDouble", "Star Aspect Ratio", {1.0, 0, 4}},
            {"blur_segs", "OfxParamTypeInteger", "Motion Blur Segments", {1}},
            {"shutter", "OfxParamTypeDouble", "Shutter Duration", {0.5, 0, 2}},
            {"shutter_offset", "OfxParamTypeDouble", "Shutter Open Offset", {0.0, -1, 1}},
            {"projection", "OfxParamTypeChoice", "Projection", {0}},
            {"threed", "OfxParamTypeBoolean", "Enable 3D Stars", {1}},
            {"parallax", "OfxParamTypeDouble", "Parallax Crush", {100.0, 0, 100}},
            {"anamorphic_dof", "OfxParamTypeBoolean", "Anamorphic DOF", {0}},
            {"starfile", "OfxParamTypeString", "Star Database File", {}},
            {"bodies", "OfxParamTypeString", "Solar System Bodies", {}},
            {"focal", "OfxParamTypeDouble", "Focal Length", {50, 5, 200}},
            {"winroll", "OfxParamTypeDouble", "Window Roll", {0, -45, 45}},
            {"camera_file", "OfxParamTypeString", "Camera File (.chan)", {}},
        };
        for (const Expected& k : knobs) {
            SCOPED_TRACE(k.name);
            const ofx_test::Param* p = e->params.find(k.name);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->type, k.type);
            EXPECT_EQ(p->props.find("OfxPropLabel")->strings[0], k.label);
            EXPECT_EQ(p->props.find("OfxParamPropScriptName")->strings[0], k.name);
            const ofx_test::Property* def = p->props.find("OfxParamPropDefault");
            ASSERT_NE(def, nullptr);
            if (std::string(k.type) == "OfxParamTypeDouble") {
                EXPECT_EQ(def->doubles[0], k.numbers[0]);
                EXPECT_EQ(p->props.find("OfxParamPropDisplayMin")->doubles[0], k.numbers[1]);
                EXPECT_EQ(p->props.find("OfxParamPropDisplayMax")->doubles[0], k.numbers[2]);
            } else if (std::string(k.type) == "OfxParamTypeRGB") {
                EXPECT_EQ(def->doubles, k.numbers);
            } else if (std::string(k.type) == "OfxParamTypeString") {
                EXPECT_EQ(def->strings[0], "");
                // Only bodies is multi-line text; every other string knob is a file path.
                EXPECT_EQ(p->props.find("OfxParamPropStringMode")->strings[0],
                          std::string(k.name) == "bodies" ? "OfxParamStringIsMultiLine"
                                                          : "OfxParamStringIsFilePath");
            } else {
                EXPECT_EQ(def->ints[0], int(k.numbers[0]));
            }
        }
        EXPECT_EQ(
            e->params.find("projection")->props.find("OfxParamPropChoiceOption")->strings,
            (std::vector<std::string>{"Perspective", "Hemispherical", "Azimuthal Equidistant"}));
    }
}

TEST_F(OfxBundle, RunsAHostsWholeSequence) {
    std::unique_ptr<Instance> i = scene();
    OfxRectD rod;
    // Region of definition, at time 1, for a W x H instance with square pixels: 0,0 to 480,270.
    EXPECT_EQ(i->region_of_definition(1, rod), 0);
    EXPECT_EQ(rod.x1, 0);
    EXPECT_EQ(rod.y1, 0);
    EXPECT_EQ(rod.x2, W);
    EXPECT_EQ(rod.y2, H);
    ofx_test::PropertySet seq;
    seq.set_double("OfxImageEffectPropFrameRange", {1, 2});
    seq.set_double("OfxImageEffectPropFrameStep", {1});
    seq.set_double("OfxImageEffectPropRenderScale", {1, 1});
    // The plug-in handles neither sequence action nor an unknown action. All three get the same
    // status as any action dispatch does not list.
    EXPECT_EQ(host->action("OfxImageEffectActionBeginSequenceRender", &i->effect(), &seq, nullptr),
              14);
    Pixels p;
    EXPECT_EQ(i->render(1, {0, 0, W, H}, 1.0, p), 0);
    EXPECT_EQ(host->action("OfxImageEffectActionEndSequenceRender", &i->effect(), &seq, nullptr),
              14);
    EXPECT_EQ(host->action("OfxActionSomethingNew", &i->effect(), nullptr, nullptr), 14);
    // The general context, with only its output, renders the same picture.
    std::unique_ptr<Instance> general = host->create("OfxImageEffectContextGeneral", W, H);
    general->set_text("starfile", db);
    general->set("rotate", ROTATE);
    general->set("focal", {35});
    expect_same(general->frame(1), p);
    general.reset();
    i.reset();
    // Dropping the host ends with unload, which forgets the suites. The second host must load and
    // fetch again and still draw the same pixels.
    host.reset();  // unload and close: a second load starts afresh
    host.reset(new Host(BUNDLE));
    Pixels again;
    scene()->render(1, {0, 0, W, H}, 1.0, again);
    expect_same(p, again);
}

TEST_F(OfxBundle, FullFrameIsTheRenderCommandsBitForBit) {
    std::unique_ptr<Instance> i = scene();
    // Frame 7 through the node must equal the render command's frame 7, pixel for pixel.
    expect_same_pixels(i->frame(7), command_frame("480x270", 7, {}));
    // The camera's window: the picture moved, enlarged and turned.
    i->set("win_translate", {0.25, -0.1});
    i->set("win_scale", {1.5, 1.25});
    i->set("winroll", {12});
    expect_same_pixels(
        i->frame(7), command_frame("480x270", 7,
                                   {"--window-translate", "0.25,-0.1", "--window-scale", "1.5,1.25",
                                    "--window-roll", "12"}));
    // Through the air over the scene (+Y the zenith), twinkling.
    i->set("win_translate", {0, 0});
    i->set("win_scale", {1, 1});
    i->set("winroll", {0});
    i->set("atmosphere", {1});
    i->set("horizon", {-8});
    i->set("twinkle", {0.05});
    expect_same_pixels(i->frame(7), command_frame("480x270", 7,
                                                  {"--set", "atmosphere=true", "--set",
                                                   "horizon=-8", "--set", "twinkle=0.05"}));
}

TEST_F(OfxBundle, TilesInAnyOrderMakeTheSameFrame) {
    std::unique_ptr<Instance> i = scene();
    // Six-pixel spots are wide enough to cross tile edges.
    i->set("star_size", {6});  // spots across tile edges
    const Pixels whole = i->frame(3);
    // The same frame is rendered with different tilings, one of them in a different order. Any
    // seam or order dependence shows up as a byte difference.
    expect_same(i->frame(3, 1.0, 64), whole);
    expect_same(i->frame(3, 1.0, 37, true), whole);
    // A window beyond the frame is black there and leaves nothing unwritten.
    Pixels beyond;
    // A window from 470,260 to 500,290: its upper-right part lies outside the 480 x 270 frame and
    // must be all zeros.
    ASSERT_EQ(i->render(3, {W - 10, H - 10, W + 20, H + 20}, 1.0, beyond), 0);
    for (int y = H - 10; y < H + 20; ++y)
        for (int x = W - 10; x < W + 20; ++x)
            for (int c = 0; c < 4; ++c)
                if (x >= W || y >= H)
                    ASSERT_EQ(beyond.at(x, y)[c], 0.0f);
                else
                    ASSERT_EQ(beyond.at(x, y)[c], whole.at(x, y)[c]);
}

TEST_F(OfxBundle, HalfRenderScaleIsTheHalfSizeRender) {
    std::unique_ptr<Instance> i = scene();
    // At half scale the node must match a 240 x 135 render. The reference spot size 1.25 is half
    // the default 2.5.
    expect_same_pixels(i->frame(1, 0.5), command_frame("240x135", 1, {"--set", "star_size=1.25"}));
}

TEST_F(OfxBundle, PixelAspectWidensTheCanonicalFrame) {
    // 480 x 270 pixels twice as wide as tall: 960 x 270 canonical.
    std::unique_ptr<Instance> i = scene(2 * W, H, 2.0);
    OfxRectD rod;
    i->region_of_definition(1, rod);
    EXPECT_EQ(rod.x2, 2 * W);
    expect_same_pixels(i->frame(1), command_frame("480x270:2", 1, {}));
}

TEST_F(OfxBundle, AFieldIsEveryOtherRowOfTheFrame) {
    std::unique_ptr<Instance> i = scene();
    const Pixels frame = i->frame(4);
    for (int upper = 0; upper < 2; ++upper) {
        // The host field property decides which rows a half-height render draws.
        host->image_field = upper ? "OfxFieldUpper" : "OfxFieldLower";
        Pixels field;
        // The window is 480 x 135, half the frame's height.
        ASSERT_EQ(i->render(4, {0, 0, W, H / 2}, 1.0, field), 0);
        for (int y = 0; y < H / 2; ++y)
            ASSERT_EQ(std::memcmp(field.at(0, y), frame.at(0, 2 * y + upper), W * 16), 0) << y;
    }
}

TEST_F(OfxBundle, FractionalTimesSampleTheCameraOverTheShutter) {
    // A camera panning over a .chan file; at frame 10.5 the node samples 10.5,
    // 10.75 and 11, as the render command does at frame 10 opened half a frame late.
    const std::string chan = tmp.path("pan.chan");
    // Each line is a frame number followed by six camera values. The camera pans from -2 through
    // -6.2 to -9 on the second rotation value.
    std::ofstream(chan) << "1 0 0 0 -1 -2 0\n10 0 0 0 -1 -6.2 0\n20 0 0 0 0 -9 0\n";
    std::unique_ptr<Instance> i = scene();
    i->set_text("camera_file", chan);
    i->set("blur_segs", {2});
    const Pixels blurred = i->frame(10.5);
    expect_same_pixels(blurred, command_frame("480x270", 10,
                                              {"--camera", chan, "--set", "blur_segs=2", "--set",
                                               "shutter_offset=0.5"}));
    // The host's own animation of the camera streaks too, and only with the shutter open.
    i->set_text("camera_file", "");
    // Keys at 0 and 20 make rotation change with time, so 10.25 lies between two poses.
    i->set_key("rotate", 0, {-1, -5, 0});
    i->set_key("rotate", 20, {-1, -7, 0});
    // With no blur segments, still is a single sample. Four segments must change the picture, and
    // a 50-pixel tiling must reproduce it.
    i->set("blur_segs", {0});
    const Pixels still = i->frame(10.25);
    i->set("blur_segs", {4});
    const Pixels moving = i->frame(10.25);
    EXPECT_NE(std::memcmp(still.rgba.data(), moving.rgba.data(), still.rgba.size() * 4), 0);
    expect_same(i->frame(10.25, 1.0, 50), moving);
}

TEST_F(OfxBundle, ACameraFileIsReadAgainOnceRewritten) {
    const std::string chan = tmp.path("cam.chan");
    std::ofstream(chan) << "1 0 0 0 -1 -6.2 0\n";
    std::unique_ptr<Instance> i = scene();
    i->set_text("camera_file", chan);
    // The picture now changes with time by itself.
    ofx_test::PropertySet prefs;
    ASSERT_EQ(host->action("OfxImageEffectActionGetClipPreferences", &i->effect(), nullptr, &prefs),
              0);
    // A camera file makes clip_preferences report the frame as varying even though no knob is
    // animated.
    EXPECT_EQ(prefs.find("OfxImageEffectFrameVarying")->ints[0], 1);
    const Pixels before = i->frame(1);
    // The camera file is overwritten while the instance is alive; the next render must read the
    // new contents.
    std::ofstream(chan) << "1 0 0 0 -1.5 -7.2 0.5\n# panned\n";
    const Pixels after = i->frame(1);
    EXPECT_NE(std::memcmp(before.rgba.data(), after.rgba.data(), before.rgba.size() * 4), 0);
    std::unique_ptr<Instance> fresh = scene();
    fresh->set_text("camera_file", chan);
    // A fresh instance given the rewritten file must match, so the re-read equals a first read.
    expect_same(fresh->frame(1), after);
}

TEST_F(OfxBundle, ProblemsAreReportedWithABlackFrame) {
    const std::string bad_chan = tmp.path("bad.chan");
    // The second line's third field is a word, which the reader must reject with file and line.
    std::ofstream(bad_chan) << "1 0 0 0 0 0 0\n2 0 0 zero 0 0 0\n";
    struct Case {
        const char* what;
        std::function<void(Instance&)> spoil, mend;
        const char* message;
    };
    const Case cases[] = {
        {"missing database", [](Instance& i) { i.set_text("starfile", "/no/such.nsd"); },
         [](Instance& i) { i.set_text("starfile", db); },
         "Star database file '/no/such.nsd' is missing or invalid"},
        {"bad camera file", [&](Instance& i) { i.set_text("camera_file", bad_chan); },
         [](Instance& i) { i.set_text("camera_file", ""); }, "bad.chan:2: 'zero' is not a number"},
        {"impossible knob", [](Instance& i) { i.set("star_aspect", {0}); },
         [](Instance& i) { i.set("star_aspect", {1}); }, "star_aspect"},
    };
    std::unique_ptr<Instance> i = scene();
    const Pixels good = i->frame(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->clear_messages();
        c.spoil(*i);
        Pixels p;
        // A spoiled setting still renders with status 0, but the frame is black.
        EXPECT_EQ(i->render(1, {0, 0, W, H}, 1.0, p), 0);
        EXPECT_TRUE(all_black(p));
        std::vector<ofx_test::Message> m = host->messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].type, "OfxMessageError");
        EXPECT_TRUE(m[0].persistent);
        // The text must contain the case's fragment: the path, the file and line, or the knob's
        // name.
        EXPECT_NE(m[0].text.find(c.message), std::string::npos) << m[0].text;
        // Told once, not for every tile.
        i->frame(1, 1.0, 100);
        EXPECT_EQ(host->messages().size(), 1u);
        // Mended, the same instance renders again and the message goes.
        c.mend(*i);
        expect_same(i->frame(1), good);
        m = host->messages();
        ASSERT_EQ(m.size(), 2u);
        // The test host records the clearing of a persistent message with the type "clear".
        EXPECT_EQ(m[1].type, "clear");
    }
    // A database that appears under the missing path is read.
    const std::string later = tmp.path("later.nsd");
    i->set_text("starfile", later);
    // The path does not exist yet, so the frame is black. Once the file appears there, the same
    // instance must draw the good frame.
    EXPECT_TRUE(all_black(i->frame(1)));
    std::ifstream from(db, std::ios::binary);
    std::ofstream(later, std::ios::binary) << from.rdbuf();
    expect_same(i->frame(1), good);
}

// A render the host abandons, before the frame or part way through it,
// stops without a message; the next render draws the whole frame.
TEST_F(OfxBundle, AnAbandonedRenderStopsQuietly) {
    std::unique_ptr<Instance> i = scene();
    i->set("brightness", {2});
    const Pixels good = i->frame(1);
    // The host starts answering abort after 0, 1 or 3 calls, so the render is abandoned before the
    // frame or part way through it.
    for (long after : {0L, 1L, 3L}) {
        SCOPED_TRACE(after);
        host->clear_messages();
        i->set("brightness", {3.0 + after});  // a frame not drawn before
        host->abort_calls = 0;
        host->abort_from = after;
        Pixels p;
        // An abandoned render still reports status 0.
        EXPECT_EQ(i->render(1, {0, 0, W, H}, 1.0, p), 0);
        // The count must pass the threshold, which shows the render was still asking when abort
        // began to answer yes.
        EXPECT_GT(host->abort_calls.load(), after);
        EXPECT_TRUE(host->messages().empty());
        host->abort_from = -1;
        i->set("brightness", {2});
        expect_same(i->frame(1), good);
        EXPECT_TRUE(host->messages().empty());
    }
}

// What degrades a database's frames stays on the node as a warning until
// the database is mended; the frame is still drawn.
TEST_F(OfxBundle, ADatabaseWarningStaysUntilMended) {
    std::unique_ptr<Instance> i = scene();
    const Pixels good = i->frame(1);
    const std::string copy = tmp.path("warned.nsd");
    {
        std::ifstream from(db, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << from.rdbuf();
        // The database is intact but its .zones side file is garbage, so frames are drawn
        // correctly but by reading every record.
        std::ofstream(copy + ".zones", std::ios::binary) << "not a zone index";
    }
    host->clear_messages();
    i->set_text("starfile", copy);
    expect_same(i->frame(1), good);
    // A second frame must not add a second warning; the count stays at one.
    i->frame(2);
    std::vector<ofx_test::Message> m = host->messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, "OfxMessageWarning");
    EXPECT_TRUE(m[0].persistent);
    EXPECT_NE(m[0].text.find("every record is read for each frame"), std::string::npos)
        << m[0].text;
    // With the bad index gone, the next frame clears the warning.
    ASSERT_EQ(unlink((copy + ".zones").c_str()), 0);
    expect_same(i->frame(1), good);
    m = host->messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].type, "clear");
}

TEST_F(OfxBundle, TwoInstancesOnTwoThreadsRenderAsEachAlone) {
    std::unique_ptr<Instance> a = scene(), b = scene();
    b->set("brightness", {8});
    b->set("star_size", {4});
    const Pixels alone_a = a->frame(2), alone_b = b->frame(5);
    for (int round = 0; round < 3; ++round) {
        Pixels pa, pb;
        // Each thread renders a different instance with its own tiling. Three rounds must match
        // each instance's frame rendered alone.
        std::thread ta([&] { pa = a->frame(2, 1.0, 90); });
        std::thread tb([&] { pb = b->frame(5, 1.0, 70, true); });
        ta.join();
        tb.join();
        expect_same(pa, alone_a);
        expect_same(pb, alone_b);
    }
    // Both read one mapping of the database.
    std::ifstream maps("/proc/self/maps");
    int mappings = 0;
    for (std::string line; std::getline(maps, line);)
        mappings += line.find("/" + db) != std::string::npos;
    EXPECT_EQ(mappings, 1);
}

}  // namespace
