/*
 * Turns a frame list such as "1-9x2, 20" into the frame numbers it names, in the order given and
 * with repeats kept. parse_frame_range cuts the text at commas and drops spaces. parse_item reads
 * each piece with read_int, checks it, and appends its frames to one vector shared by all pieces;
 * on error it throws UserError quoting the whole text and the piece.
 */
#include "tools/render/frame_range.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tools/common/user_error.h"

namespace {

// Reads an optionally signed decimal integer at p; advances p past it.
bool read_int(const char*& p, long& out) {
    const char* s = p;
    if (*s == '-' || *s == '+') ++s;
    // Requiring a digit here stops strtol from skipping leading blanks or reading a bare sign.
    if (*s < '0' || *s > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // The bound of a billion keeps every frame within int.
    if (errno == ERANGE || v < -1000000000L || v > 1000000000L) return false;
    out = v;
    p = end;
    return true;
}

void parse_item(const std::string& item, const std::string& whole, std::vector<int>& frames) {
    auto bad = [&](const char* why) {
        throw UserError("bad frame range '" + whole + "': '" + item + "' " + why +
                        " (expected N, FIRST-LAST or FIRST-LASTxSTEP)");
    };
    const char* p = item.c_str();
    long first = 0, last = 0, step = 1;
    if (!read_int(p, first)) bad("does not start with a frame number");
    last = first;
    if (*p == '-') {
        ++p;
        if (!read_int(p, last)) bad("has no last frame after '-'");
        if (*p == 'x') {
            ++p;
            if (!read_int(p, step) || step < 1) bad("has no positive step after 'x'");
        }
    }
    if (*p != '\0') bad("has unexpected characters");
    if (last < first) bad("ends before it starts");
    // Example: "1-100x10" gives 99/10 = 9 here and the frames 1, 11, ..., 91, ten in all; the last
    // frame is kept only when the step lands on it.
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
    // Running to i == size parses the final piece. An empty text or a trailing comma leaves an
    // empty piece, which read_int rejects.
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
