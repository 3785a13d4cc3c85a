// Frame ranges, output formats and output path patterns from the command
// line: any text is refused with a message or understood; a format never
// wraps a size; a pattern never reaches printf, and a path for a frame is the
// pattern with the frame number in place of its mark.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/common/user_error.h"
#include "lib/render/frame_format.h"
#include "lib/render/frame_path.h"
#include "lib/render/frame_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = data[0] % (size);
    const std::string range(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    const std::string pattern(reinterpret_cast<const char*>(data + (split > 0 ? split : 1)),
                              size - (split > 0 ? split : 1));
    // The whole input as an output format: refused as a bad --format, or sizes
    // and a pixel aspect within bounds, never a wrapped number.
    try {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const FrameFormat f = parse_frame_format(text, "--format");
        if (f.width < 1 || f.width > MAX_FORMAT_SIDE || f.height < 1 ||
            f.height > MAX_FORMAT_SIDE || !(f.pixel_aspect >= MIN_PIXEL_ASPECT) ||
            !(f.pixel_aspect <= MAX_PIXEL_ASPECT))
            std::abort();
        if (text.find(std::to_string(f.width)) == std::string::npos) std::abort();
    } catch (const UserError& e) {
        if (std::string(e.text().c_str()).rfind("bad --format '", 0) != 0) std::abort();
    }
    std::vector<int> frames;
    try {
        frames = parse_frame_range(range);
        if (frames.empty()) std::abort();
    } catch (const UserError&) {
    }
    try {
        FramePath path(pattern);
        for (int f : {0, 1, -7, 1001, 2147483647, -2147483647 - 1}) {
            const std::string p = path.for_frame(f);
            if (!path.has_frame_number() && p != path.for_frame(1)) std::abort();
            if (path.has_frame_number() &&
                p.find(std::to_string(f < 0 ? -(long long)f : f)) == std::string::npos)
                std::abort();
        }
        for (size_t i = 0; i < frames.size() && i < 1000; ++i) path.for_frame(frames[i]);
    } catch (const UserError&) {
    }
    return 0;
}
