// Image ops, rows, formats and hashes.
#include "DDImage/Iop.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DDImage/Format.h"
#include "DDImage/Hash.h"
#include "DDImage/Row.h"

namespace DD {
namespace Image {

Format Format::None;

IopInfoOwner::~IopInfoOwner() {}

Iop::~Iop() {}

bool Iop::test_input(int, Op* op) const {
    // A null op is accepted here, so an input may be left unconnected.
    return op == nullptr || dynamic_cast<Iop*>(op) != nullptr;
}

// Pixels outside the bounding box are black and transparent; the op is asked
// only for the part of the row inside it.
void Iop::get(int y, int x, int r, ChannelMask channels, Row& row) {
    // Opening first validates the op if needed, so info_'s box is current before the row is
    // clipped against it.
    open();
    const int cx = std::max(x, info_.x());
    const int cr = std::min(r, info_.r());
    // Example: box x 10 to r 20, request x 0 to r 30, so cx is 10 and cr is 20. Pixels 0 to 9 and
    // 20 to 29 are zeroed, and engine fills 10 to 19. With a request of x 25 to r 30, cx 25 is not
    // below cr 20, so the whole row is zeroed.
    const bool inside = y >= info_.y() && y < info_.t() && cx < cr;
    for (Channel c : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha}) {
        float* p = row.writable(c);
        if (!inside) {
            // The max keeps the fill range from reversing when r is below x.
            std::fill(p + x, p + std::max(x, r), 0.0f);
            continue;
        }
        std::fill(p + x, p + cx, 0.0f);
        std::fill(p + cr, p + r, 0.0f);
    }
    if (inside) engine(y, cx, cr, channels, row);
}

void Iop::request(int x, int y, int r, int t, ChannelMask channels, int count) {
    _request(x, y, r, t, channels, count);
}

void Iop::_request(int, int, int, int, ChannelMask, int) {}

Row::Row(int x, int r)
    : x_(x), r_(r < x ? x : r), storage_(4 * static_cast<size_t>(r_ - x_), 0.0f) {}

float* Row::channel(Channel c) const {
    if (c < Chan_Red || c > Chan_Alpha)
        throw std::out_of_range("Row holds red, green, blue and alpha only");
    // Indexed by absolute x, as ops address rows.
    float* first = const_cast<float*>(storage_.data());
    // Each channel's block is r_ - x_ floats long, and subtracting x_ makes p[x_] its first pixel.
    // Example: with x_ 100 and r_ 110, green's p[100] is storage_[10].
    return first + static_cast<size_t>(c - Chan_Red) * static_cast<size_t>(r_ - x_) - x_;
}

float* Row::writable(Channel c) {
    float* p = channel(c);
    // The caller may write through this pointer, so the row can no longer promise zeros.
    zero_[c - Chan_Red] = false;
    return p;
}

const float* Row::operator[](Channel c) const {
    return channel(c);
}

void Row::erase(Channel c) {
    float* p = channel(c);
    std::fill(p + x_, p + r_, 0.0f);
    zero_[c - Chan_Red] = true;
}

bool Row::is_zero(Channel c) const {
    // The range is checked before indexing, so other channels answer false instead of throwing.
    return c >= Chan_Red && c <= Chan_Alpha && zero_[c - Chan_Red];
}

void Hash::append(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        value_ ^= p[i];
        value_ *= 0x100000001b3ull;  // FNV-1a prime
    }
}

void Hash::append(const char* text) {
    if (!text) text = "";
    // The terminator is hashed too, so appending "ab" then "c" differs from "a" then "bc".
    append(text, std::strlen(text) + 1);
}

}  // namespace Image
}  // namespace DD
