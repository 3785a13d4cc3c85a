/*
 * Allocates, clears, copies and releases the pixel block of an Image, tracing each allocation and
 * release on the standard error stream while TRACE_ALLOCATIONS is non-zero, and maps Error codes
 * to messages. Construction checks the size in 64 bits before any allocation, so a refused image
 * allocates nothing.
 */
#include "radavidiviro/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vren {

int TRACE_ALLOCATIONS = 0;

char* malloc_pixels(uword size) {
    // The trace is written in two parts around the allocation, so the returned pointer, null on
    // failure, is traced before the throw.
    if (TRACE_ALLOCATIONS) std::fprintf(stderr, "radavidiviro: malloc_pixels(%lu)", size);
    char* p = static_cast<char*>(std::malloc(size));
    if (TRACE_ALLOCATIONS) std::fprintf(stderr, " = %p\n", static_cast<void*>(p));
    if (!p) XTHROW("out of memory");
    return p;
}

char* calloc_pixels(uword size) {
    if (TRACE_ALLOCATIONS) std::fprintf(stderr, "radavidiviro: calloc_pixels(%lu)", size);
    char* p = static_cast<char*>(std::calloc(size, 1));
    if (TRACE_ALLOCATIONS) std::fprintf(stderr, " = %p\n", static_cast<void*>(p));
    if (!p) XTHROW("out of memory");
    return p;
}

void free_pixels(char* p, uword size) {
    if (TRACE_ALLOCATIONS)
        std::fprintf(stderr, "radavidiviro: free_pixels(%p, %lu)\n", static_cast<void*>(p), size);
    std::free(p);
}

Image::Image(const ImageSpec& spec)
    : ImageSpec(spec), pixels(nullptr), block(nullptr), allocated_size(0) {
    // The ImageSpec base is already copied here; if the assertion fails, its destructor releases
    // that copy of the metadata.
    XASSERT(spec.format != ImageSpec::INVALID_FORMAT);
    alloc(false);
}

Image::Image(const ImageSpec& spec, Blank)
    : ImageSpec(spec), pixels(nullptr), block(nullptr), allocated_size(0) {
    XASSERT(spec.format != ImageSpec::INVALID_FORMAT);
    alloc(true);
}

void Image::alloc(bool blank) {
    u64 bpp = bytes_per_pixel(format);
    // Sizes are checked in 64 bits and refused before anything is allocated,
    // rather than wrapped into a smaller block than the rows need.
    if (width < 0 || height < 0) XTHROW("negative image size %d x %d", width, height);
    // Zero bytes per pixel, as for the fixed-row formats, lets any stride pass. Example:
    // BGRA_FLOAT at width 640 needs 10240 bytes, so a stride of 100 is refused; width 2^28 needs
    // 2^32, which 64 bits hold without wrapping to 0.
    if (u64(stride) < bpp * u64(width))
        XTHROW("ImageSpec stride is too small for width - did you forget set_natural_stride?");
    // Height is non-negative here, so the u32 cast keeps it; 65537 rows of 65536 bytes give
    // 4295032832, just over the 32-bit limit.
    u64 size = u64(u32(height)) * stride;
    if (size > 0xffffffffu)
        XTHROW("image of %d rows of %u bytes is too large: %llu bytes", height, stride,
               (unsigned long long)size);
    block = blank ? calloc_pixels(uword(size)) : malloc_pixels(uword(size));
    allocated_size = uword(size);
    pixels = block;
}

Image::~Image() {
    if (block) free_pixels(block, allocated_size);
    // The fields are left at values no valid image has, before the ImageSpec destructor releases
    // the metadata.
    width = height = -666;
    stride = 0;
    format = INVALID_FORMAT;
}

void Image::free() {
    if (!block) return;
    free_pixels(block, allocated_size);
    // Recorded so that the destructor does not release the block again.
    block = pixels = nullptr;
    allocated_size = 0;
}

void Image::make_blank() {
    if (block) std::memset(block, 0, allocated_size);
}

void Image::copy_from(const Image& other) {
    if (width != other.width || height != other.height || format != other.format ||
        stride != other.stride)
        XTHROW("formats don't match\n");
    if (!block || !other.block) XTHROW("image pixels were already freed");
    // Equal height and stride make both blocks the same size, so allocated_size fits both.
    std::memcpy(block, other.block, allocated_size);
}

void Image::dump() const {
    std::printf("Image (allocated_size %lu at %p) ", allocated_size, static_cast<void*>(pixels));
    print();
}

namespace {
// Indexed by Error code, in the order of its enumerators.
const char* const messages[12] = {
    "OK",
    "unknown error",
    "error opening file",
    "error stat()ing file",
    "error allocating memory",
    "error reading from file",
    "file is too short",
    "unknown file format",
    "invalid file",
    "operation cannot be performed on this image format",
    "error writing to file",
    "unimplemented image format translation",
};
}  // namespace

const char* Error::strerror() const {
    return code >= 0 && code < 12 ? messages[code] : "unrecognised error code";
}

String Error::text() const {
    if (code >= 0 && code < 12) return String(messages[code]);
    // Outside the table the code is appended, as in "unrecognised error code 12".
    return String::fmt("%s %d", strerror(), code);
}

void Error::print() const {
    std::fprintf(stderr, "radavidiviro error: %s\n", text().c_str());
}

}  // namespace Vren
