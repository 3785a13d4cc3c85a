#pragma once
// The picture's format: its size in pixels and the pixel aspect ratio, as the
// node's format knob takes it.
#include <string>

struct FrameFormat {
    int width = 1920, height = 1080;
    double pixel_aspect = 1.0;
};

// Parses "WxH" or "WxH:ASPECT" (e.g. "1920x1080", "1024x1024:2"); throws
// UserError naming `where` when the text is not that or the values are out of
// range.
FrameFormat parse_frame_format(const std::string& text, const char* where);
// Throws UserError naming `where` unless both sides are 1 to 65536 pixels and
// the pixel aspect is a finite number above 0.
void check_frame_format(const FrameFormat& f, const char* where);
// The format knob's text: "W H aspect" ("WxH aspect" reads the same).
std::string format_knob_text(const FrameFormat& f);
