#pragma once
// The picture's format: its size in pixels and the pixel aspect ratio, as the
// node's format knob takes it.
#include <string>
#include <vector>

// The largest side in pixels, and the pixel aspects a format takes: wide
// enough for any anamorphic squeeze, and within what an EXR header stores.
const int MAX_FORMAT_SIDE = 65536;
const double MIN_PIXEL_ASPECT = 0.001, MAX_PIXEL_ASPECT = 1000;

struct FrameFormat {
    int width = 1920, height = 1080;
    double pixel_aspect = 1.0;
};

// Parses "WxH" or "WxH:ASPECT" (e.g. "1920x1080", "1024x1024:2"); throws
// UserError naming `where` when the text is not that or the values are out of
// range.
FrameFormat parse_frame_format(const std::string& text, const char* where);
// Throws UserError naming `where` unless both sides are 1 to MAX_FORMAT_SIDE
// pixels and the pixel aspect is within MIN_PIXEL_ASPECT..MAX_PIXEL_ASPECT.
void check_frame_format(const FrameFormat& f, const char* where);
// The format knob's value: width, height and pixel aspect.
std::vector<double> format_knob_numbers(const FrameFormat& f);
