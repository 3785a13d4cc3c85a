/*
 * Turns a range text into frame numbers. parse_frame_range splits the text at commas and drops
 * spaces, then parse_item reads each piece as N, FIRST-LAST or FIRST-LASTxSTEP through read_int.
 * Every piece appends to one shared list, so a later piece's million check also counts the frames
 * before it.
 */
#include "lib/render/frame_range.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "lib/common/user_error.h"

namespace {

// Frame numbers run from -MAX_FRAME to MAX_FRAME.
const long MAX_FRAME = 1000000000L;

// Reads an optionally signed decimal integer at p; advances p past it. False
// when there is none; `too_far` is set for one beyond ±MAX_FRAME.
bool read_int(const char*& p, long& out, bool& too_far) {
    const char* s = p;
    if (*s == '-' || *s == '+') ++s;
    // Checked before strtol so that a bare sign or a letter fails here instead of parsing as zero.
    if (*s < '0' || *s > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    p = end;
    if (errno == ERANGE || v < -MAX_FRAME || v > MAX_FRAME) {
        too_far = true;
        return false;
    }
    out = v;
    return true;
}

void parse_item(const std::string& item, const std::string& whole, std::vector<int>& frames) {
    auto bad = [&](const char* why) {
        throw UserError("bad frame range '" + whole + "': '" + item + "' " + why +
                        " (expected N, FIRST-LAST or FIRST-LASTxSTEP)");
    };
    const std::string limit = "has a frame number beyond the frame limit of -" +
                              std::to_string(MAX_FRAME) + " to " + std::to_string(MAX_FRAME);
    const char* p = item.c_str();
    long first = 0, last = 0, step = 1;
    bool too_far = false;
    if (!read_int(p, first, too_far))
        bad(too_far ? limit.c_str() : "does not start with a frame number");
    last = first;
    // read_int took a leading minus as the sign of the first number, so "-2-1" reads -2, then this
    // dash, then 1.
    if (*p == '-') {
        ++p;
        if (!read_int(p, last, too_far))
            bad(too_far ? limit.c_str() : "has no last frame after '-'");
        if (*p == 'x') {
            ++p;
            if (!read_int(p, step, too_far) || step < 1) bad("has no positive step after 'x'");
        }
    }
    if (*p != '\0') bad("has unexpected characters");
    if (last < first) bad("ends before it starts");
    // The frame count is the quotient plus one: 1-10x4 gives (10-1)/4 = 2, so frames 1, 5 and 9.
    if ((last - first) / step >= 1000000) bad("has more than a million frames");
    // A list of many long ranges is bounded as a whole, too.
    if (frames.size() + size_t((last - first) / step) >= 1000000)
        bad("brings the list to more than a million frames");
    for (long f = first; f <= last; f += step) frames.push_back(int(f));
}

}  // namespace

std::vector<int> parse_frame_range(const std::string& text) {
    std::vector<int> frames;
    std::string item;
    // Runs one past the end so that the last piece is parsed. Empty text is one empty piece and
    // fails as having no frame number, as does the gap in "1,,2".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            parse_item(item, text, frames);
            item.clear();
        } else if (text[i] != ' ') {
            item += text[i];
        }
    }
    return frames;
}
