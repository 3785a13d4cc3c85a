// Image files: EXR and PNG contents, and atomic writing under failure and signals.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfCompressionAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfMatrixAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/user_error.h"
#include "lib/plate/color_space.h"
#include "lib/plate/exr_reader.h"
#include "lib/plate/exr_writer.h"
#include "lib/plate/frame_writer.h"
#include "lib/plate/png_writer.h"
#include "osapi/osapi-testing.h"

using osapi_testing::TempDir;

namespace {

RgbaFrame gradient(int w, int h) {
    RgbaFrame f;
    f.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) f.row(y)[x * 4 + c] = float(y * 1000 + x * 10 + c) * 0.001f;
    return f;
}

// Star light as the render makes it: black, with Gaussian spots of many
// brightnesses and colours, a few far beyond half's precision.
RgbaFrame starry(int w, int h) {
    RgbaFrame f;
    f.resize(w, h);
    for (int s = 0; s < 40; ++s) {
        const float cx = float((s * 37) % w), cy = float((s * 23) % h);
        const float peak = std::pow(10.0f, float(s % 9) - 4.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d2 =
                    (float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy);
                if (d2 > 36) continue;
                float* p = f.row(y) + 4 * x;
                const float v = peak * std::exp(-d2 / 3.0f);
                p[0] += v;
                p[1] += v * 0.8f;
                p[2] += v * (0.5f + 0.1f * float(s % 7));
            }
    }
    return f;
}

// Samples no compression can shrink.
RgbaFrame noise(int w, int h) {
    RgbaFrame f;
    f.resize(w, h);
    unsigned seed = 1;
    for (float& v : f.rgba) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) * 1e-3f;
    }
    return f;
}

// Reads R, G, B and, when the file has it, A as floats; A is -1 where missing.
RgbaFrame read_back(const std::string& path, Imf::Header* header = nullptr) {
    return read_exr_frame(path, header, -1.0f);
}

// The frame as written in float: colour space and alpha applied.
RgbaFrame transformed(const RgbaFrame& f, const ExrOptions& o) {
    RgbaFrame out = f;
    OutputTransform t(OutputColor::open(o.ocio_config, o.colorspace), o.alpha);
    for (size_t i = 0; i < out.rgba.size(); i += 4) t.apply(&out.rgba[i], &out.rgba[i]);
    return out;
}

float as_half(float v) {
    return float(Imath::half(v));
}

}  // namespace

// Every compression and pixel type through OpenEXR's reader: the lossless
// ones bit for bit (after rounding to half for half files), the lossy ones
// within the error they are known for, relative to the sample (or to 0.001 for
// the faintest light). B44 and DWA round a star's steep peak by up to a third;
// PXR24 keeps 15 bits of a float's mantissa.
TEST(ExrWriter, EveryCompressionAndPixelTypeReadsBack) {
    TempDir dir;
    const RgbaFrame frame = starry(67, 41);  // odd sizes: partial chunks and blocks
    struct Case {
        ExrCompression compression;
        Imf::Compression stored;
        double half_error, float_error;  // 0: exact
    } cases[] = {
        {ExrCompression::NONE, Imf::NO_COMPRESSION, 0, 0},
        {ExrCompression::RLE, Imf::RLE_COMPRESSION, 0, 0},
        {ExrCompression::ZIPS, Imf::ZIPS_COMPRESSION, 0, 0},
        {ExrCompression::ZIP, Imf::ZIP_COMPRESSION, 0, 0},
        {ExrCompression::PIZ, Imf::PIZ_COMPRESSION, 0, 0},
        {ExrCompression::PXR24, Imf::PXR24_COMPRESSION, 0, 2e-5},
        {ExrCompression::B44, Imf::B44_COMPRESSION, 0.35, 0},  // float is stored as it is
        {ExrCompression::DWAA, Imf::DWAA_COMPRESSION, 0.35, 0.35},
        {ExrCompression::DWAB, Imf::DWAB_COMPRESSION, 0.35, 0.35},
    };
    for (const Case& c : cases)
        for (ExrPixelType type : {ExrPixelType::HALF, ExrPixelType::FLOAT}) {
            const bool half = type == ExrPixelType::HALF;
            ExrOptions o;
            o.compression = c.compression;
            o.pixel_type = type;
            const std::string what =
                std::string(compression_name(c.compression)) + (half ? " half" : " float");
            const std::string path = dir.path("f.exr");
            EXPECT_EQ(write_exr(path, frame, {}, nullptr, o), 0u) << what;
            Imf::Header h;
            RgbaFrame back = read_back(path, &h);
            EXPECT_EQ(h.compression(), c.stored) << what;
            EXPECT_EQ(h.channels().findChannel("G")->type, half ? Imf::HALF : Imf::FLOAT) << what;
            const RgbaFrame want = transformed(frame, o);
            const double tolerance = half ? c.half_error : c.float_error;
            size_t bad = 0;
            for (size_t i = 0; i < want.rgba.size(); ++i) {
                const float w = half ? as_half(want.rgba[i]) : want.rgba[i];
                if (tolerance == 0)
                    bad += back.rgba[i] != w;
                else
                    bad += std::fabs(back.rgba[i] - w) > tolerance * std::max(std::fabs(w), 1e-3f);
            }
            EXPECT_EQ(bad, 0u) << what;
            // Lossy or not, the frame's light is kept.
            double light = 0, light_back = 0;
            for (size_t i = 0; i < want.rgba.size(); ++i)
                if (i % 4 != 3) light += want.rgba[i], light_back += back.rgba[i];
            EXPECT_NEAR(light_back / light, 1.0, 1e-3) << what;
        }
}

// Chunks are packed and compressed on several threads: the file's bytes are
// those of one thread for every compression, also with partial chunks, more
// threads than chunks, and samples clamped to half's range; and those of a
// frame whose black rows are known as such.
TEST(ExrWriter, TheFileIsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    RgbaFrame frame = starry(301, 77);
    frame.row(40)[0] = 1e6f;  // beyond half
    for (int y = 50; y < frame.height; ++y) std::fill(frame.row(y), frame.row(y) + 4 * 301, 0.0f);
    std::vector<char> black_rows(size_t(frame.height));
    int black = 0;
    for (int y = 0; y < frame.height; ++y) {
        const float* row = frame.row(y);
        black_rows[size_t(y)] = std::all_of(row, row + 4 * frame.width,
                                            [](float v) { return v == 0 && !std::signbit(v); });
        black += black_rows[size_t(y)];
    }
    RgbaFrame flagged = frame;
    flagged.black_rows = black_rows;
    ASSERT_GT(black, 0);
    ASSERT_LT(black, frame.height);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int c = 0; c <= int(ExrCompression::DWAB); ++c)
        for (ExrPixelType type : {ExrPixelType::HALF, ExrPixelType::FLOAT}) {
            ExrOptions o;
            o.compression = ExrCompression(c);
            o.pixel_type = type;
            const std::string what = std::string(compression_name(o.compression)) +
                                     (type == ExrPixelType::HALF ? " half" : " float");
            const size_t clamped = write_exr(dir.path("one.exr"), frame, {}, nullptr, o, 1);
            const std::string one = bytes(dir.path("one.exr"));
            for (int threads : {2, 8, 200}) {
                EXPECT_EQ(write_exr(dir.path("many.exr"), frame, {}, nullptr, o, threads), clamped)
                    << what;
                EXPECT_TRUE(bytes(dir.path("many.exr")) == one) << what << " on " << threads;
            }
            write_exr(dir.path("flagged.exr"), flagged, {}, nullptr, o, 2);
            EXPECT_TRUE(bytes(dir.path("flagged.exr")) == one) << what << " with black rows known";
        }
}

// Chunks that deflate would not shrink are stored as they are.
TEST(ExrWriter, IncompressibleChunksReadBack) {
    TempDir dir;
    const RgbaFrame frame = noise(33, 18);
    for (ExrCompression c : {ExrCompression::ZIP, ExrCompression::ZIPS}) {
        ExrOptions o;
        o.compression = c;
        o.pixel_type = ExrPixelType::FLOAT;
        const std::string path = dir.path("noise.exr");
        write_exr(path, frame, {}, nullptr, o);
        EXPECT_EQ(read_back(path).rgba, transformed(frame, o).rgba) << compression_name(c);
    }
}

TEST(ExrWriter, ChannelsAndAlphaModes) {
    TempDir dir;
    RgbaFrame frame;
    frame.resize(5, 1);
    const float px[5][3] = {
        {0, 0, 0}, {0.25f, 0.5f, 0.125f}, {3, 0, 0}, {-1, -2, -0.5f}, {0, 0, 1}};
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) frame.row(0)[4 * x + c] = px[x][c];
    const float coverage[5] = {0, 0.5f, 1, 0, 1};
    const std::string path = dir.path("a.exr");
    ExrOptions o;
    o.pixel_type = ExrPixelType::FLOAT;
    write_exr(path, frame, {}, nullptr, o);  // coverage is the default
    RgbaFrame back = read_back(path);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(back.row(0)[4 * x + 3], coverage[x]) << x;
        EXPECT_EQ(back.row(0)[4 * x + 1], px[x][1]) << x;
    }
    o.alpha = AlphaMode::ZERO;
    write_exr(path, frame, {}, nullptr, o);
    back = read_back(path);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back.row(0)[4 * x + 3], 0.0f) << x;
    o.channels = ExrChannels::RGB;
    Imf::Header h;
    back = read_back(path, &h);
    write_exr(path, frame, {}, nullptr, o);
    back = read_back(path, &h);
    EXPECT_EQ(h.channels().findChannel("A"), nullptr);
    EXPECT_EQ(back.row(0)[4 * 2 + 0], 3.0f);
    EXPECT_EQ(back.row(0)[4 * 2 + 3], -1.0f);  // the reader's fill: no alpha in the file
}

// Half holds at most 65504: beyond it samples are clamped and counted, never
// written as infinities; float keeps them.
TEST(ExrWriter, HalfClampsWhatItCannotHold) {
    TempDir dir;
    RgbaFrame frame;
    frame.resize(2, 2);
    frame.row(0)[0] = 1e6f;
    frame.row(0)[1] = 65504.0f;
    frame.row(1)[2] = -7e5f;
    frame.row(1)[4] = INFINITY;
    const std::string path = dir.path("h.exr");
    for (ExrCompression c : {ExrCompression::ZIP, ExrCompression::PIZ}) {
        ExrOptions o;
        o.compression = c;
        o.alpha = AlphaMode::ZERO;
        EXPECT_EQ(write_exr(path, frame, {}, nullptr, o), 3u);
        RgbaFrame back = read_back(path);
        EXPECT_EQ(back.row(0)[0], 65504.0f);
        EXPECT_EQ(back.row(0)[1], 65504.0f);
        EXPECT_EQ(back.row(1)[2], -65504.0f);
        EXPECT_EQ(back.row(1)[4], 65504.0f);
        o.pixel_type = ExrPixelType::FLOAT;
        EXPECT_EQ(write_exr(path, frame, {}, nullptr, o), 0u);
        EXPECT_EQ(read_back(path).row(0)[0], 1e6f);
    }
}

// The ACEScg conversion against the published matrix (Rec. 709 to ACES AP1
// with a Bradford adaptation), the chromaticities in the file, and the
// converted pixels.
TEST(ColorSpace, AcescgMatrixAndChromaticities) {
    const double published[9] = {0.6130974024, 0.3395231462, 0.0473794514,
                                 0.0701937225, 0.9163538791, 0.0134523985,
                                 0.0206155929, 0.1095697729, 0.8698146342};
    // Each column of the conversion is the image of a pure primary.
    const OutputColor aces = OutputColor::open("", "acescg");
    for (int j = 0; j < 3; ++j) {
        float rgb[3] = {j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f};
        aces.apply(rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], published[3 * i + j], 1e-6 * std::fabs(published[3 * i + j]))
                << i << "," << j;
    }
    const OutputColor plate = OutputColor::open("", "lin_rec709");
    float same[3] = {0.1f, 2.5f, 1e-20f};
    plate.apply(same);
    EXPECT_EQ(same[0], 0.1f);
    EXPECT_EQ(same[1], 2.5f);
    EXPECT_EQ(same[2], 1e-20f);

    TempDir dir;
    RgbaFrame frame;
    frame.resize(2, 1);
    float* p = frame.row(0);
    p[0] = 1, p[1] = 1, p[2] = 1;  // white stays white
    p[4] = 0.5f, p[5] = 0.25f, p[6] = 0.125f;
    for (ExrCompression c : {ExrCompression::ZIP, ExrCompression::DWAA}) {
        ExrOptions o;
        o.compression = c;
        o.pixel_type = ExrPixelType::FLOAT;
        o.colorspace = "acescg";
        const std::string path = dir.path("aces.exr");
        write_exr(path, frame, {}, nullptr, o);
        Imf::Header h;
        RgbaFrame back = read_back(path, &h);
        ASSERT_TRUE(Imf::hasChromaticities(h));
        const Imf::Chromaticities& ch = Imf::chromaticities(h);
        EXPECT_EQ(ch.red, Imath::V2f(0.713f, 0.293f));
        EXPECT_EQ(ch.green, Imath::V2f(0.165f, 0.830f));
        EXPECT_EQ(ch.blue, Imath::V2f(0.128f, 0.044f));
        EXPECT_EQ(ch.white, Imath::V2f(0.32168f, 0.33767f));
        const float tol = c == ExrCompression::ZIP ? 1e-6f : 1e-2f;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back.row(0)[i], 1.0f, tol) << i;
            const double want =
                published[3 * i] * 0.5 + published[3 * i + 1] * 0.25 + published[3 * i + 2] * 0.125;
            EXPECT_NEAR(back.row(0)[4 + i], want, tol) << i;
        }
    }
}

// A studio config without an aces_interchange role, whose "broken" space
// gives NaN for every pixel.
const char* const LEGACY_CONFIG = R"(ocio_profile_version: 2.1
roles:
  default: linear
  scene_linear: linear
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  sRGB:
    - !<View> {name: Raw, colorspace: linear}
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace>
    name: twice
    from_scene_reference: !<MatrixTransform> {matrix: [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]}
  - !<ColorSpace>
    name: broken
    from_scene_reference: !<MatrixTransform> {matrix: [.nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}
)";

// A conversion that gives NaN stops the write, through either writer, and
// leaves no file; a config without the exchange role is entered at its
// scene_linear space, which the header names.
TEST(ColorSpace, NanIsRefusedAndTheAssumedLinearSpaceIsNamed) {
    TempDir dir;
    const std::string config = dir.path("legacy.ocio");
    std::ofstream(config) << LEGACY_CONFIG;
    RgbaFrame frame;
    frame.resize(3, 2);
    frame.row(0)[0] = 0.5f;
    for (ExrCompression c : {ExrCompression::ZIP, ExrCompression::PIZ}) {
        SCOPED_TRACE(compression_name(c));
        ExrOptions o;
        o.compression = c;
        o.pixel_type = ExrPixelType::FLOAT;
        o.ocio_config = config;
        o.colorspace = "broken";
        const std::string path = dir.path("nan.exr");
        try {
            write_exr(path, frame, {}, nullptr, o);
            ADD_FAILURE() << "written";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.text().c_str()),
                      "cannot convert to colour space 'broken' of OpenColorIO config '" + config +
                          "': its transform gives NaN for 6 pixels of the frame");
        }
        EXPECT_FALSE(osapi_testing::exists(path));

        o.colorspace = "twice";
        write_exr(path, frame, {}, nullptr, o);
        Imf::Header h;
        RgbaFrame back = read_back(path, &h);
        EXPECT_EQ(back.row(0)[0], 1.0f);
        const auto* linear = h.findTypedAttribute<Imf::StringAttribute>("nocteva/ocio_linear");
        ASSERT_NE(linear, nullptr);
        EXPECT_EQ(linear->value(), "linear");
        std::remove(path.c_str());
    }
    EXPECT_EQ(OutputColor::open(ExrOptions{}).assumption_warning(), "");
    ExrOptions o;
    o.ocio_config = config;
    o.colorspace = "twice";
    EXPECT_EQ(OutputColor::open(o).assumption_warning(),
              "OpenColorIO config '" + config +
                  "' has no aces_interchange role: its scene_linear space 'linear' is taken as "
                  "the plate's linear Rec. 709 (--ocio-linear names another)");
}

TEST(ExrOptions, NamesParseAndBadOnesNameTheirFlag) {
    EXPECT_EQ(parse_compression("dwab", "--compression"), ExrCompression::DWAB);
    EXPECT_EQ(parse_pixel_type("float", "--pixel-type"), ExrPixelType::FLOAT);
    EXPECT_EQ(parse_channels("rgb", "--channels"), ExrChannels::RGB);
    EXPECT_EQ(parse_alpha_mode("zero", "--alpha"), AlphaMode::ZERO);
    EXPECT_EQ(OutputColor::open("", "acescg", "--colorspace").name(), "acescg");
    try {
        OutputColor::open("", "ACES", "colorspace");
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.text().c_str(), "bad colorspace 'ACES': expected one of lin_rec709, acescg");
    }
    EXPECT_THROW(parse_compression("", "--compression"), UserError);
}

// Through our own ZIP chunks and through OpenEXR's compressors alike: both
// write one header.
TEST(ExrWriter, RoundTripsPixelsAndTypedAttributes) {
    TempDir dir;
    RgbaFrame frame = gradient(7, 5);
    frame.pixel_aspect = 2.0;
    std::vector<FrameAttribute> attrs(3);
    attrs[0].type = FrameAttribute::FLOAT;
    attrs[0].name = "nocteva/brightness";
    attrs[0].f = 6.5f;
    attrs[1].type = FrameAttribute::STRING;
    attrs[1].name = "nocteva/projection";
    attrs[1].s = "Azimuthal Equidistant";
    attrs[2].type = FrameAttribute::M44F;
    attrs[2].name = "nocteva/transform";
    for (int i = 0; i < 16; ++i) attrs[2].m[i] = float(i);
    float w2c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    RgbaFrame want = frame;
    for (size_t i = 3; i < want.rgba.size(); i += 4) want.rgba[i] = 0;  // alpha as written
    const struct {
        ExrCompression compression;
        Imf::Compression stored;
    } cases[] = {{ExrCompression::ZIP, Imf::ZIP_COMPRESSION},
                 {ExrCompression::PIZ, Imf::PIZ_COMPRESSION}};
    for (const auto& c : cases) {
        SCOPED_TRACE(compression_name(c.compression));
        const std::string path = dir.path("f.exr");
        ExrOptions lossless;
        lossless.compression = c.compression;
        lossless.pixel_type = ExrPixelType::FLOAT;
        lossless.alpha = AlphaMode::ZERO;
        write_exr(path, frame, attrs, w2c, lossless);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.exr"});

        Imf::InputFile in(path.c_str());
        const Imf::Header& h = in.header();
        EXPECT_EQ(h.compression(), c.stored);
        EXPECT_EQ(h.pixelAspectRatio(), 2.0f);
        Imath::Box2i dw = h.dataWindow();
        ASSERT_EQ(dw.max.x - dw.min.x + 1, 7);
        ASSERT_EQ(dw.max.y - dw.min.y + 1, 5);
        for (const char* ch : {"R", "G", "B", "A"}) {
            ASSERT_NE(h.channels().findChannel(ch), nullptr);
            EXPECT_EQ(h.channels().findChannel(ch)->type, Imf::FLOAT);
        }
        EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("nocteva/brightness").value(), 6.5f);
        EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/projection").value(),
                  "Azimuthal Equidistant");
        EXPECT_EQ(h.typedAttribute<Imf::M44fAttribute>("nocteva/transform").value()[1][2], 6.0f);
        ASSERT_TRUE(Imf::hasWorldToCamera(h));
        EXPECT_EQ(Imf::worldToCamera(h)[3][2], 5.0f);

        RgbaFrame back;
        back.resize(7, 5);
        Imf::FrameBuffer fb;
        const char* names[4] = {"R", "G", "B", "A"};
        for (int i = 0; i < 4; ++i)
            fb.insert(names[i], Imf::Slice(Imf::FLOAT, (char*)(back.rgba.data() + i), 16, 16 * 7));
        in.setFrameBuffer(fb);
        in.readPixels(dw.min.y, dw.max.y);
        EXPECT_EQ(back.rgba, want.rgba);  // row 0 of the file is the top row
    }
}

// Through our own ZIP chunks and through OpenEXR's compressors alike.
TEST(ExrWriter, FailuresLeaveNothingBehind) {
    for (ExrCompression c : {ExrCompression::ZIP, ExrCompression::PIZ}) {
        TempDir dir;
        RgbaFrame frame = gradient(4, 4);
        ExrOptions o;
        o.compression = c;
        EXPECT_THROW(write_exr(dir.path("missing/f.exr"), frame, {}, nullptr, o), Xception);
        // The final name is a directory: the rename fails after the whole file was written.
        mkdir(dir.path("taken.exr").c_str(), 0777);
        try {
            write_exr(dir.path("taken.exr"), frame, {}, nullptr, o);
            ADD_FAILURE();
        } catch (const Xception& e) {
            EXPECT_NE(std::string(e.text().c_str()).find("taken.exr"), std::string::npos)
                << e.text().c_str();
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.exr"});
    }
}

// A disk that fills up while the file is written, as a file-size limit stands
// for it: the error names the file and the system's reason, through our own
// chunks and OpenEXR's compressors alike, and nothing is left behind.
TEST(ExrWriter, WriteFailuresNameTheFileAndTheReason) {
    TempDir dir;
    const RgbaFrame frame = noise(64, 64);
    const std::string path = dir.path("full.exr");
    const std::string reason = std::strerror(EFBIG);
    struct Case {
        ExrCompression compression;
        const char* step;  // what the writer was doing, as it says
    } cases[] = {
        {ExrCompression::ZIP, "scanlines from 0: "},
        {ExrCompression::PIZ, ""},
    };
    osapi_testing::FileSizeLimit limit(4096);
    for (const Case& c : cases) {
        ExrOptions o;
        o.compression = c.compression;
        try {
            write_exr(path, frame, {}, nullptr, o);
            ADD_FAILURE() << compression_name(c.compression);
        } catch (const UserError& e) {
            EXPECT_EQ(e.text().c_str(), "cannot write '" + path + "': " + c.step + reason);
        }
        EXPECT_TRUE(dir.entries().empty()) << compression_name(c.compression);
    }
}

// Attributes OpenEXR refuses. Some of its errors are reported with its context
// locked; those once hung the writer instead of failing.
TEST(ExrWriter, RefusedAttributesAreErrors) {
    TempDir dir;
    RgbaFrame frame = gradient(4, 4);
    struct Case {
        ExrCompression compression;
        const char* name;
        const char* why;
    } cases[] = {
        {ExrCompression::ZIP, "", "Invalid name"},
        // A required attribute, given the wrong type.
        {ExrCompression::ZIP, "dataWindow", "type 'box2i'"},
        {ExrCompression::PIZ, "", "empty string"},
        {ExrCompression::PIZ, "dataWindow", "type \"box2i\""},
    };
    for (const Case& c : cases) {
        std::vector<FrameAttribute> bad(1);
        bad[0].type = FrameAttribute::STRING;
        bad[0].name = c.name;
        ExrOptions o;
        o.compression = c.compression;
        try {
            write_exr(dir.path("bad.exr"), frame, bad, nullptr, o);
            ADD_FAILURE() << c.name;
        } catch (const UserError& e) {
            const std::string text = e.text().c_str();
            EXPECT_NE(text.find("attribute '" + std::string(c.name) + "'"), std::string::npos)
                << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(PngWriter, WritesSrgbBytesWithExposure) {
    EXPECT_EQ(srgb_byte(0.0f), 0);
    EXPECT_EQ(srgb_byte(-1.0f), 0);
    EXPECT_EQ(srgb_byte(0.0f / 0.0f), 0);
    EXPECT_EQ(srgb_byte(1.0f), 255);
    EXPECT_EQ(srgb_byte(7.0f), 255);
    EXPECT_EQ(srgb_byte(0.18f), 118);  // middle grey
    EXPECT_EQ(srgb_byte(0.001f), 3);   // linear toe: 0.01292 * 255

    TempDir dir;
    RgbaFrame frame;
    frame.resize(3, 2);
    frame.row(0)[0] = 0.09f;         // top-left red, doubled by exposure 1
    frame.row(1)[2 * 4 + 2] = 1.0f;  // bottom-right blue
    const std::string path = dir.path("p.png");
    write_png_preview(path, frame, 1.0);

    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(px[0], 118);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[(1 * 3 + 2) * 3 + 2], 255);
    EXPECT_EQ(px[(1 * 3 + 2) * 3 + 0], 0);
    EXPECT_THROW(write_png_preview(dir.path("no/p.png"), frame, 0), Xception);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.png"});
}

// Frames handed to the writer: on one thread each is written as it is handed
// over, on more the next renders meanwhile; either way the frames land, the
// buffers come back for reuse, and a failure is raised, at the latest by
// finish(), with the frames before it kept and nothing partial left.
TEST(FrameWriter, WritesEveryFrameAndRaisesAFailure) {
    for (int threads : {1, 2}) {
        TempDir dir;
        FrameWriter writer(nullptr, threads);
        std::unique_ptr<FrameJob> job;
        int returned = 0;
        bool raised = false;
        const char* names[] = {"a.exr", "b.exr", "missing/c.exr"};
        for (const char* name : names) {
            if (!job) job.reset(new FrameJob);
            job->image = starry(33, 17);
            job->exr_path = dir.path(name);
            try {
                job = writer.submit(std::move(job));
            } catch (const Xception&) {
                raised = true;
                job.reset();
            }
            returned += job != nullptr;
        }
        try {
            writer.finish();
        } catch (const Xception&) {
            raised = true;
        }
        EXPECT_TRUE(raised) << threads;
        EXPECT_GE(returned, 1) << threads;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.exr", "b.exr"})) << threads;
    }
}
