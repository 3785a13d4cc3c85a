/*
 * Parses and checks the "WxH[:ASPECT]" output format. Both the parser and the checker test sizes
 * and aspect with in_range and report failures through bad_format, so their messages share one
 * wording and range.
 */
#include "lib/render/frame_format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"

namespace {

[[noreturn]] void bad_format(const std::string& text, const char* where) {
    throw UserError(std::string("bad ") + where + " '" + text +
                    "': expected WxH or WxH:ASPECT, e.g. 1920x1080 or 1024x1024:2, with sides of "
                    "1 to " +
                    std::to_string(MAX_FORMAT_SIDE) + " pixels and a pixel aspect of " +
                    readable_number_text(MIN_PIXEL_ASPECT) + " to " +
                    readable_number_text(MAX_PIXEL_ASPECT));
}

bool in_range(const FrameFormat& f) {
    return f.width >= 1 && f.height >= 1 && f.width <= MAX_FORMAT_SIDE &&
           f.height <= MAX_FORMAT_SIDE && f.pixel_aspect >= MIN_PIXEL_ASPECT &&
           f.pixel_aspect <= MAX_PIXEL_ASPECT;
}

// Reads a side's decimal size at p, advancing p past it; false for no number
// or one beyond MAX_FORMAT_SIDE (read in full, never wrapped to a small one).
bool read_side(const char*& p, int& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // Reading into a long long catches sizes beyond int; v < 1 rejects 0 and negative sides.
    if (end == p || errno == ERANGE || v < 1 || v > MAX_FORMAT_SIDE) return false;
    out = int(v);
    p = end;
    return true;
}

}  // namespace

FrameFormat parse_frame_format(const std::string& text, const char* where) {
    FrameFormat f;
    const char* p = text.c_str();
    // The 'x' must come directly after the width; on a mismatch ok is already false.
    bool ok = read_side(p, f.width) && *p++ == 'x' && read_side(p, f.height);
    if (ok && *p == ':') {
        char* end = nullptr;
        f.pixel_aspect = std::strtod(++p, &end);
        // The aspect is accepted only if strtod read some number; its range is checked by in_range
        // below.
        ok = end != p;
        p = end;
    }
    // The whole text must be consumed, so "1920x1080px" or a trailing colon fails.
    if (!ok || p != text.c_str() + text.size() || !in_range(f)) bad_format(text, where);
    return f;
}

void check_frame_format(const FrameFormat& f, const char* where) {
    if (in_range(f)) return;
    // Rebuilds the format as text for the message, adding the aspect only when it is not 1.
    std::string text = std::to_string(f.width) + "x" + std::to_string(f.height);
    if (f.pixel_aspect != 1.0) text += ":" + readable_number_text(f.pixel_aspect);
    bad_format(text, where);
}

std::vector<double> format_knob_numbers(const FrameFormat& f) {
    return {double(f.width), double(f.height), f.pixel_aspect};
}
