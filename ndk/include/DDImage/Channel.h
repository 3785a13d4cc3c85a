/*
 * Channels numbered from 1, and channel sets kept as a 32-bit mask where channel c is bit c - 1,
 * so Mask_Red is Chan_Red's bit.
 */
#pragma once
// Channels of an image and sets of them.
#include <cstdint>

namespace DD {
namespace Image {

enum Channel {
    Chan_Black = 0,
    Chan_Red = 1,
    Chan_Green = 2,
    Chan_Blue = 3,
    Chan_Alpha = 4,
    Chan_Z = 5,
};

enum ChannelSetInit {
    Mask_None = 0,
    Mask_Red = 1 << 0,
    Mask_Green = 1 << 1,
    Mask_Blue = 1 << 2,
    Mask_Alpha = 1 << 3,
    Mask_Z = 1 << 4,
    Mask_RGB = Mask_Red | Mask_Green | Mask_Blue,
    Mask_RGBA = Mask_RGB | Mask_Alpha,
    // ~0 converts to a mask with all 32 bits set, so size() is 32, more than the five channels
    // named.
    Mask_All = ~0,
};

// A set of channels; channel c (from 1) is bit c - 1.
class ChannelSet {
  public:
    ChannelSet() : mask_(0) {}
    ChannelSet(ChannelSetInit m) : mask_(static_cast<uint32_t>(m)) {}
    // Chan_Black gives the empty set, and contains() is always false for it.
    ChannelSet(Channel c) : mask_(c == Chan_Black ? 0 : 1u << (c - 1)) {}

    bool contains(Channel c) const { return c != Chan_Black && (mask_ >> (c - 1)) & 1u; }
    bool empty() const { return mask_ == 0; }
    unsigned size() const { return static_cast<unsigned>(__builtin_popcount(mask_)); }
    uint32_t value() const { return mask_; }

    ChannelSet& operator+=(Channel c) {
        mask_ |= ChannelSet(c).mask_;
        return *this;
    }
    bool operator==(const ChannelSet& o) const { return mask_ == o.mask_; }
    bool operator!=(const ChannelSet& o) const { return mask_ != o.mask_; }

  private:
    uint32_t mask_;
};

// Passes a set by const reference, so a ChannelSetInit such as Mask_RGBA makes a temporary set.
typedef const ChannelSet& ChannelMask;

}  // namespace Image
}  // namespace DD
