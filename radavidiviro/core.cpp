/*
 * Describes an image's layout: width, height, pixel format, row stride in bytes, and an optional
 * metadata store the spec owns. The constructor derives the stride from width and format through
 * natural_stride, which uses bytes_per_pixel for plain formats and padding rules or fixed sizes
 * for packed and compressed ones. Copying duplicates the metadata store, the destructor deletes
 * it, and set_meta creates it on first write, so a spec without metadata holds a null pointer.
 * print and operator== read both the layout and the metadata.
 */
#include "radavidiviro/core.h"

#include <cstdio>

#include "base/xception.h"
#include "radavidiviro/metadata.h"

namespace Vren {

ImageSpec::ImageSpec(s32 width, s32 height, PixelFormat format)
    : width(width),
      height(height),
      stride(natural_stride(width, format)),
      format(format),
      meta(nullptr) {}

ImageSpec::ImageSpec(const ImageSpec& other)
    : width(other.width),
      height(other.height),
      stride(other.stride),
      format(other.format),
      meta(other.meta ? new MetaData(*other.meta) : nullptr) {}

ImageSpec& ImageSpec::operator=(const ImageSpec& other) {
    // The copy is made before any field changes, so a throwing allocation leaves *this as it was.
    MetaData* copy = other.meta ? new MetaData(*other.meta) : nullptr;  // safe on self
    width = other.width;
    height = other.height;
    stride = other.stride;
    format = other.format;
    // Only now is the old store released.
    delete meta;
    meta = copy;
    return *this;
}

ImageSpec::~ImageSpec() {
    delete meta;
}

// Bytes of one pixel; the formats returning 0 have their stride set by their own case in
// natural_stride.
u32 ImageSpec::bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case BGRA_U8:
            return 4;
        case G_U8:
            return 1;
        case BGRA_FLOAT:
            return 16;
        case G_FLOAT:
            return 4;
        case YCBCR_422_8:
            return 3;
        case DV_NTSC:
            return 0;
        case YCBCR_422_10:
            return 0;
        case YCBCR_444_FLOAT:
            return 12;
        case CINEON:
            return 4;
        case G_U16:
            return 2;
        case DV100_1080i60:
            return 0;
        case DV50_NTSC:
            return 0;
        case BGRA_U16:
            return 8;
        case DNXHD_1080i60_10BIT:
            return 0;
        case INVALID_FORMAT:
            break;
    }
    // Reached only for INVALID_FORMAT or a value outside the enum.
    XTHROW("unknown format");
}

u32 ImageSpec::natural_stride(s32 width, PixelFormat format) {
    u32 w = u32(width);
    switch (format) {
        case YCBCR_422_8: {
            u32 s = 3 * w;
            // Three bytes per pixel, rounded up to a multiple of 12: width 5 gives 15, then 24.
            return s % 12 == 0 ? s : s - s % 12 + 12;
        }
        case YCBCR_422_10: {
            // A partial group counts whole: width 1280 gives 214 groups, 3424 bytes.
            u32 groups = w / 6 + (w % 6 != 0);  // six pixels per 16 bytes
            u32 b = 16 * groups;
            // Rounded up to a multiple of 128 bytes, since 8 groups are 128 bytes: 3424 becomes
            // 3456, while width 1920 gives 320 groups, 5120 bytes, unchanged.
            return groups % 8 == 0 ? b : (b & ~127u) + 128;
        }
        case DV_NTSC:
            // These formats have a fixed row size that the assertion ties to one width.
            XASSERT(width == 720);
            return 250;
        case DV50_NTSC:
            XASSERT(width == 720);
            return 500;
        case DV100_1080i60:
            XASSERT(width == 1280);
            return 445;
        case DNXHD_1080i60_10BIT:
            XASSERT(width == 1920);
            return 850;
        default:
            // Plain formats: BGRA_FLOAT at width 10 gives 160 bytes.
            return bytes_per_pixel(format) * w;
    }
}

const char* ImageSpec::pixel_format_str(PixelFormat format) {
    switch (format) {
        case BGRA_U8:
            return "BGRA_U8";
        case G_U8:
            return "G_U8";
        case BGRA_FLOAT:
            return "BGRA_FLOAT";
        case G_FLOAT:
            return "G_FLOAT";
        case YCBCR_422_8:
            return "YCBCR_422_8";
        case DV_NTSC:
            return "DV_NTSC";
        case YCBCR_422_10:
            return "YCBCR_422_10";
        case YCBCR_444_FLOAT:
            return "YCBCR_444_FLOAT";
        case CINEON:
            return "CINEON";
        case G_U16:
            return "G_U16";
        case DV100_1080i60:
            return "DV100_1080i60";
        case DV50_NTSC:
            return "DV50_NTSC";
        case BGRA_U16:
            return "BGRA_U16";
        case DNXHD_1080i60_10BIT:
            return "DNXHD_1080i60_10BIT";
        case INVALID_FORMAT:
            break;
    }
    XTHROW("unknown format");
}

template <typename T>
int ImageSpec::get_meta(const char* type, const char* tag, T& out) const {
    // With no store yet, returns 1 without looking; otherwise the store's own result.
    return meta ? meta->get_meta(type, tag, out) : 1;
}

template <typename T>
void ImageSpec::set_meta(const char* type, const char* tag, const T& value) {
    // The store is created on first write, so reading before any write never allocates.
    if (!meta) meta = new MetaData();
    meta->set_meta(type, tag, value);
}

// The templates are defined in this file, so only these three value types can be read or written
// from elsewhere.
template int ImageSpec::get_meta(const char*, const char*, float&) const;
template int ImageSpec::get_meta(const char*, const char*, String&) const;
template int ImageSpec::get_meta(const char*, const char*, Matrix4<float>&) const;
template void ImageSpec::set_meta(const char*, const char*, const float&);
template void ImageSpec::set_meta(const char*, const char*, const String&);
template void ImageSpec::set_meta(const char*, const char*, const Matrix4<float>&);

// Files the value under the type name MetaTraits gives for float, the same name get_meta needs to
// find it.
void ImageSpec::set_meta(const char* tag, float value) {
    set_meta(MetaTraits<float>::name, tag, value);
}

void ImageSpec::set_meta(const char* tag, const String& value) {
    set_meta(MetaTraits<String>::name, tag, value);
}

void ImageSpec::set_meta(const char* tag, const Matrix4<float>& value) {
    set_meta(MetaTraits<Matrix4<float>>::name, tag, value);
}

void ImageSpec::for_each_meta(MetaVisitor& v) const {
    if (meta) meta->for_each_meta(v);
}

// Prints the format name padded to 15 columns, a tab, width x height, then each metadata entry on
// the same line; no newline is written.
void ImageSpec::print() const {
    // One entry per visit, each appended to the same line.
    class HeaderPrinter : public MetaVisitor {
      public:
        int visit_float(const char* type, const char* tag, const float& value, s64&) override {
            std::printf(" \"%s %s\" [%f]", type, tag, value);
            return 0;
        }
        int visit_String(const char* type, const char* tag, const String& value, s64&) override {
            std::printf(" \"%s %s\" [\"%s\"]", type, tag, value.c_str());
            return 0;
        }
        int visit_m44f(const char* type, const char* tag, const Matrix4<float>& value,
                       s64&) override {
            std::printf(" \"%s %s\" [", type, tag);
            // %.9e keeps ten significant digits, enough to give back each float exactly.
            for (int i = 0; i < 16; i++) std::printf(i ? " %.9e" : "%.9e", value.v[i]);
            std::printf("]");
            return 0;
        }
    };

    std::printf("%-15s\t%d x %d", pixel_format_str(format), width, height);
    HeaderPrinter printer;
    for_each_meta(printer);
}

bool operator==(const ImageSpec& a, const ImageSpec& b) {
    if (a.width != b.width || a.height != b.height || a.stride != b.stride || a.format != b.format)
        return false;
    // Two specs without metadata are equal; one without and one with are not, whatever the store
    // holds.
    if (!a.meta || !b.meta) return !a.meta && !b.meta;
    return *a.meta == *b.meta;
}

}  // namespace Vren
