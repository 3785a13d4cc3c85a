/*
 * Tests Image against exact sizes, zeroed contents, the copied metadata, every construction
 * failure, copy_from's refusals, the allocation trace text, early release, allocator failure, dump
 * output and the Error messages. Trace switches tracing on and captures the standard error stream;
 * its text() ends the capture and switches tracing off again.
 */
#include "radavidiviro/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "radavidiviro/metadata.h"
#include "radavidiviro/test_failures.h"

using namespace Vren;

namespace {

// Switches the allocation trace on for one scope and collects what it writes.
struct Trace {
    Trace() {
        TRACE_ALLOCATIONS = 1;
        testing::internal::CaptureStderr();
    }
    std::string text() {
        TRACE_ALLOCATIONS = 0;
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST(Image, SizesAndBlank) {
    Image img(ImageSpec(640, 480, ImageSpec::BGRA_FLOAT));
    // 640 pixels of 16 bytes make rows of 10240 bytes, and 480 rows make 4915200.
    EXPECT_EQ(img.allocated_size, 4915200u);
    EXPECT_EQ(img.pixels, img.block);
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.stride, 10240u);
    img.make_blank();
    for (uword i = 0; i < img.allocated_size; i++) ASSERT_EQ(img.block[i], 0) << i;
    // The last float of the block: row 479, pixel 639, channel 3.
    const float* last_row = reinterpret_cast<const float*>(img.pixels + 479 * img.stride);
    EXPECT_EQ(last_row[4 * 639 + 3], 0.0f);

    // Fixed and padded rows count whole: 480 DV_NTSC rows of 250 bytes make 120000, three 128-byte
    // YCBCR_422_10 rows make 384; an explicit stride of 100 is kept, and a zero-sized image still
    // constructs.
    EXPECT_EQ(Image(ImageSpec(720, 480, ImageSpec::DV_NTSC)).allocated_size, 120000u);
    EXPECT_EQ(Image(ImageSpec(1, 3, ImageSpec::YCBCR_422_10)).allocated_size, 384u);
    Image padded(ImageSpec(10, 3, 100, ImageSpec::BGRA_U8));  // more than 40 bytes a row
    EXPECT_EQ(padded.allocated_size, 300u);
    Image empty(ImageSpec(0, 0, ImageSpec::G_U8));
    EXPECT_EQ(empty.allocated_size, 0u);
}

// A blank image is zeros from the start, large (fresh pages) or small, and
// traces its allocation under its own name.
TEST(Image, BornBlank) {
    // Width 3 gives a small block and width 1920 a block of 33177600 bytes.
    for (int width : {3, 1920}) {
        Image img(ImageSpec(width, 1080, ImageSpec::BGRA_FLOAT), Image::BLANK);
        for (uword i = 0; i < img.allocated_size; i++) ASSERT_EQ(img.block[i], 0) << i;
    }
    Trace trace;
    void* block;
    {
        Image img(ImageSpec(4, 3, ImageSpec::BGRA_U8), Image::BLANK);
        block = img.block;
    }
    char want[200];
    // Width 4, height 3, four bytes a pixel: 48 bytes, with the same pointer in both lines.
    std::snprintf(want, sizeof want,
                  "radavidiviro: calloc_pixels(48) = %p\nradavidiviro: free_pixels(%p, 48)\n",
                  block, block);
    EXPECT_EQ(trace.text(), want);
}

TEST(Image, CarriesACopyOfTheMetadata) {
    ImageSpec spec(4, 4, ImageSpec::BGRA_FLOAT);
    spec.set_meta("string", "camera", "main");
    Image img(spec);
    ASSERT_NE(img.meta, nullptr);
    EXPECT_NE(img.meta, spec.meta);
    String s;
    EXPECT_EQ(img.get_meta("string", "camera", s), 0);
    EXPECT_EQ(s, String("main"));
    // Only the ImageSpec part is compared, and its equality covers the metadata values.
    EXPECT_TRUE(static_cast<const ImageSpec&>(img) == spec);
}

TEST(Image, ConstructionFailures) {
    struct Case {
        ImageSpec spec;
        const char* failure;
    };
    const char* too_small =
        "ImageSpec stride is too small for width - did you forget set_natural_stride?";
    // INVALID_FORMAT is caught by the assertion before alloc and format 2 by bytes_per_pixel; 2^20
    // rows of 2^24 bytes are 2^44 = 17592186044416 bytes.
    const Case cases[] = {
        {ImageSpec(640, 480, 100, ImageSpec::BGRA_FLOAT), too_small},
        {ImageSpec(640, 480, 2559, ImageSpec::BGRA_U8), too_small},
        {ImageSpec(640, 480, 10240, ImageSpec::INVALID_FORMAT),
         "assert: spec.format != ImageSpec::INVALID_FORMAT"},
        {ImageSpec(640, 480, 10240, PixelFormat(2)), "unknown format"},
        // Sizes that would wrap around in 32 bits must not yield a smaller block.
        {ImageSpec(-1, 480, 10240, ImageSpec::BGRA_FLOAT), "negative image size -1 x 480"},
        {ImageSpec(640, -2, 10240, ImageSpec::BGRA_FLOAT), "negative image size 640 x -2"},
        {ImageSpec(1 << 28, 1, 0, ImageSpec::BGRA_FLOAT), too_small},  // 16 x 2^28 wraps to 0
        {ImageSpec(1 << 20, 1 << 20, 1u << 24, ImageSpec::BGRA_U8),
         "image of 1048576 rows of 16777216 bytes is too large: 17592186044416 bytes"},
        {ImageSpec(16, 65537, 65536, ImageSpec::G_U8),
         "image of 65537 rows of 65536 bytes is too large: 4295032832 bytes"},
    };
    for (const Case& c : cases) {
        Trace trace;
        ImageSpec with_meta(c.spec);  // released again: the leak check sees it
        with_meta.set_meta("string", "camera", "main");
        EXPECT_EQ(failure_of([&] { Image img(with_meta); }), c.failure);
        EXPECT_EQ(trace.text(), "");  // refused before anything was allocated
    }
}

TEST(Image, CopyFrom) {
    ImageSpec spec(3, 2, ImageSpec::G_FLOAT);
    Image a(spec), b(spec);
    // A distinct value in each of the 24 bytes (two rows of three floats) shows the copy is byte
    // for byte.
    for (uword i = 0; i < a.allocated_size; i++) a.block[i] = char(i * 7 + 1);
    b.make_blank();
    b.copy_from(a);
    for (uword i = 0; i < b.allocated_size; i++) ASSERT_EQ(b.block[i], char(i * 7 + 1)) << i;

    // Each differs from a in one field only: stride 16 against 12, format, height, or width at the
    // same 12-byte stride.
    ImageSpec wider_stride(3, 2, 16, ImageSpec::G_FLOAT), other_format(3, 2, 12, ImageSpec::CINEON),
        other_height(3, 3, ImageSpec::G_FLOAT), other_width(2, 2, 12, ImageSpec::G_FLOAT);
    for (const ImageSpec* s : {&wider_stride, &other_format, &other_height, &other_width}) {
        Image c(*s);
        c.make_blank();
        EXPECT_EQ(failure_of([&] { c.copy_from(a); }), "formats don't match\n");
        // A refused copy leaves the target untouched.
        for (uword i = 0; i < c.allocated_size; i++) ASSERT_EQ(c.block[i], 0);
    }

    b.free();
    // Once either side is freed the copy is refused, in both directions.
    EXPECT_EQ(failure_of([&] { b.copy_from(a); }), "image pixels were already freed");
    EXPECT_EQ(failure_of([&] { a.copy_from(b); }), "image pixels were already freed");
}

TEST(Image, AllocationTrace) {
    {
        Trace off;
        // With the flag off inside a capture, nothing at all is written.
        TRACE_ALLOCATIONS = 0;
        { Image quiet(ImageSpec(2, 2, ImageSpec::G_U8)); }
        EXPECT_EQ(off.text(), "");
    }

    Trace trace;
    void* block;
    {
        Image img(ImageSpec(4, 3, ImageSpec::BGRA_U8));
        block = img.block;
    }
    std::string out = trace.text();
    char want[200];
    std::snprintf(want, sizeof want,
                  "radavidiviro: malloc_pixels(48) = %p\nradavidiviro: free_pixels(%p, 48)\n",
                  block, block);
    EXPECT_EQ(out, want);
}

TEST(Image, FreeReleasesOnce) {
    Trace trace;
    void* block;
    {
        Image img(ImageSpec(2, 2, ImageSpec::G_U16));
        block = img.block;
        img.free();
        EXPECT_EQ(img.block, nullptr);
        EXPECT_EQ(img.allocated_size, 0u);
        EXPECT_EQ(img.width, 2);  // the description stays
        img.make_blank();         // nothing left to clear
        // A second free finds no block and traces nothing, so the trace holds one release.
        img.free();
    }
    char want[200];
    std::snprintf(want, sizeof want,
                  "radavidiviro: malloc_pixels(8) = %p\nradavidiviro: free_pixels(%p, 8)\n", block,
                  block);
    EXPECT_EQ(trace.text(), want);
}

TEST(Image, OutOfMemory) {
    // Asked directly: no image can be this large, and the allocator says so.
    Trace trace;
    // 2^63 - 1 bytes are asked for directly, without the size checks of Image.
    EXPECT_EQ(failure_of([] { malloc_pixels(~uword(0) >> 1); }), "out of memory");
    std::string out = trace.text();  // the sanitizer build adds its own warning in between
    EXPECT_EQ(out.rfind("radavidiviro: malloc_pixels(9223372036854775807)", 0), 0u) << out;
    // The null result is traced as "(nil)", glibc's form for a null %p, before the throw.
    EXPECT_EQ(out.substr(out.size() - 9), " = (nil)\n") << out;
}

TEST(Image, Dump) {
    Image img(ImageSpec(640, 480, ImageSpec::BGRA_FLOAT));
    img.set_meta("float", "gain", 2.0f);
    testing::internal::CaptureStdout();
    img.dump();
    std::string out = testing::internal::GetCapturedStdout();
    char want[200];
    std::snprintf(
        want, sizeof want,
        "Image (allocated_size 4915200 at %p) BGRA_FLOAT     \t640 x 480 \"float gain\" [2.000000]",
        static_cast<void*>(img.pixels));
    EXPECT_EQ(out, want);
}

TEST(Error, MessagesAndPrint) {
    const char* messages[] = {"OK",
                              "unknown error",
                              "error opening file",
                              "error stat()ing file",
                              "error allocating memory",
                              "error reading from file",
                              "file is too short",
                              "unknown file format",
                              "invalid file",
                              "operation cannot be performed on this image format",
                              "error writing to file",
                              "unimplemented image format translation"};
    for (int code = 0; code < 12; code++) {
        // Every code in the table gives the same message through strerror and text.
        EXPECT_STREQ(Error(code).strerror(), messages[code]);
        EXPECT_EQ(Error(code).text(), String(messages[code]));
    }
    EXPECT_EQ(int(Error::UNIMPLEMENTED_TRANSLATION), 11);

    testing::internal::CaptureStderr();
    Error(Error::ALLOC_ERROR).print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "radavidiviro error: error allocating memory\n");

    // Codes outside the table get a message of their own, never a stray read.
    for (int code : {-1, 12, 1000}) {
        EXPECT_STREQ(Error(code).strerror(), "unrecognised error code");
        testing::internal::CaptureStderr();
        Error(code).print();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "radavidiviro error: unrecognised error code " + std::to_string(code) + "\n");
    }

    // Error is caught through its Xception base, and text() is reached through it.
    try {
        throw Error(Error::WRITE_ERROR);
    } catch (const Xception& e) {
        EXPECT_EQ(e.text(), String("error writing to file"));
    }
}
