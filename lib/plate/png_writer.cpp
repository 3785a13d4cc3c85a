/*
 * Encodes a frame's colour as an 8-bit sRGB PNG preview. The frame is first turned into byte rows,
 * then handed to libpng, whose output goes through a callback into an atomic file. libpng's errors
 * leave through longjmp to encode_png's setjmp. The reason travels in PngSink, so
 * write_png_preview can raise a UserError with it, and the uncommitted file is not kept.
 */
#include "lib/plate/png_writer.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <string>
#include <vector>

#include "lib/common/user_error.h"
#include "osapi/atomic_file_write.h"

namespace {

struct PngSink {
    OSAPI::AtomicFileWrite* file;
    std::string error;  // set when a write failed
};

// The file's exception is caught and turned into text here, so that only libpng's own longjmp
// leaves the callback.
void png_write_cb(png_structp png, png_bytep data, png_size_t n) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        sink->file->write(data, n);
    } catch (const Xception& e) {
        sink->error = e.text().c_str();
        failed = true;
    }
    // Outside the handler: png_error leaves through longjmp.
    if (failed) png_error(png, "write failed");
}

// Nothing is buffered in the sink, so there is nothing to flush.
void png_flush_cb(png_structp) {}

void png_error_cb(png_structp png, png_const_charp msg) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // A write failure's own text, kept first, wins over libpng's generic "write failed".
    if (sink && sink->error.empty()) sink->error = msg;
    png_longjmp(png, 1);
}

// Warnings are dropped.
void png_warning_cb(png_structp, png_const_charp) {}

// libpng reports errors by longjmp back here, so this function keeps no
// objects with destructors; false on failure, with the reason in sink->error.
bool encode_png(PngSink* sink, png_uint_32 width, png_uint_32 height, png_bytep* rows) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_error_cb, png_warning_cb);
    // With no struct created, sink->error stays empty, and the caller reports that as out of
    // memory.
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Every libpng error after this point returns here with a non-zero value. The structs are then
    // freed and false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, png_write_cb, png_flush_cb);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Marks the bytes as sRGB, which matches what srgb_byte encodes.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

unsigned char srgb_byte(float linear) {
    // One test catches zero, negatives and NaN.
    if (!(linear > 0.0f)) return 0;  // NaN too
    if (linear >= 1.0f) return 255;
    float c =
        linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return (unsigned char)std::lround(c * 255.0f);
}

void write_png_preview(const std::string& path, const RgbaFrame& frame, double exposure) {
    // Exposure is in stops: 1 doubles every value and -1 halves it.
    const float gain = float(std::exp2(exposure));
    std::vector<unsigned char> rows(size_t(frame.width) * size_t(frame.height) * 3);
    for (int y = 0; y < frame.height; ++y) {
        const float* src = frame.row(y);
        unsigned char* dst = rows.data() + size_t(y) * size_t(frame.width) * 3;
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = srgb_byte(src[x * 4 + c] * gain);
    }

    // libpng takes one pointer per row, top row first, the same order as the frame.
    std::vector<png_bytep> pointers(size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        pointers[size_t(y)] = rows.data() + size_t(y) * size_t(frame.width) * 3;
    OSAPI::AtomicFileWrite file(path.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    PngSink sink{&file, {}};
    // A failed encode throws before commit(), so no file is left at `path`.
    if (!encode_png(&sink, png_uint_32(frame.width), png_uint_32(frame.height), pointers.data()))
        throw UserError("cannot write '" + path +
                        "': " + (sink.error.empty() ? "out of memory" : sink.error));
    file.commit();
}
