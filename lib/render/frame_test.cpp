// Frame ranges and frame-numbered output paths.
#include <gtest/gtest.h>

#include "lib/common/user_error.h"
#include "lib/render/frame_path.h"
#include "lib/render/frame_range.h"

// Covers each form parse_frame_range takes, including a negative first frame and a range of a
// single frame.
TEST(FrameRange, AcceptedForms) {
    struct Case {
        const char* text;
        std::vector<int> frames;
    } cases[] = {
        {"7", {7}},
        {"1-4", {1, 2, 3, 4}},
        {"1-10x4", {1, 5, 9}},
        {"1,5,8-9", {1, 5, 8, 9}},
        {"-2-1", {-2, -1, 0, 1}},
        {"3-3", {3}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_frame_range(c.text), c.frames) << c.text;
}

TEST(FrameRange, RejectsWithTheBadPart) {
    // Each text fails a different check: empty, no number, no last frame, reversed, zero step, a
    // stray letter, an empty piece between commas, and a frame past the limit.
    for (const char* text : {"", "a", "1-", "5-1", "1-10x0", "1-10y2", "1,,2", "1-2000000000"}) {
        try {
            parse_frame_range(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const UserError& e) {
            // Only the common prefix is checked, so the detailed wording can change without
            // breaking the test.
            EXPECT_NE(std::string(e.text().c_str()).find("bad frame range"), std::string::npos)
                << e.text().c_str();
        }
    }
}

TEST(FramePath, ExpandsPatterns) {
    struct Case {
        const char* pattern;
        int frame;
        const char* path;
    } cases[] = {
        {"out.####.exr", 7, "out.0007.exr"},
        {"out.#.exr", 123, "out.123.exr"},
        {"out.%04d.exr", 42, "out.0042.exr"},
        {"out.%d.exr", 42, "out.42.exr"},
        {"100%%/f%03d.exr", 5, "100%/f005.exr"},
        {"still.exr", 9, "still.exr"},
        {"neg.####.exr", -3, "neg.-003.exr"},
        // Padding wider than any number once cut the frame number off.
        {"wide.############################################################.exr", 12,
         "wide.000000000000000000000000000000000000000000000000000000000012.exr"},
        {"min.%d", -2147483647 - 1, "min.-2147483648"},
    };
    // The last case is the lowest int, whose magnitude for_frame takes as a long long.
    for (const Case& c : cases) EXPECT_EQ(FramePath(c.pattern).for_frame(c.frame), c.path);
    EXPECT_FALSE(FramePath("still.exr").has_frame_number());
    EXPECT_TRUE(FramePath("a.%d.exr").has_frame_number());
}

TEST(FramePath, RejectsAmbiguousOrFormatSequences) {
    // Refused at construction: two patterns, '%' sequences other than %d, %0Nd and %%, a '%' at
    // the very end, and an empty path.
    for (const char* p :
         {"a.####.####.exr", "a.%d.%d.exr", "a.%s.exr", "a.%n", "a.%x.exr", "a.%", ""}) {
        EXPECT_THROW(FramePath{p}, UserError) << p;
    }
}
