/*
 * Parses and checks frame formats written "WxH" or "WxH:ASPECT" and turns them back into text.
 * Each side must be 1 to 65536 and the aspect finite and above zero. Every rejection raises the
 * same UserError, which shows the expected forms.
 */
#include "tools/render/frame_format.h"

#include <cmath>
#include <cstdio>

#include "tools/common/number_text.h"
#include "tools/common/user_error.h"

namespace {

[[noreturn]] void bad_format(const std::string& text, const char* where) {
    throw UserError(std::string("bad ") + where + " '" + text +
                    "': expected WxH or WxH:ASPECT, e.g. 1920x1080 or 1024x1024:2");
}

bool in_range(const FrameFormat& f) {
    return f.width >= 1 && f.height >= 1 && f.width <= 65536 && f.height <= 65536 &&
           f.pixel_aspect > 0 && std::isfinite(f.pixel_aspect);
}

}  // namespace

FrameFormat parse_frame_format(const std::string& text, const char* where) {
    FrameFormat f;
    int used = 0;
    // %n records how many characters were read. For "1024x1024:2", used is 9 and text[9] is ':'.
    bool ok = std::sscanf(text.c_str(), "%dx%d%n", &f.width, &f.height, &used) == 2;
    if (ok && text[size_t(used)] == ':') {
        int more = 0;
        // The aspect is read from just past the colon; for "2", more is 1, so used becomes 11, the
        // whole text.
        ok = std::sscanf(text.c_str() + used + 1, "%lf%n", &f.pixel_aspect, &more) == 1;
        used += 1 + more;
    }
    // Rejects trailing text, such as "1920x1080px", and an empty aspect after the colon. Negative
    // sides parse but fail in_range.
    if (!ok || size_t(used) != text.size() || !in_range(f)) bad_format(text, where);
    return f;
}

void check_frame_format(const FrameFormat& f, const char* where) {
    if (in_range(f)) return;
    std::string text = std::to_string(f.width) + "x" + std::to_string(f.height);
    // An aspect of 1 is left out, giving the short form "WxH".
    if (f.pixel_aspect != 1.0) text += ":" + readable_number_text(f.pixel_aspect);
    bad_format(text, where);
}

std::string format_knob_text(const FrameFormat& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
           number_text(f.pixel_aspect);
}
