#include "lib/plate/exr_core_writer.h"

#include <openexr.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lib/plate/chunk_loop.h"
#include "lib/plate/encoded_chunk.h"

namespace {

// What the OpenEXR context writes through and reports to.
struct Target {
    PendingFile& file;
    // What the writing raised (a stop asked for while it waited): it cannot
    // pass through OpenEXR's C code, so it is raised again once out of it.
    std::exception_ptr raised;
};

int64_t write_at(exr_const_context_t, void* user, const void* buffer, uint64_t size,
                 uint64_t offset, exr_stream_error_func_ptr_t) {
    Target& t = *static_cast<Target*>(user);
    try {
        return t.file.write_at(buffer, size, offset) ? int64_t(size) : -1;
    } catch (...) {
        if (!t.raised) t.raised = std::current_exception();
        return -1;
    }
}

// The file being written on this thread. OpenEXR calls the error handler with
// the context locked, so the handler cannot ask the context for its user data.
thread_local Target* current_target = nullptr;

void keep_error(exr_const_context_t, exr_result_t, const char* message) {
    if (current_target) current_target->file.keep_error(message);
}

// An OpenEXR write context, finished however the writing ends.
class ExrContext {
  public:
    explicit ExrContext(Target& target) : target_(target) {
        current_target = &target;
        exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
        init.user_data = &target;
        init.write_fn = write_at;
        init.error_handler_fn = keep_error;
        exr_result_t r =
            exr_start_write(&ctxt_, target.file.temporary_path(), EXR_WRITE_FILE_DIRECTLY, &init);
        if (r != EXR_ERR_SUCCESS) {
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
        if (target_.raised) std::rethrow_exception(target_.raised);
        if (r == EXR_ERR_SUCCESS) return;
        const std::string& kept = target_.file.error();
        throw target_.file.failure(what + ": " +
                                   (kept.empty() ? exr_get_default_error_message(r) : kept));
    }
    // Writes the offset table and closes the context.
    void finish() { check(exr_finish(&ctxt_), "finishing the file"); }

  private:
    Target& target_;
    exr_context_t ctxt_ = nullptr;
};

exr_compression_t core_compression(ExrCompression c) {
    switch (c) {
        case ExrCompression::ZIPS:
            return EXR_COMPRESSION_ZIPS;
        case ExrCompression::ZIP:
            return EXR_COMPRESSION_ZIP;
        default:
            return EXR_COMPRESSION_NONE;
    }
}

exr_attr_m44f_t to_m44f(const float* m) {
    exr_attr_m44f_t out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

// The plan's header, as the part's attributes.
void add_header(const ExrContext& exr, int part, const ExrHeaderPlan& plan) {
    exr_context_t c = exr.get();
    exr.check(exr_initialize_required_attr_simple(c, part, plan.width, plan.height,
                                                  core_compression(plan.compression)),
              "describing the image");
    exr.check(exr_set_pixel_aspect_ratio(c, part, plan.pixel_aspect), "pixelAspectRatio");
    for (const ExrChannel& ch : plan.channels)
        exr.check(exr_add_channel(c, part, ch.name, plan.half ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT,
                                  EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
                  std::string("channel ") + ch.name);
    if (plan.has_chromaticities) {
        const ExrHeaderPlan::Primaries& p = plan.chromaticities;
        exr_attr_chromaticities_t chroma = {p.red[0],  p.red[1],  p.green[0], p.green[1],
                                            p.blue[0], p.blue[1], p.white[0], p.white[1]};
        exr.check(exr_attr_set_chromaticities(c, part, "chromaticities", &chroma),
                  "attribute 'chromaticities'");
    }
    for (const FrameAttribute& a : plan.attributes) {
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
}

}  // namespace

void write_exr_with_core(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer,
                         int threads) {
    Target target{file, nullptr};
    ExrContext exr(target);
    exr_context_t c = exr.get();
    int part = 0;
    exr.check(exr_add_part(c, nullptr, EXR_STORAGE_SCANLINE, &part), "adding the image");
    add_header(exr, part, plan);
    exr.check(exr_write_header(c), "the header");

    const bool zip = plan.compression != ExrCompression::NONE;
    const int lines = plan.compression == ExrCompression::ZIP ? 16 : 1;  // per chunk
    const int chunks = (plan.height + lines - 1) / lines;
    // Chunks are packed and compressed several at once and written in order:
    // each chunk's bytes depend on its lines alone, so the file is the same
    // on any number of threads. Slots are kept from frame to frame.
    thread_local std::vector<EncodedChunk> kept_slots;
    std::vector<EncodedChunk>& slots = kept_slots;  // this thread's, for every thread
    const int batch = std::max(1, threads) * 4;
    if (int(slots.size()) < batch) slots.resize(size_t(batch));
    ChunkLoop loop(threads);
    for (int first = 0; first < chunks; first += batch) {
        const int n = std::min(batch, chunks - first);
        loop.run(n, [&](int i) {
            const int y = (first + i) * lines;
            slots[size_t(i)].encode(packer, y, std::min(plan.height, y + lines), zip);
        });
        for (int i = 0; i < n; ++i) {
            const EncodedChunk& e = slots[size_t(i)];
            const int y = (first + i) * lines;
            exr.check(exr_write_scanline_chunk(c, part, y, e.data(), e.size()),
                      "scanlines from " + std::to_string(y));
        }
    }
    exr.finish();
}
