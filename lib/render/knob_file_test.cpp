// Knob settings from --set and from knob files.
#include <gtest/gtest.h>

#include "lib/common/user_error.h"
#include "lib/render/knob_file.h"
#include "osapi/interruption.h"
#include "osapi/osapi-testing.h"

TEST(KnobFile, ReadsNameValueLines) {
    std::vector<KnobSetting> s = parse_knob_file(
        "# look\n"
        "brightness 6\n"
        "  tint_color\t1 0.9 0.8  \r\n"
        "\n"
        "projection \"Azimuthal Equidistant\"\n"
        "starfile /data/stars db.nsd\n",
        "look.knobs");
    // The comment and blank lines give no setting.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "brightness");
    EXPECT_EQ(s[0].text, "6");
    EXPECT_EQ(s[0].where, "look.knobs:2");
    // Leading blanks, the tab after the name, and the trailing spaces and carriage return are
    // trimmed; the spaces inside the value stay.
    EXPECT_EQ(s[1].text, "1 0.9 0.8");
    EXPECT_EQ(s[2].text, "Azimuthal Equidistant");
    // Everything after the first gap belongs to the value, spaces included.
    EXPECT_EQ(s[3].text, "/data/stars db.nsd");
    EXPECT_EQ(s[3].where, "look.knobs:6");
}

TEST(KnobFile, Errors) {
    try {
        parse_knob_file("brightness 6\nlonely\n", "k.txt");
        ADD_FAILURE();
    } catch (const UserError& e) {
        // The message names the file and the line of the row that has no value.
        EXPECT_STREQ(e.text().c_str(), "k.txt:2: expected 'name value', found only 'lonely'");
    }
    EXPECT_THROW(read_knob_file("/nonexistent/k.txt"), UserError);
}

TEST(KnobFile, Assignments) {
    KnobSetting s = parse_knob_assignment("projection=\"Azimuthal Equidistant\"");
    EXPECT_EQ(s.name, "projection");
    EXPECT_EQ(s.text, "Azimuthal Equidistant");
    EXPECT_EQ(parse_knob_assignment("tint_color=1,0.9,0.8").text, "1,0.9,0.8");
    // An empty value after '=' is accepted; a missing '=' or a missing name is not.
    EXPECT_EQ(parse_knob_assignment("starfile=").text, "");
    for (const char* bad : {"brightness", "=5", ""})
        EXPECT_THROW(parse_knob_assignment(bad), UserError);
}

// Knob and camera files are read whole, so only regular files of a bounded
// size, and a stop request ends the read.
TEST(KnobFile, ReadsRegularFilesOnlyAndStopsWhenAsked) {
    osapi_testing::TempDir t;
    osapi_testing::put_file(t.path("look.knobs"), "brightness 6\n");
    EXPECT_EQ(read_knob_file(t.path("look.knobs")).size(), 1u);
    try {
        // Reading a directory fails with that reason in the message, not as a missing file.
        read_knob_file(t.dir);
        ADD_FAILURE() << "read a directory";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.text().c_str()),
                  "cannot read knob file '" + t.dir + "': it is a directory");
    }
    EXPECT_THROW(read_knob_file(t.path("missing.knobs")), UserError);
    // With a stop requested, even a readable file throws Interrupted instead of UserError.
    // Clearing the request afterwards keeps it from reaching later tests.
    OSAPI::request_stop();
    EXPECT_THROW(read_knob_file(t.path("look.knobs")), OSAPI::Interrupted);
    OSAPI::clear_interruption();
}
