#pragma once
// ImageSpec: an image without its pixels (size, row stride, pixel format and an
// optional store of typed metadata), and the library's table of pixel formats.
#include "base/newmatrix.h"
#include "base/string.h"
#include "base/types.h"

namespace Vren {

class ImageSpec {
  public:
    // The numeric values are fixed; other values are not formats.
    enum PixelFormat : s32 {
        BGRA_U8 = 1,
        G_U8 = 3,
        BGRA_FLOAT = 4,
        G_FLOAT = 6,
        YCBCR_422_8 = 7,
        DV_NTSC = 10,       // fixed rows of 250 bytes, width 720 only
        YCBCR_422_10 = 11,  // six pixels in 16 bytes, rows padded to 128 bytes
        YCBCR_444_FLOAT = 12,
        CINEON = 13,
        G_U16 = 14,
        DV100_1080i60 = 15,  // fixed rows of 445 bytes, width 1280 only
        DV50_NTSC = 16,      // fixed rows of 500 bytes, width 720 only
        BGRA_U16 = 17,
        DNXHD_1080i60_10BIT = 18,  // fixed rows of 850 bytes, width 1920 only
        INVALID_FORMAT = 9999,     // not usable: every query on it fails
    };

    class MetaData;  // radavidiviro/metadata.h
    class MetaVisitor;

    s32 width;
    s32 height;
    u32 stride;  // bytes from one row to the next
    PixelFormat format;
    MetaData* meta;  // owned; null until the first set_meta

    // An empty description for the caller to fill in; its format is not usable.
    ImageSpec() : width(0), height(0), stride(0), format(INVALID_FORMAT), meta(nullptr) {}
    ImageSpec(s32 width, s32 height, u32 stride, PixelFormat format)
        : width(width), height(height), stride(stride), format(format), meta(nullptr) {}
    // The stride is natural_stride(width, format).
    ImageSpec(s32 width, s32 height, PixelFormat format);
    // Copies carry a copy of every metadata entry, never marked as written to a file.
    ImageSpec(const ImageSpec& other);
    ImageSpec& operator=(const ImageSpec& other);
    ~ImageSpec();

    // Bytes per pixel; 0 for formats whose rows have no per-pixel size.
    static u32 bytes_per_pixel(PixelFormat format);
    // Bytes in one row of `width` pixels, in 32-bit unsigned arithmetic.
    static u32 natural_stride(s32 width, PixelFormat format);
    // The format's name, spelled as its enumerator.
    static const char* pixel_format_str(PixelFormat format);
    void set_natural_stride() { stride = natural_stride(width, format); }

    // 0: found and copied to `out`; 1: absent (also when there is no store);
    // 2: stored under another type name, `out` unchanged.
    template <typename T>
    int get_meta(const char* type, const char* tag, T& out) const;
    template <typename T>
    void set_meta(const char* type, const char* tag, const T& value);
    void set_meta(const char* type, const char* tag, const char* value) {
        set_meta(type, tag, String(value));
    }
    // The same, typed by the value: each value type goes under its own type
    // name ("float", "string", "m44f"), which callers need not spell.
    void set_meta(const char* tag, float value);
    void set_meta(const char* tag, const String& value);
    void set_meta(const char* tag, const char* value) { set_meta(tag, String(value)); }
    void set_meta(const char* tag, const Matrix4<float>& value);
    void for_each_meta(MetaVisitor& v) const;

    // "<format>\t<width> x <height>" and the metadata entries, without a line feed.
    void print() const;
};

bool operator==(const ImageSpec& a, const ImageSpec& b);
inline bool operator!=(const ImageSpec& a, const ImageSpec& b) {
    return !(a == b);
}

typedef ImageSpec::PixelFormat PixelFormat;

}  // namespace Vren
