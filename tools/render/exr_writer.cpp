/*
 * Writes an RGBA float frame as a single-part, ZIP-compressed scanline EXR through OpenEXR's core
 * C library, into an atomic file committed at the end. Each chunk of up to 16 rows is transposed
 * from interleaved RGBA into per-channel planes, deflated by a per-thread encoder, and handed to
 * OpenEXR with the row it starts at. Bytes reach the temporary through pwrite at the offsets
 * OpenEXR asks for. The first error in words, whether from the write callback or from OpenEXR's
 * handler, is kept on Target and becomes the UserError's reason.
 */
#include "tools/render/exr_writer.h"

#include <unistd.h>

#include <openexr.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "osapi/atomic_file_write.h"
#include "tools/common/user_error.h"
#include "tools/render/zip_chunk.h"

namespace {

// Scanlines per chunk of a ZIP-compressed file.
const int kZipLines = 16;

// What the OpenEXR context writes through and reports to.
struct Target {
    // Its fd is written with pwrite and tmp names the temporary, so it must outlive the context.
    OSAPI::AtomicFileWrite& file;
    std::string error;  // the first failure, in words
};

int64_t write_at(exr_const_context_t, void* user, const void* buffer, uint64_t size,
                 uint64_t offset, exr_stream_error_func_ptr_t) {
    Target& t = *static_cast<Target*>(user);
    const char* p = static_cast<const char*>(buffer);
    // pwrite may write fewer bytes than asked, so the loop continues from where it stopped. A call
    // interrupted by a signal is retried.
    for (uint64_t done = 0; done < size;) {
        ssize_t n = pwrite(t.file.fd, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of zero is treated as a failure, since retrying it would loop without progress.
        if (n <= 0) {
            // Only the first failure is kept; later ones keep the original text.
            if (t.error.empty())
                t.error = n < 0 ? std::strerror(errno) : "the disk accepted nothing";
            return -1;
        }
        done += uint64_t(n);
    }
    return int64_t(size);
}

// The file being written on this thread. OpenEXR calls the error handler with
// the context locked, so the handler cannot ask the context for its user data.
thread_local Target* current_target = nullptr;

void keep_error(exr_const_context_t, exr_result_t, const char* message) {
    if (current_target && current_target->error.empty()) current_target->error = message;
}

// An OpenEXR write context, finished however the writing ends.
class ExrContext {
  public:
    explicit ExrContext(Target& target) : target_(target) {
        // Set before exr_start_write, so errors reported while starting reach this target.
        current_target = &target;
        exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
        init.user_data = &target;
        init.write_fn = write_at;
        init.error_handler_fn = keep_error;
        exr_result_t r =
            exr_start_write(&ctxt_, target.file.tmp.c_str(), EXR_WRITE_FILE_DIRECTLY, &init);
        if (r != EXR_ERR_SUCCESS) {
            // A context may exist even when starting fails. It is finished here because the
            // destructor does not run for a constructor that throws.
            if (ctxt_) exr_finish(&ctxt_);
            current_target = nullptr;
            check(r, "starting the file");
        }
    }
    ~ExrContext() {
        if (ctxt_) exr_finish(&ctxt_);
        current_target = nullptr;
    }
    ExrContext(const ExrContext&) = delete;
    ExrContext& operator=(const ExrContext&) = delete;

    exr_context_t get() const { return ctxt_; }

    void check(exr_result_t r, const std::string& what) const {
        // Unlike check in the plate writer, there is no kept exception here: write_at records
        // failures only as text.
        if (r == EXR_ERR_SUCCESS) return;
        // The message reads "cannot write 'PATH': WHAT: WHY", with OpenEXR's generic text as WHY
        // when nothing was kept.
        std::string why = target_.error.empty() ? exr_get_default_error_message(r) : target_.error;
        throw UserError("cannot write '" + std::string(target_.file.path.c_str()) + "': " + what +
                        ": " + why);
    }
    // Writes the offset table and closes the context.
    void finish() { check(exr_finish(&ctxt_), "finishing the file"); }

  private:
    Target& target_;
    exr_context_t ctxt_ = nullptr;
};

exr_attr_m44f_t to_m44f(const float* m) {
    exr_attr_m44f_t out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

// The raw bytes of the chunk starting at row y0: each scanline holds the A, B,
// G and R samples in turn (channels in name order), little-endian floats.
void pack_chunk(const RgbaFrame& frame, int y0, int y1, std::vector<float>& out) {
    const size_t w = size_t(frame.width);
    // resize keeps the vector's capacity, so the thread_local buffer is not reallocated for frames
    // of the same width.
    out.resize(size_t(y1 - y0) * w * 4);
    float* dst = out.data();
    for (int y = y0; y < y1; ++y, dst += 4 * w) {
        const float* row = frame.row(y);
        // Four planes of w floats each. A comes first, matching the order the channels are added
        // in write_exr.
        float *a = dst, *b = dst + w, *g = dst + 2 * w, *r = dst + 3 * w;
        size_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time: a 4x4 transpose turns RGBA RGBA RGBA RGBA
        // into RRRR GGGG BBBB AAAA.
        for (; x + 4 <= w; x += 4) {
            // Unaligned loads of 16 floats, four whole pixels, since row + 4 * x has no alignment
            // guarantee.
            __m128 p0 = _mm_loadu_ps(row + 4 * x), p1 = _mm_loadu_ps(row + 4 * x + 4);
            __m128 p2 = _mm_loadu_ps(row + 4 * x + 8), p3 = _mm_loadu_ps(row + 4 * x + 12);
            // After the transpose, p0 holds four reds, p1 four greens, p2 four blues and p3 four
            // alphas.
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            _mm_storeu_ps(r + x, p0);
            _mm_storeu_ps(g + x, p1);
            _mm_storeu_ps(b + x, p2);
            _mm_storeu_ps(a + x, p3);
        }
#endif
        // Handles what the SSE2 loop leaves, or the whole row without SSE2. For w = 1922, the
        // vector loop covers 1920 pixels and this loop the last 2.
        for (; x < w; ++x) {
            r[x] = row[4 * x];
            g[x] = row[4 * x + 1];
            b[x] = row[4 * x + 2];
            a[x] = row[4 * x + 3];
        }
    }
}

}  // namespace

void write_exr(const std::string& path, const RgbaFrame& frame,
               const std::vector<FrameAttribute>& attributes, const float* world_to_camera) {
    OSAPI::AtomicFileWrite file(path.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    Target target{file, {}};
    {
        // The inner scope ends the context before commit: the destructor finishes it even on a
        // throw, and a throw skips commit.
        ExrContext exr(target);
        exr_context_t c = exr.get();
        int part = 0;
        exr.check(exr_add_part(c, nullptr, EXR_STORAGE_SCANLINE, &part), "adding the image");
        // ZIP is always used here, so chunks are 16 scanlines apiece.
        exr.check(exr_initialize_required_attr_simple(c, part, frame.width, frame.height,
                                                      EXR_COMPRESSION_ZIP),
                  "describing the image");
        exr.check(exr_set_pixel_aspect_ratio(c, part, float(frame.pixel_aspect)),
                  "pixelAspectRatio");
        // Added in name order, the order pack_chunk lays out its planes.
        for (const char* name : {"A", "B", "G", "R"})
            exr.check(
                exr_add_channel(c, part, name, EXR_PIXEL_FLOAT, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
                std::string("channel ") + name);
        for (const FrameAttribute& a : attributes) {
            exr_result_t r = EXR_ERR_SUCCESS;
            switch (a.type) {
                case FrameAttribute::FLOAT:
                    r = exr_attr_set_float(c, part, a.name.c_str(), a.f);
                    break;
                case FrameAttribute::STRING:
                    r = exr_attr_set_string(c, part, a.name.c_str(), a.s.c_str());
                    break;
                case FrameAttribute::M44F: {
                    exr_attr_m44f_t m = to_m44f(a.m);
                    r = exr_attr_set_m44f(c, part, a.name.c_str(), &m);
                    break;
                }
            }
            exr.check(r, "attribute '" + a.name + "'");
        }
        // A null pointer means the file gets no worldToCamera attribute.
        if (world_to_camera) {
            exr_attr_m44f_t m = to_m44f(world_to_camera);
            exr.check(exr_attr_set_m44f(c, part, "worldToCamera", &m), "attribute 'worldToCamera'");
        }
        exr.check(exr_write_header(c), "the header");

        // Kept from frame to frame: each is half a megabyte at 1920 pixels.
        thread_local std::vector<float> raw;
        thread_local ZipChunkEncoder zip;
        // At 1080 rows this gives 68 chunks, the last starting at y = 1072 with 8 rows.
        for (int y = 0; y < frame.height; y += kZipLines) {
            pack_chunk(frame, y, std::min(frame.height, y + kZipLines), raw);
            ZipChunkEncoder::Encoded e = zip.encode(reinterpret_cast<const uint8_t*>(raw.data()),
                                                    raw.size() * sizeof(float));
            exr.check(exr_write_scanline_chunk(c, part, y, e.data, e.size),
                      "scanlines from " + std::to_string(y));
        }
        // Called explicitly so a failure while writing the offset table throws; the destructor's
        // exr_finish ignores its result.
        exr.finish();
    }
    file.commit();
}
