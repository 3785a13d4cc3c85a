/*
 * Splits an output path once, at construction, into the text before and after its one frame-number
 * pattern and that pattern's width. for_frame then only joins strings, so no text of the path ever
 * reaches a formatting function.
 */
#include "lib/render/frame_path.h"

#include <cstdio>
#include <cstdlib>

#include "lib/common/user_error.h"

FramePath::FramePath(const std::string& pattern) : pattern_(pattern) {
    auto bad = [&](const std::string& why) {
        throw UserError("bad output path '" + pattern + "': " + why);
    };
    // Literal text goes to the prefix until a pattern is met, and to the suffix after it.
    std::string* out = &prefix_;
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '#') {
            if (width_ >= 0) bad("more than one frame number pattern");
            size_t j = i;
            while (j < pattern.size() && pattern[j] == '#') ++j;
            width_ = int(j - i);
            out = &suffix_;
            i = j;
        } else if (c == '%') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
                *out += '%';
                i += 2;
                continue;
            }
            size_t j = i + 1;
            int w = 0;
            if (j < pattern.size() && pattern[j] == '0') ++j;
            // A leading '0' is skipped, so "%04d" reads width 4 and "%d" reads width 0, which pads
            // nothing. The w < 100 bound keeps a long run of digits from growing the sum.
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && w < 100)
                w = w * 10 + (pattern[j++] - '0');
            if (j >= pattern.size() || pattern[j] != 'd' || w > 20)
                bad("only %d, %0Nd and %% may follow '%'");
            if (width_ >= 0) bad("more than one frame number pattern");
            width_ = w;
            out = &suffix_;
            i = j + 1;
        } else {
            *out += c;
            ++i;
        }
    }
    if (prefix_.empty() && suffix_.empty()) bad("the path is empty");
}

std::string FramePath::for_frame(int frame) const {
    if (width_ < 0) return prefix_;
    // Negative frames keep their sign in front of the padded digits, as %0Nd
    // does. Built as a string: a long run of '#' must never cut the number off.
    const std::string number = std::to_string(frame < 0 ? -(long long)frame : (long long)frame);
    const std::string sign = frame < 0 ? "-" : "";
    // The width counts the sign: frame -3 with "####" gives sign "-", three digits and pad "00",
    // so "-003". A number longer than the width gets no pad and stays whole.
    const size_t digits = size_t(width_) > sign.size() ? size_t(width_) - sign.size() : 0;
    const std::string pad(digits > number.size() ? digits - number.size() : 0, '0');
    return prefix_ + sign + pad + number + suffix_;
}
