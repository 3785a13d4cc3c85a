// Image files: EXR and PNG contents, and atomic writing under failure and signals.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfCompressionAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfMatrixAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "osapi/osapi-testing.h"
#include "tools/common/user_error.h"
#include "tools/render/exr_writer.h"
#include "tools/render/png_writer.h"

namespace {

using osapi_testing::TempDir;

// Each channel value is distinct: y*1000 + x*10 + c, scaled by 0.001. For example, green at (2,1)
// is 1.021, so a swapped row, column or channel shows up in the comparison.
RgbaFrame gradient(int w, int h) {
    RgbaFrame f;
    f.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) f.row(y)[x * 4 + c] = float(y * 1000 + x * 10 + c) * 0.001f;
    return f;
}

}  // namespace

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
    // The 16 floats are read row by row, so the 5 at index 14 is expected back at
    // worldToCamera[3][2].
    float w2c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    const std::string path = dir.path("f.exr");
    write_exr(path, frame, attrs, w2c);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.exr"});

    Imf::InputFile in(path.c_str());
    const Imf::Header& h = in.header();
    // Called with no EXR options, the writer is expected to use ZIP and 32-bit float channels.
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(h.pixelAspectRatio(), 2.0f);
    Imath::Box2i dw = h.dataWindow();
    ASSERT_EQ(dw.max.x - dw.min.x + 1, 7);
    ASSERT_EQ(dw.max.y - dw.min.y + 1, 5);
    for (const char* c : {"R", "G", "B", "A"}) {
        ASSERT_NE(h.channels().findChannel(c), nullptr);
        EXPECT_EQ(h.channels().findChannel(c)->type, Imf::FLOAT);
    }
    EXPECT_EQ(h.typedAttribute<Imf::FloatAttribute>("nocteva/brightness").value(), 6.5f);
    EXPECT_EQ(h.typedAttribute<Imf::StringAttribute>("nocteva/projection").value(),
              "Azimuthal Equidistant");
    // attrs[2].m holds 0..15 in order, so element [1][2] is 1*4 + 2 = 6 when read row by row.
    EXPECT_EQ(h.typedAttribute<Imf::M44fAttribute>("nocteva/transform").value()[1][2], 6.0f);
    ASSERT_TRUE(Imf::hasWorldToCamera(h));
    EXPECT_EQ(Imf::worldToCamera(h)[3][2], 5.0f);

    RgbaFrame back;
    back.resize(7, 5);
    Imf::FrameBuffer fb;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)(back.rgba.data() + c), 16, 16 * 7));
    in.setFrameBuffer(fb);
    in.readPixels(dw.min.y, dw.max.y);
    EXPECT_EQ(back.rgba, frame.rgba);  // row 0 of the file is the top row
}

TEST(ExrWriter, FailuresLeaveNothingBehind) {
    TempDir dir;
    RgbaFrame frame = gradient(4, 4);
    // The directory does not exist, so the temporary file cannot be created and nothing is
    // written.
    EXPECT_THROW(write_exr(dir.path("missing/f.exr"), frame, {}, nullptr), Xception);
    // The final name is a directory: the rename fails after the whole file was written.
    mkdir(dir.path("taken.exr").c_str(), 0777);
    try {
        write_exr(dir.path("taken.exr"), frame, {}, nullptr);
        ADD_FAILURE();
    } catch (const Xception& e) {
        EXPECT_NE(std::string(e.text().c_str()).find("taken.exr"), std::string::npos)
            << e.text().c_str();
    }
    // Only the blocking directory remains: no temporary .inprogress file survives either failure.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.exr"});
}

// Attributes OpenEXR refuses. Some of its errors are reported with its context
// locked; those once hung the writer instead of failing.
TEST(ExrWriter, RefusedAttributesAreErrors) {
    TempDir dir;
    RgbaFrame frame = gradient(4, 4);
    struct Case {
        const char* name;
        const char* why;
    } cases[] = {
        {"", "Invalid name"},
        {"dataWindow", "type 'box2i'"},  // a required attribute, given the wrong type
    };
    // Each case gives one STRING attribute with a name OpenEXR refuses. The UserError must name
    // the attribute and carry OpenEXR's reason, and ADD_FAILURE marks a write that wrongly
    // succeeded.
    for (const Case& c : cases) {
        std::vector<FrameAttribute> bad(1);
        bad[0].type = FrameAttribute::STRING;
        bad[0].name = c.name;
        try {
            write_exr(dir.path("bad.exr"), frame, bad, nullptr);
            ADD_FAILURE() << c.name;
        } catch (const UserError& e) {
            const std::string text = e.text().c_str();
            EXPECT_NE(text.find("attribute '" + std::string(c.name) + "'"), std::string::npos)
                << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
        // A refusal leaves neither bad.exr nor its temporary file behind.
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(PngWriter, WritesSrgbBytesWithExposure) {
    // Negative and NaN values go to 0, and anything at or above 1 goes to 255.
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
    // 0.09 doubled by one stop is 0.18, whose byte is the 118 checked above; green stays 0.
    EXPECT_EQ(px[0], 118);
    EXPECT_EQ(px[1], 0);
    // Byte index is (row*width + column)*3 + channel: (1*3 + 2)*3 + 2 = 17 is the bottom-right
    // blue, and index 15 is its red, which stays 0.
    EXPECT_EQ(px[(1 * 3 + 2) * 3 + 2], 255);
    EXPECT_EQ(px[(1 * 3 + 2) * 3 + 0], 0);
    // A missing directory throws, and the directory still holds only p.png.
    EXPECT_THROW(write_png_preview(dir.path("no/p.png"), frame, 0), Xception);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.png"});
}
