// The ZozovodAV plug-in loaded with dlopen and driven through the host layer,
// the way the compositor and the command-line renderer drive it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DDImage/CameraOp.h"
#include "DDImage/NukeWrapper.h"
#include "DDImage/Thread.h"
#include "libimgops/stars.h"
#include "libimgops/test_zone_index.h"
#include "ndk/host.h"
#include "osapi/osapi-testing.h"

using namespace DD::Image;

namespace {

// ---- fixtures -------------------------------------------------------------

struct StarSpec {
    double longitude, latitude;
    float luminance;
    unsigned char r, g, b;
    double distance;
};

using osapi_testing::TempDir;

void write_bytes(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (size) {
        ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    }
    std::fclose(f);
}

void write_database(const std::string& path, const char* magic,
                    const std::vector<StarSpec>& stars) {
    std::vector<star> records(1 + stars.size());
    std::memset(records.data(), 0, records.size() * sizeof(star));
    std::memcpy(&records[0], magic, 8);
    for (size_t i = 0; i < stars.size(); ++i) {
        star& s = records[i + 1];
        s.longitude = stars[i].longitude;
        s.latitude = stars[i].latitude;
        s.luminance = stars[i].luminance;
        s.color[0] = stars[i].r;
        s.color[1] = stars[i].g;
        s.color[2] = stars[i].b;
        s.distance = stars[i].distance;
    }
    write_bytes(path, records.data(), records.size() * sizeof(star));
}

// An RGBA frame, image rows top first.
struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba;
    const float* at(int x, int row) const {
        return &rgba[4 * (static_cast<size_t>(row) * width + x)];
    }
    bool all_zero() const {
        for (float v : rgba)
            if (v != 0.0f) return false;
        return true;
    }
};

// Reads every row from the node (host row 0 is the bottom) into a frame.
Frame read_frame(Node* node, int width, int height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.rgba.assign(4 * static_cast<size_t>(width) * height, -1.0f);
    for (int y = 0; y < height; ++y) {
        Row row(0, width);
        node->get(y, 0, width, Mask_RGBA, row);
        for (int x = 0; x < width; ++x) {
            float* p = &f.rgba[4 * (static_cast<size_t>(height - 1 - y) * width + x)];
            p[0] = row[Chan_Red][x];
            p[1] = row[Chan_Green][x];
            p[2] = row[Chan_Blue][x];
            p[3] = row[Chan_Alpha][x];
        }
    }
    return f;
}

// The engine's render of a database with the given record and cameras.
Frame reference_frame(const std::string& path, const StarRendererData& data,
                      const Array<camera>& cams, int width, int height) {
    std::vector<float> argb(4 * static_cast<size_t>(width) * height, 0.0f);
    StarFramebuffer fb{&argb[1], &argb[2], &argb[3], &argb[0], width, height, 4 * width, 4};
    std::unique_ptr<StarInput> in(op_stars_file_input(path.c_str()));
    StarRenderer renderer(data, fb, *in, cams);
    bool drawn = false;
    while (renderer.render_star(drawn)) {
    }
    Frame f;
    f.width = width;
    f.height = height;
    f.rgba.resize(argb.size());
    for (size_t i = 0; i < argb.size(); i += 4) {
        f.rgba[i] = argb[i + 1];
        f.rgba[i + 1] = argb[i + 2];
        f.rgba[i + 2] = argb[i + 3];
        f.rgba[i + 3] = argb[i];
    }
    return f;
}

// The record a node with default knobs builds, for a given window.
StarRendererData default_record(double left, double right, double bottom, double top) {
    StarRendererData d = {};
    d.left = left;
    d.right = right;
    d.bottom = bottom;
    d.top = top;
    d.star_size_x = 2.5;
    d.star_size_y = 2.5;
    d.lum_threshold = 0.0001;
    d.lum_max = 0.5;
    d.brightness = 5.0;
    d.saturation = 0.4;
    d.inv_bias = 1.0;
    d.tint_strength = 0.0;
    d.parallax = 100.0;
    d.projection = OP_STARS_PERSPECTIVE;
    d.lines = OP_STARS_LINES_ALL;
    d.threed = true;
    return d;
}

camera still_camera(double focal, double tz = 0.0) {
    camera c;
    std::memset(&c, 0, sizeof c);
    c.view = DblMatrix4::the_identity();
    c.view.v[14] = tz;
    c.focal = focal;
    c.znear = static_cast<double>(0.1f);
    c.zfar = -1.0;
    return c;
}

void expect_same(const Frame& a, const Frame& b) {
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if (std::memcmp(&a.rgba[i], &b.rgba[i], sizeof(float)) != 0 && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 << " channel " << first % 4 << ": "
                             << a.rgba[first] << " vs " << b.rgba[first];
}

// A few stars spread over the sky in front of an unturned camera (+Z in the
// renderer's convention), some off-centre so a wrong window moves them.
const std::vector<StarSpec> kSky = {
    {90.0, 0.0, 0.8f, 255, 255, 255, -1},   {80.0, 5.0, 0.5f, 255, 200, 150, -1},
    {100.0, -8.0, 0.3f, 150, 200, 255, -1}, {95.0, 12.0, 0.02f, 255, 255, 255, -1},
    {70.0, -3.0, 1.5f, 255, 128, 64, -1},
};

class ZozovodAVTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(ndk::load_plugin(ZOZOVODAV_PLUGIN, &why)) << why;
    }

    std::unique_ptr<Node> make(const char* format = nullptr) {
        std::string why;
        std::unique_ptr<Node> n(Node::create("ZozovodAV", &why));
        EXPECT_TRUE(n) << why;
        if (format) {
            EXPECT_TRUE(n->set_knob("format", format, &why)) << why;
        }
        return n;
    }
    std::unique_ptr<Node> make_camera() { return std::unique_ptr<Node>(Node::create("Camera")); }

    TempDir dir;
};

// ---- registration and parameters -----------------------------------------

TEST_F(ZozovodAVTest, RegistersAWrappedNodeWithItsTexts) {
    const Op::Description* d = Op::Description::find("ZozovodAV");
    ASSERT_NE(d, nullptr);
    std::string stamp = d->compiled;
    EXPECT_EQ(stamp.substr(stamp.size() - 9), " for 17.0") << stamp;

    auto n = make();
    auto* w = dynamic_cast<NukeWrapper*>(n->op());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->mixEnabled());
    EXPECT_FALSE(w->maskEnabled());
    EXPECT_STREQ(w->wrapped_iop()->Class(), "ZozovodAV");
    EXPECT_STREQ(
        n->op()->node_help(),
        "Nocteva: Renders realistic star fields.\n------------------------------------------\n");
    EXPECT_EQ(n->op()->inputs(), 2);
    char buffer[64];
    EXPECT_STREQ(n->op()->input_label(0, buffer), "parent");
    EXPECT_STREQ(n->op()->input_label(1, buffer), "cam");
    EXPECT_EQ(n->op()->input_label(2, buffer), nullptr);
}

TEST_F(ZozovodAVTest, FreshNodeHasItsKnobsInOrder) {
    struct Expected {
        const char* name;
        const char* label;
        int type, store;
        const char* value;
        double lo, hi;  // lo > hi: no range
        Knob::FlagMask flags;
    };
    const Knob::FlagMask LOG = Knob::LOG_SLIDER, EARLY = Knob::EARLY_STORE;
    const Expected expected[] = {
        {"format", nullptr, 17, 9, "0x0", 1, 0, 0},
        {"brightness", "Star Brightness", 8, 0, "5", 0, 20, 0},
        {"bias", "Brightness Bias", 8, 0, "1", 0, 5, 0},
        {"saturation", "Star Saturation", 8, 0, "0.4", 0, 1, LOG},
        {"tint_strength", "Tint Strength", 8, 0, "0", 0, 1, LOG},
        {"tint_color", "Tint Color", 18, 0, "0 0 0", 1, 0, 0},
        {"lum_max", "Maximum Luminance", 8, 0, "0.5", 0, 2, 0},
        {"lum_threshold", "Luminance Threshold", 8, 0, "0.0001", 0, 0.1, 0},
        {"faint_light", "Keep Faint Light", 6, 5, "false", 1, 0, 0},
        {"star_size", "Star Spot Size", 8, 0, "2.5", 0, 10, 0},
        {"star_aspect", "Star Aspect Ratio", 8, 0, "1", 0, 4, LOG},
        {"blur_segs", "Motion Blur Segments", 3, 3, "1", 0, 10, EARLY},
        {"shutter", "Shutter Duration", 8, 0, "0.5", 0, 2, EARLY},
        {"shutter_offset", "Shutter Open Offset", 8, 0, "0", -1, 1, EARLY},
        {"projection", "Projection", 4, 3, "Perspective", 1, 0, 0},
        {"threed", "Enable 3D Stars", 6, 5, "true", 1, 0, 0},
        {"parallax", "Parallax Crush", 8, 0, "100", 0, 100, LOG},
        {"anamorphic_dof", "Anamorphic DOF", 6, 5, "false", 1, 0, 0},
        {"starfile", "Star Database File", 2, 2, "", 1, 0, 0},
        {"bodies", "Solar System Bodies", 1, 2, "", 1, 0, 0},
        {"transform", nullptr, 29, 1, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", 1, 0, 0},
        {"atmosphere", "Atmosphere", 6, 5, "false", 1, 0, 0},
        {"refraction_a", "Refraction A", 8, 0, "0.0002771954", 0, 1e-3, 0},
        {"refraction_b", "Refraction B", 8, 0, "-3.171695e-07", -1e-6, 1e-6, 0},
        {"extinction", "Extinction", 18, 0, "0.15209 0.2 0.32482", 1, 0, 0},
        {"horizon", "Horizon", 8, 0, "0", -5, 30, 0},
        {"twinkle", "Twinkle", 8, 0, "0", 0, 0.2, 0},
    };
    auto n = make();
    const std::vector<Knob*>& knobs = n->knobs();
    ASSERT_EQ(knobs.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < knobs.size(); ++i) {
        const Expected& e = expected[i];
        const Knob* k = knobs[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(k->name(), e.name);
        if (e.label) {
            EXPECT_STREQ(k->label(), e.label);
        } else {
            EXPECT_EQ(k->label(), nullptr);
        }
        EXPECT_EQ(k->ClassID(), e.type);
        EXPECT_EQ(k->storeType(), e.store);
        EXPECT_EQ(k->to_script(), e.value);
        EXPECT_EQ(k->has_range(), e.lo <= e.hi);
        if (e.lo <= e.hi) {
            EXPECT_EQ(k->range_min(), e.lo);
            EXPECT_EQ(k->range_max(), e.hi);
        }
        EXPECT_EQ(k->flags(), e.flags);
    }
    EXPECT_EQ(n->knob("projection")->enumeration(),
              (std::vector<std::string>{"Perspective", "Hemispherical", "Azimuthal Equidistant"}));
    // Saved scripts store the index.
    for (const char* text : {"2", "Azimuthal Equidistant", "1"}) {
        ASSERT_TRUE(n->set_knob("projection", text));
        EXPECT_EQ(n->knob("projection")->get_value(), text[0] == '1' ? 1 : 2) << text;
    }
    // Values outside the sliders are kept.
    ASSERT_TRUE(n->set_knob("brightness", "50"));
    EXPECT_EQ(n->knob("brightness")->get_value(), 50);
}

TEST_F(ZozovodAVTest, AcceptsOnlyAxesAndCameras) {
    auto n = make();
    auto cam = make_camera();
    std::unique_ptr<Node> axis(Node::create("Axis")), other(Node::create("ZozovodAV"));
    std::string why;
    EXPECT_TRUE(n->set_input(0, axis.get(), &why)) << why;
    EXPECT_TRUE(n->set_input(1, cam.get(), &why)) << why;
    EXPECT_FALSE(n->set_input(1, axis.get(), &why));
    EXPECT_FALSE(n->set_input(0, other.get(), &why));
    EXPECT_TRUE(n->set_input(1, nullptr, &why));
}

// ---- databases and errors ------------------------------------------------

TEST_F(ZozovodAVTest, EmptyFileKnobGivesAZeroFrameAndNoError) {
    auto n = make("8x4");
    n->validate();
    n->open();
    Frame f = read_frame(n.get(), 8, 4);
    EXPECT_TRUE(f.all_zero());
    EXPECT_TRUE(n->errors().empty());
    // The host is told so, row by row.
    Row row(0, 8);
    n->get(2, 0, 8, Mask_RGBA, row);
    EXPECT_TRUE(row.is_zero(Chan_Red) && row.is_zero(Chan_Alpha));
}

TEST_F(ZozovodAVTest, UnreadableDatabasesReportOnceAndRenderBlack) {
    write_bytes(dir.path("empty.db"), "", 0);
    write_database(dir.path("bad.db"), "DUZOROV3", kSky);
    struct Case {
        std::string path;
        std::string error;  // the start of the error
        bool at_open;       // found by the renderer at open rather than at validate
    };
    write_bytes(dir.path("short.db"), "DUZOROV1", 8);
    ASSERT_EQ(mkfifo(dir.path("fifo.db").c_str(), 0600), 0);
    mkdir(dir.path("dir.db").c_str(), 0700);
    auto missing = [&](const char* name, const std::string& why) {
        return "Star database file '" + dir.path(name) + "' is missing or invalid: " + why;
    };
    // Each says why, and a FIFO never blocks the validation.
    const Case cases[] = {
        {dir.path("missing.db"),
         missing("missing.db",
                 "opening file \"" + dir.path("missing.db") + "\": No such file or directory"),
         false},
        {dir.path("empty.db"),
         missing("empty.db", "star database file \"" + dir.path("empty.db") + "\" is empty"),
         false},
        {dir.path("short.db"),
         missing("short.db", "star database file \"" + dir.path("short.db") +
                                 "\" is too short (8 bytes) for its 32-byte header"),
         false},
        {dir.path("fifo.db"),
         missing("fifo.db",
                 "opening file \"" + dir.path("fifo.db") + "\": not a regular file (a FIFO)"),
         false},
        {dir.path("dir.db"),
         missing("dir.db",
                 "opening file \"" + dir.path("dir.db") + "\": not a regular file (a directory)"),
         false},
        {dir.path("bad.db"),
         "error in star database file '" + dir.path("bad.db") +
             "': not a star database: its header is neither \"DUZOROV1\" nor \"RORUDUV2\"",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto n = make("16x8");
        ASSERT_TRUE(n->set_knob("starfile", c.path.c_str()));
        n->validate();
        EXPECT_EQ(n->has_error(), !c.at_open);
        n->open();
        EXPECT_TRUE(n->has_error());
        ASSERT_EQ(n->errors().size(), 1u);
        EXPECT_EQ(n->errors()[0], c.error);  // what is wrong, without our source locations
        EXPECT_TRUE(read_frame(n.get(), 16, 8).all_zero());
        n->close();

        // The same path is not opened again: no new error from validation.
        n->clear_errors();
        ASSERT_TRUE(n->set_knob("starfile", c.path.c_str()));
        n->validate();
        EXPECT_FALSE(n->has_error());
        n->open();
        EXPECT_TRUE(read_frame(n.get(), 16, 8).all_zero());
        EXPECT_EQ(n->errors().size(), c.at_open ? 1u : 0u);
    }
}

// A database that shrinks while the node reads it: an error and a black frame
// instead of SIGBUS taking the compositor down, then the file as it now is.
TEST_F(ZozovodAVTest, DatabaseShrinkingWhileReadIsReportedAndReopened) {
    const std::string path = dir.path("sky.db");
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<StarSpec> stars(4 * page / 32, StarSpec{300, -60, 0.0f, 0, 0, 0, -1});
    for (size_t i = 0; i < kSky.size(); ++i) stars[i] = kSky[i];  // in the first page
    stars.back() = StarSpec{90, 0, 1.0f, 255, 255, 255, -1};      // cut off below
    write_database(path, "DUZOROV1", stars);
    auto n = make("64x32");
    ASSERT_TRUE(n->set_knob("starfile", path.c_str()));
    n->validate();
    ASSERT_EQ(truncate(path.c_str(), off_t(page)), 0);
    n->open();
    EXPECT_EQ(n->errors(), std::vector<std::string>{"Star database file '" + path +
                                                    "' changed while being read"});
    EXPECT_TRUE(read_frame(n.get(), 64, 32).all_zero());
    n->close();

    n->clear_errors();
    n->validate();
    n->open();
    EXPECT_TRUE(n->errors().empty()) << n->errors()[0];
    EXPECT_FALSE(read_frame(n.get(), 64, 32).all_zero());
}

// Values typed far beyond the sliders: reported, never a NaN or an infinity in
// the picture, and never a silently black frame; large values that can render,
// render finite.
TEST_F(ZozovodAVTest, KnobValuesThatCannotRenderAreReported) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    struct Case {
        const char* knob;
        const char* value;
        const char* error;  // null: renders
        bool lit = true;    // whether stars show when it renders
    } cases[] = {
        {"blur_segs", "2147483647", "Knob blur_segs = 2147483647 is out of range"},
        {"blur_segs", "100000", "Knob blur_segs = 100000 is out of range"},
        // The limit itself renders without an error (these few faint stars,
        // spread over 999 segments, leave the frame black).
        {"blur_segs", "1000", nullptr, false},
        {"saturation", "-1e308", "Knob saturation = -1e+308 is out of range"},
        {"tint_strength", "1e308", "Knob tint_strength = 1e+308 is out of range"},
        {"tint_color", "0 1e300 0", "Knob tint_color = 1e+300 is out of range"},
        {"brightness", "1e308", "Knob brightness = 1e+308 is out of range"},
        {"lum_max", "1e39", "Knob lum_max = 1e+39 is out of range"},
        {"star_size", "1e30", "Knob star_size = 1e+30 is out of range"},
        {"star_aspect", "0", "Knob star_aspect = 0 is out of range"},
        {"star_aspect", "-2", "Knob star_aspect = -2 is out of range"},
        {"parallax", "1e300", "Knob parallax = 1e+300 is out of range"},
        {"brightness", "1e6", nullptr},
        {"saturation", "-1000", nullptr},
        {"tint_strength", "1000", nullptr},
        {"bias", "1e-300", nullptr},
        {"star_size", "10000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knob) + "=" + c.value);
        auto n = make("32x16");
        ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        ASSERT_TRUE(n->set_knob(c.knob, c.value));
        if (std::string(c.knob) == "tint_strength") {
            ASSERT_TRUE(n->set_knob("tint_color", "1000"));
        }
        n->validate();
        n->open();
        Frame f = read_frame(n.get(), 32, 16);
        for (float v : f.rgba) ASSERT_TRUE(std::isfinite(v));
        if (c.error) {
            ASSERT_FALSE(n->errors().empty());
            EXPECT_EQ(n->errors()[0].rfind(c.error, 0), 0u) << n->errors()[0];
            EXPECT_TRUE(f.all_zero());
        } else {
            EXPECT_TRUE(n->errors().empty()) << n->errors()[0];
            EXPECT_EQ(f.all_zero(), !c.lit);
        }
    }
}

// The air knobs over the default scene, whose zenith is the world's +Y: the
// sky's stars lie from 8° below to 12° above the horizon. The air dims and
// reddens those above it and hides those below; a higher horizon hides all.
TEST_F(ZozovodAVTest, AtmosphereKnobsDimAndHideStars) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    auto render_with = [&](std::vector<std::pair<const char*, const char*>> knobs,
                           std::string* error = nullptr) {
        auto n = make("64x32");
        EXPECT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        for (const auto& k : knobs) EXPECT_TRUE(n->set_knob(k.first, k.second)) << k.first;
        n->validate();
        n->open();
        const Frame f = read_frame(n.get(), 64, 32);
        if (error) *error = n->errors().empty() ? "" : n->errors()[0];
        std::vector<double> sum(3, 0.0);
        for (size_t i = 0; i < f.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c) sum[c] += f.rgba[i + c];
        return sum;
    };
    const std::vector<double> airless = render_with({});
    // Off, the other air knobs change nothing.
    EXPECT_EQ(render_with({{"extinction", "3 3 3"}, {"horizon", "20"}}), airless);
    const std::vector<double> air = render_with({{"atmosphere", "true"}});
    for (int c = 0; c < 3; ++c) EXPECT_LT(air[c], airless[c] * 0.8) << c;
    EXPECT_GT(air[0] / air[2], airless[0] / airless[2] * 1.2);  // redder
    const std::vector<double> none = {0, 0, 0};
    EXPECT_EQ(render_with({{"atmosphere", "true"}, {"horizon", "13"}}), none);

    // Twinkling: another frame, other flickers; the same frame, the same bits.
    auto twinkled = [&](double frame) {
        auto n = make("64x32");
        EXPECT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        EXPECT_TRUE(n->set_knob("atmosphere", "true"));
        EXPECT_TRUE(n->set_knob("twinkle", "0.05"));
        n->set_frame(frame);
        n->validate();
        n->open();
        return read_frame(n.get(), 64, 32).rgba;
    };
    EXPECT_EQ(twinkled(3), twinkled(3));
    EXPECT_NE(twinkled(3), twinkled(4));

    std::string error;
    render_with({{"atmosphere", "true"}, {"extinction", "0 -1 0"}}, &error);
    EXPECT_EQ(error.rfind("Knob extinction = -1 is out of range", 0), 0u) << error;
    render_with({{"atmosphere", "true"}, {"refraction_b", "1"}}, &error);
    EXPECT_EQ(error.rfind("Knob refraction_b = 1 is out of range", 0), 0u) << error;
}

TEST_F(ZozovodAVTest, ClearingThePathClosesTheDatabase) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    auto n = make("64x32");
    ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
    n->validate();
    n->open();
    EXPECT_FALSE(read_frame(n.get(), 64, 32).all_zero());
    EXPECT_TRUE(n->errors().empty());

    ASSERT_TRUE(n->set_knob("starfile", ""));
    n->validate();
    EXPECT_EQ(n->errors(),
              std::vector<std::string>{"Star database file '' is missing or invalid: opening "
                                       "file \"\": No such file or directory"});
    n->open();
    EXPECT_TRUE(read_frame(n.get(), 64, 32).all_zero());
}

TEST_F(ZozovodAVTest, AFailedRenderRewindsTheDatabase) {
    // A bad header is found at open; fixed on disk under the same path, the next
    // open must read the header again rather than start at the first star.
    const std::string path = dir.path("sky.db");
    write_database(path, "DUZOROV3", kSky);
    auto n = make("64x32");
    ASSERT_TRUE(n->set_knob("starfile", path.c_str()));
    n->validate();
    n->open();
    ASSERT_EQ(n->errors().size(), 1u);
    n->close();

    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite("DUZOROV1", 1, 8, f);
    std::fclose(f);
    n->clear_errors();
    n->validate();
    n->open();
    EXPECT_TRUE(n->errors().empty());
    Array<camera> cams;
    cams.append(still_camera(3.2f));
    cams.append(still_camera(3.2f));
    expect_same(read_frame(n.get(), 64, 32),
                reference_frame(path, default_record(-2, 2, -1, 1), cams, 64, 32));
}

TEST_F(ZozovodAVTest, AStopFromTheHostEndsTheFrameWithAnError) {
    // The host's stop, asked for before or during open, gives an error and a
    // black frame; the next open renders the whole frame from the first star.
    const std::string path = dir.path("sky.db");
    write_database(path, "DUZOROV1", kSky);
    auto n = make("64x32");
    ASSERT_TRUE(n->set_knob("starfile", path.c_str()));
    std::atomic<bool> stop(true);
    n->stop_when([&] { return stop.load(); });
    n->validate();
    n->open();
    EXPECT_EQ(n->errors(),
              std::vector<std::string>{"render stopped before the frame was finished"});
    stop = false;
    EXPECT_TRUE(read_frame(n.get(), 64, 32).all_zero());
    n->close();

    n->clear_errors();
    n->validate();
    n->open();
    EXPECT_TRUE(n->errors().empty());
    Array<camera> cams;
    cams.append(still_camera(3.2f));
    cams.append(still_camera(3.2f));
    expect_same(read_frame(n.get(), 64, 32),
                reference_frame(path, default_record(-2, 2, -1, 1), cams, 64, 32));
}

TEST_F(ZozovodAVTest, FramesOf4GiBOrMoreAreRefused) {
    for (const char* format : {"32768x8192", "16384x16384", "65536x65536"}) {
        SCOPED_TRACE(format);
        auto n = make(format);
        n->validate();
        n->open();
        ASSERT_EQ(n->errors().size(), 1u);
        EXPECT_NE(n->errors()[0].find("too large"), std::string::npos) << n->errors()[0];
        Row row(0, 4);
        n->get(0, 0, 4, Mask_RGBA, row);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(row[Chan_Alpha][x], 0.0f);
        n->close();
    }
}

// ---- the window, the cameras and the picture ------------------------------

TEST_F(ZozovodAVTest, WindowWithoutACameraFollowsTheFormat) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    struct Case {
        const char* format;
        int width, height;
        double half_width;
    };
    // 2048 x 1024 gives +-2 by +-1; pixel aspect 2 on 1024 x 1024 gives +-2.
    const Case cases[] = {{"2048x1024", 2048, 1024, 2.0}, {"1024x1024 2", 1024, 1024, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto n = make(c.format);
        ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        ASSERT_TRUE(n->set_knob("blur_segs", "0"));
        n->validate();
        n->open();
        Array<camera> cams;
        cams.append(still_camera(static_cast<double>(3.2f)));
        expect_same(
            read_frame(n.get(), c.width, c.height),
            reference_frame(dir.path("sky.db"), default_record(-c.half_width, c.half_width, -1, 1),
                            cams, c.width, c.height));
    }
}

TEST_F(ZozovodAVTest, WindowWithACameraIsItsFilmBack) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    // The film back is 36 x 24 mm; the window's translate moves the picture
    // by half its width or height a unit, its scale enlarges it.
    struct Case {
        const char* format;
        const char* translate;
        const char* scale;
        double left, right, bottom, top;
    };
    const Case cases[] = {
        {"320x100", "0 0", "1 1", -18, 18, -12, 12},
        {"320x100 2", "0 0", "1 1", -36, 36, -12, 12},
        {"320x100", "0.5 -0.25", "2 0.5", -13.5, 4.5, -18, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.translate + " " + c.scale);
        auto n = make(c.format);
        auto cam = make_camera();
        ASSERT_TRUE(cam->set_knob("focal", "35"));
        ASSERT_TRUE(cam->set_knob("haperture", "36"));
        ASSERT_TRUE(cam->set_knob("vaperture", "24"));
        ASSERT_TRUE(cam->set_knob("win_translate", c.translate));
        ASSERT_TRUE(cam->set_knob("win_scale", c.scale));
        ASSERT_TRUE(n->set_input(1, cam.get()));
        ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        ASSERT_TRUE(n->set_knob("blur_segs", "0"));
        n->validate();
        n->open();
        Array<camera> cams;
        cams.append(still_camera(35));
        const Frame expected = reference_frame(
            dir.path("sky.db"), default_record(c.left, c.right, c.bottom, c.top), cams, 320, 100);
        EXPECT_FALSE(expected.all_zero());
        expect_same(read_frame(n.get(), 320, 100), expected);
    }
}

// The window's roll turns the picture counter-clockwise about its centre; a
// window that cannot be drawn is an error and a black frame.
TEST_F(ZozovodAVTest, WindowRollTurnsThePicture) {
    // One star up and to the side of the view's centre.
    write_database(dir.path("sky.db"), "DUZOROV1", {{80.0, 12.0, 0.8f, 255, 255, 255, -1}});
    auto brightest = [&](const char* roll, const char* scale, std::string* error) {
        auto n = make("200x200");
        auto cam = make_camera();
        EXPECT_TRUE(cam->set_knob("haperture", "24"));
        EXPECT_TRUE(cam->set_knob("vaperture", "24"));
        EXPECT_TRUE(cam->set_knob("focal", "20"));
        EXPECT_TRUE(cam->set_knob("winroll", roll));
        EXPECT_TRUE(cam->set_knob("win_scale", scale));
        EXPECT_TRUE(n->set_input(1, cam.get()));
        EXPECT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        EXPECT_TRUE(n->set_knob("blur_segs", "0"));
        n->validate();
        n->open();
        const Frame f = read_frame(n.get(), 200, 200);
        if (!n->errors().empty()) *error = n->errors()[0];
        std::pair<int, int> at(-1, -1);
        float most = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (f.at(x, y)[1] > most) most = f.at(x, y)[1], at = {x, y};
        return at;
    };
    std::string error;
    const std::pair<int, int> still = brightest("0", "1", &error);
    const std::pair<int, int> turned = brightest("90", "1", &error);
    EXPECT_EQ(error, "");
    ASSERT_GT(std::abs(still.first - 100) + std::abs(still.second - 100), 20);
    // Rows run down: (dx, dy) from the centre turns to (dy, -dx).
    EXPECT_NEAR(turned.first - 99.5, still.second - 99.5, 1.0);
    EXPECT_NEAR(turned.second - 99.5, -(still.first - 99.5), 1.0);

    EXPECT_EQ(brightest("0", "0", &error).first, -1);
    EXPECT_EQ(error.rfind("Camera win_scale = 0 is out of range", 0), 0u) << error;
}

TEST_F(ZozovodAVTest, CameraSamplesSpanTheShutter) {
    struct Case {
        const char* blur_segs;
        const char* shutter_offset;
        std::vector<double> frames;
    };
    const Case cases[] = {
        {"2", "0", {10, 10.25, 10.5}},
        {"1", "-0.25", {9.75, 10.25}},
        {"0", "-0.25", {10}},
        {"-3", "0.5", {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur_segs);
        auto n = make("16x8");
        auto cam = make_camera();
        ASSERT_TRUE(n->set_input(1, cam.get()));
        ASSERT_TRUE(n->set_knob("blur_segs", c.blur_segs));
        ASSERT_TRUE(n->set_knob("shutter", "0.5"));
        ASSERT_TRUE(n->set_knob("shutter_offset", c.shutter_offset));
        n->set_frame(10);
        n->validate();
        EXPECT_EQ(n->op()->split_input(1), static_cast<int>(c.frames.size()));
        for (size_t k = 0; k < c.frames.size(); ++k) {
            Op* in = n->op()->input(1, static_cast<int>(k));
            ASSERT_NE(in, nullptr) << k;
            EXPECT_EQ(in->outputContext().frame(), c.frames[k]) << k;
        }
    }
}

TEST_F(ZozovodAVTest, MovingCameraBlursStarsIntoStreaks) {
    write_database(dir.path("sky.db"), "DUZOROV1", {{90.0, 0.0, 0.8f, 255, 255, 255, -1}});
    auto lit = [&](const char* blur_segs) {
        auto n = make("200x100");
        auto cam = make_camera();
        cam->set_key("rotate", 0, "0 -50 0");  // 5 degrees a frame, straight ahead at 10
        cam->set_key("rotate", 20, "0 50 0");
        n->set_input(1, cam.get());
        n->set_knob("starfile", dir.path("sky.db").c_str());
        n->set_knob("blur_segs", blur_segs);
        n->set_knob("shutter", "1");
        n->set_frame(10);
        n->validate();
        n->open();
        Frame f = read_frame(n.get(), 200, 100);
        int count = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4) count += f.rgba[i] > 0.001f;
        return count;
    };
    const int still = lit("0"), blurred = lit("4");
    EXPECT_GT(still, 0);
    EXPECT_GT(blurred, 2 * still);
}

TEST_F(ZozovodAVTest, CameraTranslatedAlongZSeesTheWorldFromThere) {
    // Stars at finite distance: the camera at z = 5 (looking down its -Z) sees the
    // world origin at 5 units in front of it.
    const std::vector<StarSpec> near = {
        {90.0, 0.0, 0.8f, 255, 255, 255, 5.0},
        {80.0, 4.0, 0.8f, 255, 255, 255, 3.0},
        {100.0, -6.0, 0.8f, 255, 255, 255, 8.0},
    };
    write_database(dir.path("near.db"), "RORUDUV2", near);
    auto n = make("200x100");
    auto cam = make_camera();
    ASSERT_TRUE(cam->set_knob("translate", "0 0 5"));
    ASSERT_TRUE(n->set_input(1, cam.get()));
    ASSERT_TRUE(n->set_knob("starfile", dir.path("near.db").c_str()));
    ASSERT_TRUE(n->set_knob("blur_segs", "0"));
    ASSERT_TRUE(n->set_knob("parallax", "0"));
    n->validate();
    n->open();
    Array<camera> cams;
    cams.append(still_camera(50, 5.0));
    StarRendererData d = default_record(-12.288, 12.288, -9.336, 9.336);
    d.parallax = 0;
    Frame expected = reference_frame(dir.path("near.db"), d, cams, 200, 100);
    EXPECT_FALSE(expected.all_zero());
    expect_same(read_frame(n.get(), 200, 100), expected);
}

TEST_F(ZozovodAVTest, KnownStarLandsOnItsPixelAndRowZeroIsTheBottom) {
    // Straight ahead lands on the centre; tan(latitude) = 0.5 / 3.2 lands half
    // way up the window, a quarter of the height from the top.
    const double up = std::atan(0.5 / 3.2) * 180.0 / M_PI;
    write_database(dir.path("two.db"), "DUZOROV1",
                   {{90.0, 0.0, 0.4f, 255, 255, 255, -1}, {90.0, up, 0.4f, 255, 255, 255, -1}});
    auto n = make("256x128");
    ASSERT_TRUE(n->set_knob("starfile", dir.path("two.db").c_str()));
    ASSERT_TRUE(n->set_knob("blur_segs", "0"));
    ASSERT_TRUE(n->set_knob("saturation", "1"));
    n->validate();
    n->open();

    auto red_at = [&](int x, int host_row) {
        Row row(0, 256);
        n->get(host_row, 0, 256, Mask_RGBA, row);
        return row[Chan_Red][x];
    };
    // Image row 64 (centre) is host row 63; image row 32 is host row 95.
    const float centre = red_at(128, 63), upper = red_at(128, 95);
    EXPECT_GT(centre, 0.0f);
    EXPECT_NEAR(upper, centre, 1e-3 * centre);
    for (int dy : {-1, 1}) {
        EXPECT_LT(red_at(128, 63 + dy), centre);
        EXPECT_LT(red_at(128, 95 + dy), upper);
    }
    EXPECT_LT(red_at(127, 63), centre);
    EXPECT_EQ(red_at(128, 32), 0.0f);  // nothing mirrored into the lower half

    // The value is the engine's: luminance 0.4 at gain 5 * 4, white, no occlusion.
    Array<camera> cams;
    cams.append(still_camera(static_cast<double>(3.2f)));
    StarRendererData d = default_record(-2, 2, -1, 1);
    d.saturation = 1;
    Frame expected = reference_frame(dir.path("two.db"), d, cams, 256, 128);
    EXPECT_EQ(centre, expected.at(128, 64)[0]);
    expect_same(read_frame(n.get(), 256, 128), expected);
    EXPECT_EQ(expected.at(128, 64)[3], 0.0f);  // alpha stays 0: only colour is drawn

    // The rows the node knows to be black, and only those, reach the host
    // erased: exactly the rows whose every float is +0.0. A request for part
    // of a row gets zeros without the claim.
    int erased = 0;
    for (int y = 0; y < 128; ++y) {
        Row row(0, 256);
        n->get(y, 0, 256, Mask_RGBA, row);
        bool zero_bits = true, told = true;
        for (Channel c : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha}) {
            told = told && row.is_zero(c);
            for (int x = 0; x < 256; ++x)
                zero_bits = zero_bits && !std::signbit(row[c][x]) && row[c][x] == 0;
        }
        EXPECT_EQ(told, zero_bits) << "host row " << y;
        erased += told;
    }
    EXPECT_GT(erased, 100);
    Row part(0, 256);
    n->get(10, 0, 100, Mask_RGBA, part);
    EXPECT_FALSE(part.is_zero(Chan_Red));
    EXPECT_EQ(part[Chan_Red][50], 0.0f);
}

TEST_F(ZozovodAVTest, TransformIsPartOfTheHash) {
    auto a = make("8x8");
    auto b = make("8x8");
    Hash ha, hb;
    a->op()->append(ha);
    b->op()->append(hb);
    EXPECT_EQ(ha, hb);
    ASSERT_TRUE(b->set_knob("transform", "translate 0 1 0"));
    Hash hb2;
    b->op()->append(hb2);
    EXPECT_NE(ha, hb2);
}

// A compositor renders a frame once: validating again with nothing changed
// keeps the open frame. Any change renders anew, into the kept buffer when the
// format stays, and each result equals a fresh node's.
TEST_F(ZozovodAVTest, AnUnchangedFrameIsNotRenderedAgain) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    auto n = make("64x32");
    ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
    ASSERT_TRUE(n->set_knob("blur_segs", "0"));
    auto render = [&](Node* node, int w, int h) {
        node->validate();
        node->open();
        EXPECT_FALSE(node->has_error());
        return read_frame(node, w, h);
    };
    // What a new node renders with these knob settings.
    auto fresh = [&](const char* format, int w, int h,
                     std::vector<std::pair<const char*, const char*>> knobs) {
        auto f = make(format);
        EXPECT_TRUE(f->set_knob("starfile", dir.path("sky.db").c_str()));
        EXPECT_TRUE(f->set_knob("blur_segs", "0"));
        for (const auto& k : knobs) EXPECT_TRUE(f->set_knob(k.first, k.second));
        return render(f.get(), w, h);
    };
    const Frame first = render(n.get(), 64, 32);
    EXPECT_FALSE(first.all_zero());
    const unsigned opens = n->op()->open_count();
    expect_same(render(n.get(), 64, 32), first);
    EXPECT_EQ(n->op()->open_count(), opens) << "an unchanged frame was rendered again";

    struct Change {
        const char* what;
        std::function<void()> make_it;
        const char* format;
        int w, h;
        std::vector<std::pair<const char*, const char*>> knobs;  // of the fresh node
    } changes[] = {
        {"a knob", [&] { n->set_knob("brightness", "2"); }, "64x32", 64, 32, {{"brightness", "2"}}},
        {"the frame", [&] { n->set_frame(2); }, "64x32", 64, 32, {{"brightness", "2"}}},
        {"the format",
         [&] { n->set_knob("format", "40x30"); },
         "40x30",
         40,
         30,
         {{"brightness", "2"}}},
        {"the format back",
         [&] { n->set_knob("format", "64x32"); },
         "64x32",
         64,
         32,
         {{"brightness", "2"}}},
        {"the view",
         [&] { n->set_knob("transform", "rotate 0 3 0"); },
         "64x32",
         64,
         32,
         {{"brightness", "2"}, {"transform", "rotate 0 3 0"}}},
        // Rewritten in place with as many stars: the mapping shows the new ones.
        {"the database's stars",
         [&] {
             std::vector<StarSpec> dimmer = kSky;
             for (StarSpec& star : dimmer) star.luminance /= 2;
             write_database(dir.path("sky.db"), "DUZOROV1", dimmer);
         },
         "64x32",
         64,
         32,
         {{"brightness", "2"}, {"transform", "rotate 0 3 0"}}},
    };
    for (const Change& c : changes) {
        const unsigned before = n->op()->open_count();
        c.make_it();
        const Frame got = render(n.get(), c.w, c.h);
        EXPECT_EQ(n->op()->open_count(), before + 1) << c.what << " did not render anew";
        SCOPED_TRACE(c.what);
        expect_same(got, fresh(c.format, c.w, c.h, c.knobs));
    }
}

// The faint_light knob reaches the renderer: a star under the threshold gives
// the frame its light, as a background, only with the knob on.
TEST_F(ZozovodAVTest, FaintLightKnobKeepsTheLightOfCulledStars) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    auto light = [&](const char* faint) {
        auto n = make("64x32");
        EXPECT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        EXPECT_TRUE(n->set_knob("lum_threshold", "0.1"));  // culls the 0.02 star
        EXPECT_TRUE(n->set_knob("faint_light", faint));
        n->validate();
        n->open();
        const Frame f = read_frame(n.get(), 64, 32);
        double sum = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4) sum += f.rgba[i];
        return sum;
    };
    EXPECT_GT(light("true"), light("false") * 1.001);
}

// ---- rows from several threads --------------------------------------------

TEST_F(ZozovodAVTest, RowsFromSeveralThreadsMatchOneThread) {
    std::vector<StarSpec> sky;
    for (int i = 0; i < 400; ++i)
        sky.push_back({60.0 + (i * 37) % 60, -15.0 + (i * 13) % 30, 0.05f + 0.002f * (i % 50), 255,
                       220, 200, -1});
    write_database(dir.path("many.db"), "DUZOROV1", sky);
    const int W = 320, H = 180;
    auto n = make("320x180");
    ASSERT_TRUE(n->set_knob("starfile", dir.path("many.db").c_str()));
    n->validate();
    n->open();
    Frame one = read_frame(n.get(), W, H);
    EXPECT_FALSE(one.all_zero());

    // Re-render, then let the first row request of any thread open the node.
    n->close();
    n->validate();
    Frame many;
    many.width = W;
    many.height = H;
    many.rgba.assign(4 * static_cast<size_t>(W) * H, -1.0f);
    const int threads = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < H; y += threads) {
                Row row(0, W);
                n->get(y, 0, W, Mask_RGBA, row);
                for (int x = 0; x < W; ++x) {
                    float* p = &many.rgba[4 * (static_cast<size_t>(H - 1 - y) * W + x)];
                    p[0] = row[Chan_Red][x];
                    p[1] = row[Chan_Green][x];
                    p[2] = row[Chan_Blue][x];
                    p[3] = row[Chan_Alpha][x];
                }
            }
        });
    for (std::thread& t : pool) t.join();
    expect_same(many, one);
}

TEST_F(ZozovodAVTest, OpenRendersTheSameFrameOnEveryGrantedThreadCount) {
    // Stars on a camera pan: streaks that cross the bands the frame is split
    // into. The host's grant, from one thread to more than the machine has,
    // changes how fast the frame comes, never a bit of it.
    std::vector<StarSpec> sky;
    for (int i = 0; i < 600; ++i)
        sky.push_back({55.0 + (i * 37) % 70, -20.0 + (i * 13) % 40, 0.02f + 0.003f * (i % 50), 255,
                       static_cast<unsigned char>(200 + i % 50), 180, -1});
    write_database(dir.path("pan.db"), "DUZOROV1", sky);
    const int W = 240, H = 135;
    auto n = make("240x135");
    auto cam = make_camera();
    cam->set_key("rotate", 0, "-20 -40 0");  // panning and tilting
    cam->set_key("rotate", 20, "20 40 0");
    ASSERT_TRUE(n->set_input(1, cam.get()));
    ASSERT_TRUE(n->set_knob("starfile", dir.path("pan.db").c_str()));
    ASSERT_TRUE(n->set_knob("blur_segs", "3"));
    ASSERT_TRUE(n->set_knob("shutter", "1"));
    n->set_frame(10);
    const unsigned granted = Thread::numThreads;
    EXPECT_EQ(granted, Thread::numCPUs);  // every processor unless the host says otherwise
    Frame first;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        Thread::numThreads = threads;
        n->validate();
        n->open();
        Frame f = read_frame(n.get(), W, H);
        n->close();
        if (threads == 1) {
            EXPECT_FALSE(f.all_zero());
            first = f;
        } else {
            expect_same(f, first);
        }
    }
    Thread::numThreads = granted;
}

// ---- the bodies knob ------------------------------------------------------

// The bodies knob's text for these stars: RA and Dec are the records'
// longitude and latitude.
std::string bodies_text(const std::vector<StarSpec>& stars) {
    std::string text = "# planets\n\n";
    char line[160];
    for (const StarSpec& s : stars) {
        std::snprintf(line, sizeof line, "%.17g\t%.17g %.9g %d %d %d\n", s.longitude, s.latitude,
                      double(s.luminance), s.r, s.g, s.b);
        text += line;
    }
    return text;
}

TEST_F(ZozovodAVTest, BodiesAreDrawnExactlyAsTheSameStarsOfTheDatabase) {
    // Bright lights away from kSky's stars, one a planet of magnitude -4.
    const std::vector<StarSpec> bodies = {
        {86.0, -6.0, 39.81f, 255, 244, 229, -1},
        {94.5, 4.25, 0.9f, 255, 180, 120, -1},
        {75.0, 8.0, 0.05f, 200, 220, 255, -1},
    };
    std::vector<StarSpec> all = kSky;
    all.insert(all.end(), bodies.begin(), bodies.end());
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    write_database(dir.path("all.db"), "DUZOROV1", all);
    write_database(dir.path("bodies.db"), "DUZOROV1", bodies);
    const int W = 160, H = 90;
    auto render = [&](const char* db, const std::string& knob, unsigned threads) {
        auto n = make("160x90");
        EXPECT_TRUE(n->set_knob("starfile", db));
        EXPECT_TRUE(n->set_knob("bodies", knob.c_str()));
        // A bright look, so that the gains and the clamp act on the bodies too.
        EXPECT_TRUE(n->set_knob("brightness", "9"));
        EXPECT_TRUE(n->set_knob("saturation", "0.8"));
        const unsigned granted = Thread::numThreads;
        Thread::numThreads = threads;
        n->validate();
        n->open();
        Thread::numThreads = granted;
        EXPECT_TRUE(n->errors().empty()) << n->errors()[0];
        return read_frame(n.get(), W, H);
    };
    const Frame expected = render(dir.path("all.db").c_str(), "", 1);
    EXPECT_FALSE(expected.all_zero());
    for (unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        expect_same(render(dir.path("sky.db").c_str(), bodies_text(bodies), threads), expected);
        // Without a database the bodies are drawn alone.
        expect_same(render("", bodies_text(bodies), threads),
                    render(dir.path("bodies.db").c_str(), "", 1));
    }
    // An empty knob leaves the database's frame as it was.
    expect_same(render(dir.path("sky.db").c_str(), "\n# none\n", 2),
                render(dir.path("sky.db").c_str(), "", 1));
}

TEST_F(ZozovodAVTest, BadBodiesKnobLinesAreReportedByLine) {
    write_database(dir.path("sky.db"), "DUZOROV1", kSky);
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"10 20 1 255 255",
         "Knob bodies, line 1: expected 6 numbers (RA DEC LUMINANCE R G B), "
         "found 5"},
        {"# a comment\n\n10 95 1 255 255 255", "Knob bodies, line 3: DEC must be within"},
        {"10 0 nan 255 255 255", "Knob bodies, line 1: 'nan' is not a finite number"},
        {"10 0 1e400 255 255 255", "Knob bodies, line 1: '1e400' is not a finite number"},
        {"10 0 1 255 255 255\n10 0 -1 255 255 255", "Knob bodies, line 2: LUMINANCE"},
        {"10 0 1 256 0 0", "Knob bodies, line 1: R, G and B must be whole numbers"},
        {"10 0 1 25.5 0 0", "Knob bodies, line 1: R, G and B must be whole numbers"},
        {"1e9 0 1 255 255 255", "Knob bodies, line 1: RA must be within"},
        {"10 0 1 255 255 255 x", "Knob bodies, line 1: 'x' is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto n = make("32x16");
        ASSERT_TRUE(n->set_knob("starfile", dir.path("sky.db").c_str()));
        ASSERT_TRUE(n->set_knob("bodies", c.text));
        n->validate();
        n->open();
        ASSERT_FALSE(n->errors().empty());
        EXPECT_EQ(n->errors()[0].rfind(c.error, 0), 0u) << n->errors()[0];
        EXPECT_TRUE(read_frame(n.get(), 32, 16).all_zero());
    }
}

TEST_F(ZozovodAVTest, UsesAZoneIndexAndWarnsOnceWhenItCannot) {
    // Stars in front of the camera and all around it; through a long lens
    // most zones lie outside the picture.
    std::vector<star> sky;
    for (int i = 0; i < 2000; ++i) {
        star s = {};
        s.longitude = (i * 137.5) - 180 * std::floor(i * 137.5 / 180);
        s.latitude = -80.0 + (i * 7) % 160;
        if (i % 4 == 0) s.longitude = 88 + (i % 9) * 0.5, s.latitude = -2 + (i % 5);
        s.luminance = 0.05f + 0.01f * (i % 20);
        s.color[0] = s.color[1] = s.color[2] = 255;
        sky.push_back(s);
    }
    const std::string db = dir.path("zoned.nsd");
    test_zones::write_zoned_database(db, sky, 1, 3);
    const int W = 160, H = 90;
    auto render = [&](Node* n) {
        n->validate();
        n->open();
        Frame f = read_frame(n, W, H);
        n->close();
        return f;
    };
    auto make_node = [&] {
        auto n = make("160x90");
        EXPECT_TRUE(n->set_knob("starfile", db.c_str()));
        EXPECT_TRUE(n->set_knob("projection", "Perspective"));
        return n;
    };
    // A valid index: nothing to say, and the frame of the full walk, which a
    // damaged index falls back to.
    auto n = make_node();
    const Frame zoned = render(n.get());
    ASSERT_FALSE(zoned.all_zero());
    EXPECT_TRUE(n->take_warnings().empty());

    // A damaged one: the same frame, and one warning over many frames. Damage
    // in its zones, which opening does not read, is found by the first
    // frame's walk before anything is drawn from it.
    struct Damage {
        long offset;
        const char* problem;
    };
    const Damage damages[] = {
        {0, "is not a zone index (its magic is wrong)"},
        {long(sizeof(StarZoneHeader) + 20 * sizeof(StarZoneEntry) + 8),
         "is corrupt (part 0's checksum does not match)"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.problem);
        test_zones::write_zoned_database(db, sky, 1, 3);
        FILE* index = std::fopen((db + ".zones").c_str(), "r+b");
        ASSERT_NE(index, nullptr);
        std::fseek(index, d.offset, SEEK_SET);
        std::fputs("X", index);
        std::fclose(index);
        n = make_node();
        for (int frame = 1; frame <= 3; ++frame) {
            n->set_frame(frame);
            expect_same(render(n.get()), zoned);
        }
        const std::vector<std::string> warnings = n->take_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "zone index '" + db + ".zones' " + d.problem +
                                   ": every record is read for each frame ('nocteva db index " +
                                   db + "' writes a new one)");
        EXPECT_TRUE(n->errors().empty());
    }
}

// A database published again under the same path during a sequence (put in
// place by a rename, or written again in place with a new index): the next
// frame draws the new file, as a node opened on it afresh draws it.
TEST_F(ZozovodAVTest, ADatabaseReplacedDuringASequenceIsOpenedAgain) {
    const std::vector<star> before = {[] {
        star s = {};
        s.longitude = 80, s.latitude = 5, s.luminance = 0.5f;
        s.color[0] = s.color[1] = s.color[2] = 255;
        return s;
    }()};
    std::vector<star> after = before;
    after[0].longitude = 100, after[0].latitude = -8;
    struct Case {
        const char* name;
        bool zoned;  // rewritten in place and indexed; else renamed over, with no index
    };
    const Case cases[] = {{"renamed over", false}, {"rewritten in place with its index", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = dir.path(c.zoned ? "zoned_seq.nsd" : "seq.nsd");
        const std::string next = dir.path("next.nsd");
        test_zones::write_zoned_database(db, before, 1, 2);
        if (!c.zoned) {
            ASSERT_EQ(std::remove((db + STAR_ZONE_SUFFIX).c_str()), 0);
        }
        auto render = [&](Node* n, int frame) {
            n->set_frame(frame);
            n->validate();
            n->open();
            Frame f = read_frame(n, 64, 32);
            n->close();
            return f;
        };
        auto n = make("64x32");
        ASSERT_TRUE(n->set_knob("starfile", db.c_str()));
        const Frame first = render(n.get(), 1);
        ASSERT_FALSE(first.all_zero());

        if (c.zoned) {
            // File times move in ticks of the kernel's clock: let one pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            test_zones::write_zoned_database(db, after, 1, 2);
        } else {
            test_zones::write_zoned_database(next, after, 1, 2);
            ASSERT_EQ(std::remove((next + STAR_ZONE_SUFFIX).c_str()), 0);
            ASSERT_EQ(std::rename(next.c_str(), db.c_str()), 0);
        }
        const Frame second = render(n.get(), 2);

        auto fresh = make("64x32");
        ASSERT_TRUE(fresh->set_knob("starfile", db.c_str()));
        const Frame expected = render(fresh.get(), 2);
        ASSERT_FALSE(expected.all_zero());
        expect_same(second, expected);
        EXPECT_NE(std::memcmp(first.rgba.data(), second.rgba.data(), first.rgba.size() * 4), 0);
        EXPECT_EQ(n->errors(), std::vector<std::string>());
        EXPECT_EQ(n->take_warnings(), std::vector<std::string>());
    }
}

// A database written in place during a sequence: its index no longer belongs
// to it, so the next frame reads every record, with the stale index's warning
// once, and draws the edited star.
TEST_F(ZozovodAVTest, ADatabaseEditedInPlaceIsNotDrawnThroughItsStaleIndex) {
    std::vector<star> sky;
    for (int i = 0; i < 400; ++i) {
        star s = {};
        // A band of faint stars all around the sky; none near longitude 90.
        s.longitude = 120 + (i * 0.6);
        s.latitude = -20 + (i % 40);
        s.luminance = 0.05f;
        s.color[0] = s.color[1] = s.color[2] = 255;
        sky.push_back(s);
    }
    const std::string db = dir.path("edited.nsd");
    const std::vector<star> sorted = test_zones::write_zoned_database(db, sky, 1, 3);
    auto render = [&](Node* n, int frame) {
        n->set_frame(frame);
        n->validate();
        n->open();
        Frame f = read_frame(n, 160, 90);
        n->close();
        return f;
    };
    auto n = make("160x90");
    ASSERT_TRUE(n->set_knob("starfile", db.c_str()));
    const Frame before = render(n.get(), 1);
    EXPECT_TRUE(n->take_warnings().empty());

    // One record, behind the camera, moved to the middle of the picture.
    size_t behind = 0;
    while (std::fabs(sorted[behind].longitude - 270) > 40) ++behind;
    star moved = sorted[behind];
    moved.longitude = 90, moved.latitude = 0, moved.luminance = 1.0f;
    u8 record[STAR_RECORD_SIZE];
    encode_star_record(moved, false, record);
    // File times move in ticks of the kernel's clock: let one pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FILE* f = std::fopen(db.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, long((behind + 1) * STAR_RECORD_SIZE), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(record, 1, sizeof record, f), sizeof record);
    std::fclose(f);

    for (int frame = 2; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const Frame edited = render(n.get(), frame);
        auto fresh = make("160x90");
        ASSERT_TRUE(fresh->set_knob("starfile", db.c_str()));
        expect_same(edited, render(fresh.get(), frame));
        EXPECT_NE(std::memcmp(before.rgba.data(), edited.rgba.data(), before.rgba.size() * 4), 0);
    }
    const std::vector<std::string> warnings = n->take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("zone index '" + db + ".zones'"), std::string::npos) << warnings[0];
    EXPECT_TRUE(n->errors().empty());
}

}  // namespace
