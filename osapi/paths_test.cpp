/*
 * Table-driven checks of basename, dirname and extension, each pair being an input and its
 * expected result, with the input streamed into any failure.
 */
#include "osapi/paths.h"

#include <gtest/gtest.h>

TEST(Paths, Basename) {
    const char* cases[][2] = {
        {"dir/file.txt", "file.txt"},
        {"file", "file"},
        {"dir/", ""},
        {"/a/b/c", "c"},
        {"/", ""},
        {"", ""},
    };
    // "/" and "dir/" give "" because nothing follows their last slash.
    for (auto& c : cases) EXPECT_STREQ(OSAPI::basename(c[0]).c_str(), c[1]) << c[0];
}

TEST(Paths, Dirname) {
    const char* cases[][2] = {
        {"a/b", "a"}, {"/a/b", "/a"}, {"a/", "a"}, {"/a", "/"},      {"/", "/"},
        {"a", "."},   {"", ""},       {"//", "/"}, {"a/b/c", "a/b"},
    };
    // "//" gives "/" since its last slash is at index 1, leaving "/" before it.
    for (auto& c : cases) EXPECT_STREQ(OSAPI::dirname(c[0]).c_str(), c[1]) << c[0];
}

TEST(Paths, Extension) {
    const char* cases[][2] = {
        {"photo.JPG", "JPG"},
        {"archive.tar.inprogress", "tar"},
        {"stars.db.INPROGRESS", "db"},
        {"x.inprogress", "inprogress"},    // 12 characters: too short for the rule
        {"abc.inprogress", "inprogress"},  // 14
        {"abcd.inprogress", ""},           // 15: the final name has no extension
        {"dir.d/file", "d/file"},
        {"README", ""},
        {"trailing.", ""},
        {"catalogue.csv.inprogress.bak", "bak"},
    };
    // The ".inprogress" rows cross the 15-character threshold: shorter names keep "inprogress" as
    // their extension.
    for (auto& c : cases) EXPECT_STREQ(OSAPI::extension(c[0]).c_str(), c[1]) << c[0];
}
