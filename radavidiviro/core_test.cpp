/*
 * Checks ImageSpec against fixed expectations: the name and bytes per pixel of every format,
 * natural strides including the padded and fixed-row formats, the failures for wrong widths and
 * for values that are not formats, the exact print output, metadata forwarding to the store, and
 * the copy and equality rules. Failing calls are wrapped in failure_of and compared with its
 * message, which is empty when the call does not fail. The copy tests rely on the store refusing
 * set_meta once an entry has a file offset, which the MarkWritten visitor sets.
 */
#include "radavidiviro/core.h"

#include <gtest/gtest.h>

#include "radavidiviro/metadata.h"
#include "radavidiviro/test_failures.h"

using namespace Vren;

namespace {

// One expected row per format: its enumerator, its name and its bytes_per_pixel, which is 0 for
// the fixed-row formats and for YCBCR_422_10.
struct FormatRow {
    PixelFormat format;
    const char* name;
    u32 bpp;
};
// Fourteen rows, one for each enumerator except INVALID_FORMAT.
const FormatRow kFormats[] = {
    {ImageSpec::BGRA_U8, "BGRA_U8", 4},
    {ImageSpec::G_U8, "G_U8", 1},
    {ImageSpec::BGRA_FLOAT, "BGRA_FLOAT", 16},
    {ImageSpec::G_FLOAT, "G_FLOAT", 4},
    {ImageSpec::YCBCR_422_8, "YCBCR_422_8", 3},
    {ImageSpec::DV_NTSC, "DV_NTSC", 0},
    {ImageSpec::YCBCR_422_10, "YCBCR_422_10", 0},
    {ImageSpec::YCBCR_444_FLOAT, "YCBCR_444_FLOAT", 12},
    {ImageSpec::CINEON, "CINEON", 4},
    {ImageSpec::G_U16, "G_U16", 2},
    {ImageSpec::DV100_1080i60, "DV100_1080i60", 0},
    {ImageSpec::DV50_NTSC, "DV50_NTSC", 0},
    {ImageSpec::BGRA_U16, "BGRA_U16", 8},
    {ImageSpec::DNXHD_1080i60_10BIT, "DNXHD_1080i60_10BIT", 0},
};

// Sets every visited entry's file offset, as a writer of image files does.
struct MarkWritten : ImageSpec::MetaVisitor {
    // Written into every visited entry; any non-zero value marks an entry as written, after which
    // set_meta on its tag throws.
    s64 at;
    explicit MarkWritten(s64 at) : at(at) {}
    // The offset parameter refers to the stored entry's own offset, so assigning it changes the
    // store.
    int visit_float(const char*, const char*, const float&, s64& offset) override {
        offset = at;
        return 0;
    }
    int visit_String(const char*, const char*, const String&, s64& offset) override {
        offset = at;
        return 0;
    }
    int visit_m44f(const char*, const char*, const Matrix4<float>&, s64& offset) override {
        offset = at;
        return 0;
    }
};

}  // namespace

TEST(PixelFormat, NamesAndBytesPerPixel) {
    EXPECT_EQ(int(ImageSpec::INVALID_FORMAT), 9999);
    for (const FormatRow& f : kFormats) {
        EXPECT_STREQ(ImageSpec::pixel_format_str(f.format), f.name);
        EXPECT_EQ(ImageSpec::bytes_per_pixel(f.format), f.bpp) << f.name;
    }
    EXPECT_EQ(int(ImageSpec::DNXHD_1080i60_10BIT), 18);
}

TEST(PixelFormat, NaturalStrides) {
    struct Case {
        PixelFormat format;
        s32 width;
        u32 stride;
    };
    // Packed formats round their rows up: YCBCR_422_8 to a multiple of 12 bytes, so width 5 needs
    // 15 bytes and gets 24; YCBCR_422_10 to 128-byte blocks of 16-byte six-pixel groups, so width
    // 1280 needs 214 groups, 3424 bytes, and gets 27 blocks, 3456. Fixed-row formats give their
    // fixed row size.
    const Case cases[] = {
        {ImageSpec::BGRA_FLOAT, 640, 10240},
        {ImageSpec::BGRA_FLOAT, 1920, 30720},
        {ImageSpec::BGRA_U8, 5, 20},
        {ImageSpec::G_U8, 5, 5},
        {ImageSpec::G_FLOAT, 5, 20},
        {ImageSpec::YCBCR_444_FLOAT, 5, 60},
        {ImageSpec::CINEON, 5, 20},
        {ImageSpec::G_U16, 5, 10},
        {ImageSpec::BGRA_U16, 5, 40},
        {ImageSpec::BGRA_U8, 0, 0},
        {ImageSpec::YCBCR_422_8, 1, 12},
        {ImageSpec::YCBCR_422_8, 4, 12},
        {ImageSpec::YCBCR_422_8, 5, 24},
        {ImageSpec::YCBCR_422_8, 720, 2160},
        {ImageSpec::YCBCR_422_10, 1, 128},
        {ImageSpec::YCBCR_422_10, 48, 128},
        {ImageSpec::YCBCR_422_10, 49, 256},
        {ImageSpec::YCBCR_422_10, 720, 1920},
        {ImageSpec::YCBCR_422_10, 1280, 3456},
        {ImageSpec::YCBCR_422_10, 1920, 5120},
        {ImageSpec::DV_NTSC, 720, 250},
        {ImageSpec::DV50_NTSC, 720, 500},
        {ImageSpec::DV100_1080i60, 1280, 445},
        {ImageSpec::DNXHD_1080i60_10BIT, 1920, 850},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageSpec::natural_stride(c.width, c.format), c.stride)
            << ImageSpec::pixel_format_str(c.format) << " width " << c.width;
        // The three-value constructor must agree with natural_stride; setting stride to 1 then
        // shows set_natural_stride overwrites whatever was there.
        ImageSpec spec(c.width, 3, c.format);
        EXPECT_EQ(spec.stride, c.stride);
        spec.stride = 1;
        spec.set_natural_stride();
        EXPECT_EQ(spec.stride, c.stride);
    }
}

// Fixed-row formats accept only their one width; the constructor fails with the same assertion
// because it takes its stride from natural_stride.
TEST(PixelFormat, FixedRowFormatsTakeOneWidth) {
    struct Case {
        PixelFormat format;
        s32 width;
        const char* failure;
    };
    const Case cases[] = {
        {ImageSpec::DV_NTSC, 721, "assert: width == 720"},
        {ImageSpec::DV50_NTSC, 1920, "assert: width == 720"},
        {ImageSpec::DV100_1080i60, 1920, "assert: width == 1280"},
        {ImageSpec::DNXHD_1080i60_10BIT, 1280, "assert: width == 1920"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of([&] { ImageSpec::natural_stride(c.width, c.format); }), c.failure);
        EXPECT_EQ(failure_of([&] { ImageSpec(c.width, 2, c.format); }), c.failure);
    }
}

TEST(PixelFormat, NonMembersAreUnknown) {
    // These values fall between, below or beyond the enumerators, and 9999 is INVALID_FORMAT
    // itself; every query must fail on all of them alike.
    for (int v : {0, 2, 5, 8, 9, 19, -1, 9999}) {
        PixelFormat f = PixelFormat(v);
        EXPECT_EQ(failure_of([&] { ImageSpec::bytes_per_pixel(f); }), "unknown format") << v;
        EXPECT_EQ(failure_of([&] { ImageSpec::pixel_format_str(f); }), "unknown format") << v;
        EXPECT_EQ(failure_of([&] { ImageSpec::natural_stride(640, f); }), "unknown format");
        EXPECT_EQ(failure_of([&] { ImageSpec(640, 480, f); }), "unknown format");
        ImageSpec unchecked(640, 480, 1, f);  // the four-value form checks nothing
        EXPECT_EQ(unchecked.stride, 1u);
        testing::internal::CaptureStdout();
        // print fails on the format name before writing anything, so the captured output stays
        // empty.
        EXPECT_EQ(failure_of([&] { unchecked.print(); }), "unknown format");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// The format name is followed by spaces when short (BGRA_FLOAT) and by none when long (the
// 19-character DNXHD name), then a tab and the size.
TEST(ImageSpec, Print) {
    ImageSpec spec(640, 480, ImageSpec::BGRA_FLOAT);
    testing::internal::CaptureStdout();
    spec.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BGRA_FLOAT     \t640 x 480");

    ImageSpec wide(1920, 1080, ImageSpec::DNXHD_1080i60_10BIT);
    wide.set_meta("float", "gain", 1.5f);
    wide.set_meta("string", "note", String());
    Matrix4<float> m;
    for (int i = 0; i < 16; i++) m.v[i] = float(i) / 4;
    wide.set_meta("m44f", "cam", m);
    testing::internal::CaptureStdout();
    wide.print();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "DNXHD_1080i60_10BIT\t1920 x 1080";
    // Entries each start with a blank; their order is not fixed, so each is searched anywhere and
    // only the total length is checked, which rules out any other text.
    const std::string entries[] = {
        " \"float gain\" [1.500000]",
        " \"string note\" [\"\"]",
        " \"m44f cam\" [0.000000000e+00 2.500000000e-01 5.000000000e-01 7.500000000e-01 "
        "1.000000000e+00 1.250000000e+00 1.500000000e+00 1.750000000e+00 2.000000000e+00 "
        "2.250000000e+00 2.500000000e+00 2.750000000e+00 3.000000000e+00 3.250000000e+00 "
        "3.500000000e+00 3.750000000e+00]",
    };
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    size_t total = head.size();
    for (const std::string& e : entries) {
        EXPECT_NE(out.find(e), std::string::npos) << e << "\nin: " << out;
        total += e.size();
    }
    EXPECT_EQ(out.size(), total) << out;  // nothing else, no line feed
}

TEST(ImageSpec, MetadataForwarding) {
    // Before any set_meta there is no store: get_meta returns 1 and leaves both outputs as they
    // were, and neither it nor for_each_meta creates one.
    ImageSpec spec(4, 4, ImageSpec::G_U8);
    float f = 7;
    String s("kept");
    EXPECT_EQ(spec.get_meta("float", "a", f), 1);
    EXPECT_EQ(spec.get_meta("string", "a", s), 1);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(s, String("kept"));
    EXPECT_EQ(spec.meta, nullptr);
    MarkWritten nothing(5);
    spec.for_each_meta(nothing);  // no store: no visits, no crash
    EXPECT_EQ(spec.meta, nullptr);

    spec.set_meta("float", "a", 2.5f);
    spec.set_meta("string", "b", "text");
    ASSERT_NE(spec.meta, nullptr);
    EXPECT_EQ(spec.meta->buckets(), 4);
    EXPECT_EQ(spec.get_meta("float", "a", f), 0);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(spec.get_meta("string", "b", s), 0);
    EXPECT_EQ(s, String("text"));

    // Typed by the value: each under its own type name, and held to it.
    Matrix4<float> m, back;
    // Only one element is set, enough to show the matrix comes back under its own type name.
    m.v[3] = 4;
    spec.set_meta("c", 1.25f);
    spec.set_meta("d", "typed");
    spec.set_meta("e", m);
    EXPECT_EQ(spec.get_meta("float", "c", f), 0);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(spec.get_meta("string", "d", s), 0);
    EXPECT_EQ(s, String("typed"));
    EXPECT_EQ(spec.get_meta("m44f", "e", back), 0);
    EXPECT_EQ(back.v[3], 4);
    // Tag a already holds a float, and the string overload files under "string", so the store
    // refuses the change of type.
    EXPECT_EQ(failure_of([&] { spec.set_meta("a", "text"); }),
              "metadata tag 'a' already present but with type 'float' not 'string'");
}

TEST(ImageSpec, CopiesAndEquality) {
    ImageSpec a(8, 2, ImageSpec::BGRA_U8), bare(8, 2, ImageSpec::BGRA_U8);
    EXPECT_TRUE(a == bare);
    a.set_meta("float", "gain", 2.0f);
    // A spec with one entry differs from one without a store, in both directions.
    EXPECT_FALSE(a == bare);
    EXPECT_FALSE(bare == a);
    EXPECT_TRUE(a == a);

    MarkWritten written(1000);
    a.for_each_meta(written);
    EXPECT_EQ(failure_of([&] { a.set_meta("float", "gain", 3.0f); }),
              "no updates allowed after writing to file, use update_meta");

    // The copy has its own store whose entries are unwritten; equality ignores offsets, so it
    // equals a until its value changes.
    ImageSpec copy(a);
    EXPECT_NE(copy.meta, a.meta);
    EXPECT_TRUE(copy == a);  // offsets do not count
    EXPECT_EQ(failure_of([&] { copy.set_meta("float", "gain", 3.0f); }), "");  // unwritten
    EXPECT_FALSE(copy == a);
    float g = 0;
    EXPECT_EQ(a.get_meta("float", "gain", g), 0);
    EXPECT_EQ(g, 2.0f);  // the source's store is its own

    ImageSpec assigned(1, 1, ImageSpec::G_U8);
    assigned.set_meta("string", "old", "x");
    // Assignment replaces the old entries: the result equals a, and equality finds every entry on
    // both sides.
    assigned = a;
    EXPECT_TRUE(assigned == a);
    EXPECT_EQ(failure_of([&] { assigned.set_meta("float", "gain", 4.0f); }), "");

    ImageSpec& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.get_meta("float", "gain", g), 0);
    EXPECT_EQ(g, 4.0f);

    assigned = bare;  // a store is released, none adopted
    EXPECT_EQ(assigned.meta, nullptr);
    EXPECT_TRUE(assigned == bare);

    // Height, stride and format are each compared on their own: the CINEON spec matches bare in
    // width, height and stride and differs only in format.
    ImageSpec other_size(8, 3, ImageSpec::BGRA_U8), other_stride(8, 2, 64, ImageSpec::BGRA_U8);
    EXPECT_FALSE(other_size == bare);
    EXPECT_FALSE(other_stride == bare);
    EXPECT_FALSE(ImageSpec(8, 2, 32, ImageSpec::CINEON) == bare);
}
