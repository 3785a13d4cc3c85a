#include "tools/plate/exr_writer.h"

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfMatrixAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <openexr.h>

#include <cstring>
#include <exception>
#include <vector>

#include "osapi/atomic_file_write.h"
#include "tools/common/user_error.h"
#include "tools/plate/color_space.h"
#include "tools/plate/half_samples.h"
#include "tools/plate/pending_file.h"
#include "tools/plate/zip_chunk.h"

namespace {

// ---- The samples as the file stores them ----------------------------------

// The file's channels in EXR's order, by name, and where each comes from in a
// transformed RGBA pixel.
const char* const RGBA_NAMES[] = {"A", "B", "G", "R"};
const int RGBA_SOURCE[] = {3, 2, 1, 0};
const char* const RGB_NAMES[] = {"B", "G", "R"};
const int RGB_SOURCE[] = {2, 1, 0};

struct Layout {
    explicit Layout(const ExrOptions& o)
        : half(o.pixel_type == ExrPixelType::HALF),
          channels(o.channels == ExrChannels::RGBA ? 4 : 3),
          sample_bytes(half ? 2 : 4),
          names(channels == 4 ? RGBA_NAMES : RGB_NAMES),
          source(channels == 4 ? RGBA_SOURCE : RGB_SOURCE) {}

    size_t line_bytes(int width) const { return size_t(width) * size_t(channels * sample_bytes); }

    bool half;
    int channels;
    int sample_bytes;
    const char* const* names;
    const int* source;
};

// Turns rows of the frame into the bytes of EXR scanlines: each scanline holds
// every channel's samples in turn, little-endian.
class Packer {
  public:
    Packer(const RgbaFrame& frame, const ExrOptions& o)
        : frame_(frame), layout_(o), transform_(o.colorspace, o.alpha) {}

    const Layout& layout() const { return layout_; }
    size_t clamped() const { return clamped_; }

    void pack(int y0, int y1, std::vector<uint8_t>& out) {
        const size_t w = size_t(frame_.width), line = layout_.line_bytes(frame_.width);
        out.resize(size_t(y1 - y0) * line);
        for (int y = y0; y < y1; ++y) {
            uint8_t* dst = out.data() + size_t(y - y0) * line;
            if (layout_.half)
                pack_line(frame_.row(y), w, reinterpret_cast<uint16_t*>(dst));
            else
                pack_line(frame_.row(y), w, reinterpret_cast<float*>(dst));
        }
    }

  private:
    // Red, green and blue all +0.0.
    static bool is_black(const float* px) {
        uint32_t bits[3];
        std::memcpy(bits, px, sizeof bits);
        return (bits[0] | bits[1] | bits[2]) == 0;
    }

    // One scanline's float planes, as the file's channels are ordered.
    void pack_line(const float* row, size_t w, float* dst) {
        const int channels = layout_.channels;
        const int* source = layout_.source;
        for (size_t x = 0; x < w; ++x) {
            // Most of a star field is black sky, which every colour space and
            // alpha keep black: the same as apply() gives, without its work.
            size_t end = x;
            while (end < w && is_black(row + 4 * end)) ++end;
            if (end > x) {
                for (int c = 0; c < channels; ++c)
                    std::memset(dst + size_t(c) * w + x, 0, (end - x) * sizeof(float));
                x = end;
                if (x == w) break;
            }
            float px[4];
            transform_.apply(row + 4 * x, px);
            for (int c = 0; c < channels; ++c) dst[size_t(c) * w + x] = px[source[c]];
        }
    }

    void pack_line(const float* row, size_t w, uint16_t* dst) {
        line_.resize(w * size_t(layout_.channels));
        pack_line(row, w, line_.data());
        clamped_ += floats_to_halves(line_.data(), dst, line_.size());
    }

    const RgbaFrame& frame_;
    Layout layout_;
    OutputTransform transform_;
    std::vector<float> line_;
    size_t clamped_ = 0;
};

// ---- No compression and ZIP: our chunks through OpenEXR's core library -----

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

exr_attr_m44f_t to_m44f(const float* m) {
    exr_attr_m44f_t out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

void write_with_core(PendingFile& file, const RgbaFrame& frame,
                     const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                     const ExrOptions& o, Packer& packer) {
    Target target{file, nullptr};
    ExrContext exr(target);
    exr_context_t c = exr.get();
    const bool zip = o.compression != ExrCompression::NONE;
    const exr_compression_t compression = o.compression == ExrCompression::ZIP ? EXR_COMPRESSION_ZIP
                                          : o.compression == ExrCompression::ZIPS
                                              ? EXR_COMPRESSION_ZIPS
                                              : EXR_COMPRESSION_NONE;
    const int lines = o.compression == ExrCompression::ZIP ? 16 : 1;  // per chunk
    int part = 0;
    exr.check(exr_add_part(c, nullptr, EXR_STORAGE_SCANLINE, &part), "adding the image");
    exr.check(exr_initialize_required_attr_simple(c, part, frame.width, frame.height, compression),
              "describing the image");
    exr.check(exr_set_pixel_aspect_ratio(c, part, float(frame.pixel_aspect)), "pixelAspectRatio");
    const Layout& layout = packer.layout();
    for (int i = 0; i < layout.channels; ++i)
        exr.check(exr_add_channel(c, part, layout.names[i],
                                  layout.half ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT,
                                  EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
                  std::string("channel ") + layout.names[i]);
    const Chromaticities& ch = chromaticities(o.colorspace);
    exr_attr_chromaticities_t chroma = {float(ch.red[0]),   float(ch.red[1]),  float(ch.green[0]),
                                        float(ch.green[1]), float(ch.blue[0]), float(ch.blue[1]),
                                        float(ch.white[0]), float(ch.white[1])};
    exr.check(exr_attr_set_chromaticities(c, part, "chromaticities", &chroma),
              "attribute 'chromaticities'");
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
    if (world_to_camera) {
        exr_attr_m44f_t m = to_m44f(world_to_camera);
        exr.check(exr_attr_set_m44f(c, part, "worldToCamera", &m), "attribute 'worldToCamera'");
    }
    exr.check(exr_write_header(c), "the header");

    // Kept from frame to frame: each is a fraction of a megabyte at 1920 pixels.
    thread_local std::vector<uint8_t> raw;
    thread_local ZipChunk deflate;
    for (int y = 0; y < frame.height; y += lines) {
        packer.pack(y, std::min(frame.height, y + lines), raw);
        ZipChunk::Encoded e = zip ? deflate.encode(raw.data(), raw.size())
                                  : ZipChunk::Encoded{raw.data(), raw.size()};
        exr.check(exr_write_scanline_chunk(c, part, y, e.data, e.size),
                  "scanlines from " + std::to_string(y));
    }
    exr.finish();
}

// ---- Every other compression: OpenEXR's own compressors ---------------------

// OpenEXR's output, at the positions it asks for. A failure is kept by the
// file too: OpenEXR swallows errors raised while it closes a file.
class PendingStream : public Imf::OStream {
  public:
    explicit PendingStream(PendingFile& file) : Imf::OStream(file.path()), file_(file) {}

    void write(const char c[], int n) override {
        if (!file_.write_at(c, size_t(n), pos_)) throw file_.failure(file_.error());
        pos_ += uint64_t(n);
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t pos) override { pos_ = pos; }

  private:
    PendingFile& file_;
    uint64_t pos_ = 0;
};

Imf::Compression imf_compression(ExrCompression c) {
    switch (c) {
        case ExrCompression::NONE:
            return Imf::NO_COMPRESSION;
        case ExrCompression::RLE:
            return Imf::RLE_COMPRESSION;
        case ExrCompression::ZIPS:
            return Imf::ZIPS_COMPRESSION;
        case ExrCompression::ZIP:
            return Imf::ZIP_COMPRESSION;
        case ExrCompression::PIZ:
            return Imf::PIZ_COMPRESSION;
        case ExrCompression::PXR24:
            return Imf::PXR24_COMPRESSION;
        case ExrCompression::B44:
            return Imf::B44_COMPRESSION;
        case ExrCompression::DWAA:
            return Imf::DWAA_COMPRESSION;
        case ExrCompression::DWAB:
            return Imf::DWAB_COMPRESSION;
    }
    return Imf::NO_COMPRESSION;
}

Imath::M44f to_matrix(const float* m) {
    Imath::M44f out;
    std::memcpy(out.x, m, sizeof(out.x));
    return out;
}

void write_with_imf(PendingFile& file, const RgbaFrame& frame,
                    const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                    const ExrOptions& o, Packer& packer) {
    const Layout& layout = packer.layout();
    thread_local std::vector<uint8_t> pixels;
    packer.pack(0, frame.height, pixels);

    PendingStream stream(file);
    try {
        Imf::Header header(frame.width, frame.height, float(frame.pixel_aspect));
        header.compression() = imf_compression(o.compression);
        const Imf::PixelType type = layout.half ? Imf::HALF : Imf::FLOAT;
        Imf::FrameBuffer buffer;
        const size_t plane = size_t(frame.width) * size_t(layout.sample_bytes);
        for (int i = 0; i < layout.channels; ++i) {
            header.channels().insert(layout.names[i], Imf::Channel(type));
            buffer.insert(
                layout.names[i],
                Imf::Slice(type, reinterpret_cast<char*>(pixels.data() + size_t(i) * plane),
                           size_t(layout.sample_bytes), layout.line_bytes(frame.width)));
        }
        const Chromaticities& ch = chromaticities(o.colorspace);
        Imf::addChromaticities(
            header, Imf::Chromaticities(Imath::V2f(float(ch.red[0]), float(ch.red[1])),
                                        Imath::V2f(float(ch.green[0]), float(ch.green[1])),
                                        Imath::V2f(float(ch.blue[0]), float(ch.blue[1])),
                                        Imath::V2f(float(ch.white[0]), float(ch.white[1]))));
        for (const FrameAttribute& a : attributes) {
            try {
                switch (a.type) {
                    case FrameAttribute::FLOAT:
                        header.insert(a.name, Imf::FloatAttribute(a.f));
                        break;
                    case FrameAttribute::STRING:
                        header.insert(a.name, Imf::StringAttribute(a.s));
                        break;
                    case FrameAttribute::M44F:
                        header.insert(a.name, Imf::M44fAttribute(to_matrix(a.m)));
                        break;
                }
            } catch (const std::exception& e) {
                throw file.failure("attribute '" + a.name + "': " + e.what());
            }
        }
        if (world_to_camera) Imf::addWorldToCamera(header, to_matrix(world_to_camera));

        Imf::OutputFile out(stream, header);
        out.setFrameBuffer(buffer);
        out.writePixels(frame.height);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw file.failure(e.what());
    }
    if (!file.error().empty()) throw file.failure(file.error());
}

}  // namespace

size_t write_exr(const std::string& path, const RgbaFrame& frame,
                 const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                 const ExrOptions& options) {
    OSAPI::AtomicFileWrite file(path.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    Packer packer(frame, options);
    PendingFile pending(file);
    // ZIP through libdeflate, which is several times faster than OpenEXR's zlib.
    switch (options.compression) {
        case ExrCompression::NONE:
        case ExrCompression::ZIPS:
        case ExrCompression::ZIP:
            write_with_core(pending, frame, attributes, world_to_camera, options, packer);
            break;
        default:
            write_with_imf(pending, frame, attributes, world_to_camera, options, packer);
            break;
    }
    file.commit();
    return packer.clamped();
}
