/*
 * Describes what an image op produces and gives ops short ways to read it. IopInfo is a bounding
 * box (the Box base) plus pointers to two formats owned by the host and a channel set.
 * IopInfoOwner holds one IopInfo in info_ and forwards to it. Its two virtual views, generalInfo
 * and info2D, both return that same info_ here. Iop inherits IopInfoOwner, and Iop::get clips each
 * row it fills against info_'s box.
 */
#pragma once
// What an image op produces: formats, channels and bounding box.
#include "DDImage/Box.h"
#include "DDImage/Channel.h"
#include "DDImage/Format.h"

namespace DD {
namespace Image {

class IopInfo : public Box {
  public:
    // Both formats start at Format::None, so format() returns a usable 0 x 0 format before any
    // setter runs.
    IopInfo() : Box(0, 0, 0, 0), format_(&Format::None), full_size_format_(&Format::None) {}

    // The formats are referenced, not copied: they belong to the host.
    const Format& format() const { return *format_; }
    // Only the address of f is kept, so f must outlive this info; passing a temporary would leave
    // a dangling reference.
    void format(const Format& f) { format_ = &f; }
    const Format& full_size_format() const { return *full_size_format_; }
    void full_size_format(const Format& f) { full_size_format_ = &f; }
    const ChannelSet& channels() const { return channels_; }
    void channels(const ChannelSet& c) { channels_ = c; }

  private:
    const Format* format_;
    const Format* full_size_format_;
    ChannelSet channels_;
};

class IopInfoOwner {
  public:
    virtual ~IopInfoOwner();

    const IopInfo& info() const { return info_; }
    const Format& format() const { return info_.format(); }
    const Format& full_size_format() const { return info_.full_size_format(); }
    const ChannelSet& channels() const { return info_.channels(); }
    int x() const { return info_.x(); }
    int y() const { return info_.y(); }
    int r() const { return info_.r(); }
    int t() const { return info_.t(); }

    virtual const IopInfo& generalInfo() const { return info_; }
    virtual const IopInfo& info2D() const { return info_; }

  protected:
    IopInfo info_;
};

}  // namespace Image
}  // namespace DD
