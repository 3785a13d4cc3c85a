/*
 * Writes a frame as an EXR file along one of two OpenEXR paths, chosen by compression. For none,
 * ZIPS and ZIP, the core C library is handed scanline chunks that this code packs and deflates
 * itself. For every other compression, the C++ Imf library compresses from a frame buffer laid
 * over the whole packed image. Both paths write through a PendingFile into the atomic file, which
 * is committed only if the writer returns without throwing. OpenEXR's failures are kept and
 * rethrown as the file's failure, with OpenEXR's message or the kept one.
 */
#include "tools/plate/exr_writer.h"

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

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "osapi/atomic_file_write.h"
#include "tools/plate/exr_header_plan.h"
#include "tools/plate/pending_file.h"
#include "tools/plate/scanline_packer.h"
#include "tools/plate/zip_chunk.h"

namespace {

// ---- No compression and ZIP: our chunks through OpenEXR's core library -----

// What the OpenEXR context writes through and reports to.
struct Target {
    // Referred to for the whole core write; the Target itself lives on write_exr_with_core's
    // stack.
    PendingFile& file;
    // What the writing raised (a stop asked for while it waited): it cannot
    // pass through OpenEXR's C code, so it is raised again once out of it.
    std::exception_ptr raised;
};

// The core library's write callback. It returns the byte count on success and -1 on failure, and
// it catches everything, because an exception must not cross OpenEXR's C frames.
int64_t write_at(exr_const_context_t, void* user, const void* buffer, uint64_t size,
                 uint64_t offset, exr_stream_error_func_ptr_t) {
    Target& t = *static_cast<Target*>(user);
    try {
        return t.file.write_at(buffer, size, offset) ? int64_t(size) : -1;
    } catch (...) {
        // Only the first exception is kept; later failures on the same file still return -1.
        if (!t.raised) t.raised = std::current_exception();
        return -1;
    }
}

// The file being written on this thread. OpenEXR calls the error handler with
// the context locked, so the handler cannot ask the context for its user data.
thread_local Target* current_target = nullptr;

void keep_error(exr_const_context_t, exr_result_t, const char* message) {
    // Stored on the file, so check can report OpenEXR's own words in place of the generic message
    // for the result code.
    if (current_target) current_target->file.keep_error(message);
}

// An OpenEXR write context, finished however the writing ends.
class ExrContext {
  public:
    explicit ExrContext(Target& target) : target_(target) {
        // Set before exr_start_write, so an error reported while starting already reaches this
        // file's handler.
        current_target = &target;
        exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
        init.user_data = &target;
        init.write_fn = write_at;
        init.error_handler_fn = keep_error;
        exr_result_t r =
            exr_start_write(&ctxt_, target.file.temporary_path(), EXR_WRITE_FILE_DIRECTLY, &init);
        if (r != EXR_ERR_SUCCESS) {
            // A context may exist even when starting fails. It is finished here because the
            // destructor does not run for a constructor that throws, and current_target is cleared
            // before check throws.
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
        // A kept exception wins over any result code, even success, so whatever write_at caught is
        // raised unchanged.
        if (target_.raised) std::rethrow_exception(target_.raised);
        if (r == EXR_ERR_SUCCESS) return;
        // The handler's kept message is preferred over exr_get_default_error_message.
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

// Maps only the three compressions this path handles; write_exr sends every other value to
// write_exr_with_imf.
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
    // Copies the 16 floats in the order given, with no transpose.
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

// The plan's header, as the part's attributes.
void add_header(const ExrContext& exr, int part, const ExrHeaderPlan& plan) {
    exr_context_t c = exr.get();
    // Sets the data and display windows from width and height, and the part's compression.
    exr.check(exr_initialize_required_attr_simple(c, part, plan.width, plan.height,
                                                  core_compression(plan.compression)),
              "describing the image");
    exr.check(exr_set_pixel_aspect_ratio(c, part, plan.pixel_aspect), "pixelAspectRatio");
    // One channel per plan entry, half or float for all of them, with x and y sampling of 1.
    for (const ExrChannel& ch : plan.channels)
        exr.check(exr_add_channel(c, part, ch.name, plan.half ? EXR_PIXEL_HALF : EXR_PIXEL_FLOAT,
                                  EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
                  std::string("channel ") + ch.name);
    const ExrHeaderPlan::Primaries& p = plan.chromaticities;
    // Flattened as red x, y, green x, y, blue x, y, white x, y.
    exr_attr_chromaticities_t chroma = {p.red[0],  p.red[1],  p.green[0], p.green[1],
                                        p.blue[0], p.blue[1], p.white[0], p.white[1]};
    exr.check(exr_attr_set_chromaticities(c, part, "chromaticities", &chroma),
              "attribute 'chromaticities'");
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
        // Checked per attribute, so a refusal names the attribute.
        exr.check(r, "attribute '" + a.name + "'");
    }
}

void write_exr_with_core(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer) {
    Target target{file, nullptr};
    ExrContext exr(target);
    exr_context_t c = exr.get();
    int part = 0;
    // A single scanline part; its index comes back in part.
    exr.check(exr_add_part(c, nullptr, EXR_STORAGE_SCANLINE, &part), "adding the image");
    add_header(exr, part, plan);
    // The header must be written before any scanline chunk.
    exr.check(exr_write_header(c), "the header");

    // ZIPS and ZIP differ here only in lines per chunk. At a height of 1080, ZIP gives 68 chunks,
    // the last starting at y = 1072 with 8 lines.
    const bool zip = plan.compression != ExrCompression::NONE;
    const int lines = plan.compression == ExrCompression::ZIP ? 16 : 1;  // per chunk
    // Kept from frame to frame: each is a fraction of a megabyte at 1920 pixels.
    thread_local std::vector<uint8_t> raw;
    // One compressor per thread, reused across frames.
    thread_local ZipChunk deflate;
    for (int y = 0; y < plan.height; y += lines) {
        packer.pack(y, std::min(plan.height, y + lines), raw);
        // With no compression, the packed bytes are handed on unchanged.
        ZipChunk::Encoded e = zip ? deflate.encode(raw.data(), raw.size())
                                  : ZipChunk::Encoded{raw.data(), raw.size()};
        // Each chunk is identified by its first scanline, y.
        exr.check(exr_write_scanline_chunk(c, part, y, e.data, e.size),
                  "scanlines from " + std::to_string(y));
    }
    // Called explicitly so a failure while writing the offset table is thrown; the destructor's
    // exr_finish ignores its result.
    exr.finish();
}

// ---- Every other compression: OpenEXR's own compressors ---------------------

// OpenEXR's output, at the positions it asks for. A failure is kept by the
// file too: OpenEXR swallows errors raised while it closes a file.
class PendingStream : public Imf::OStream {
  public:
    explicit PendingStream(PendingFile& file) : Imf::OStream(file.path()), file_(file) {}

    void write(const char c[], int n) override {
        // OStream::write returns nothing, so a failed write can only be reported by throwing, with
        // the file's kept error.
        if (!file_.write_at(c, size_t(n), pos_)) throw file_.failure(file_.error());
        pos_ += uint64_t(n);
    }
    uint64_t tellp() override { return pos_; }
    // Only moves the position; the next write lands there, so bytes already written can be written
    // again at an earlier offset.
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
    // Reached only for a value outside the listed enumerators.
    return Imf::NO_COMPRESSION;
}

Imath::M44f to_matrix(const float* m) {
    Imath::M44f out;
    // Copies the 16 floats straight into the 4×4 array, with no transpose.
    std::memcpy(out.x, m, sizeof(out.x));
    return out;
}

Imath::V2f to_v2f(const float xy[2]) {
    return Imath::V2f(xy[0], xy[1]);
}

// The plan's header. Raises UserError for an attribute OpenEXR refuses.
Imf::Header imf_header(const ExrHeaderPlan& plan, const PendingFile& file) {
    // The width and height set the data and display windows; the pixel aspect goes into the header
    // too.
    Imf::Header header(plan.width, plan.height, plan.pixel_aspect);
    header.compression() = imf_compression(plan.compression);
    const Imf::PixelType type = plan.half ? Imf::HALF : Imf::FLOAT;
    for (const ExrChannel& ch : plan.channels)
        header.channels().insert(ch.name, Imf::Channel(type));
    const ExrHeaderPlan::Primaries& p = plan.chromaticities;
    Imf::addChromaticities(header, Imf::Chromaticities(to_v2f(p.red), to_v2f(p.green),
                                                       to_v2f(p.blue), to_v2f(p.white)));
    for (const FrameAttribute& a : plan.attributes) {
        // Header::insert may throw when OpenEXR refuses an attribute; the catch turns that into
        // the file's failure, naming the attribute.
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
    return header;
}

void write_exr_with_imf(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer) {
    thread_local std::vector<uint8_t> pixels;
    // Packs the whole frame up front, because the frame buffer below must cover every scanline
    // before writePixels.
    packer.pack(0, plan.height, pixels);

    PendingStream stream(file);
    try {
        Imf::Header header = imf_header(plan, file);
        // Each channel's samples of a scanline follow the previous channel's.
        Imf::FrameBuffer buffer;
        const Imf::PixelType type = plan.half ? Imf::HALF : Imf::FLOAT;
        // Slice i starts i planes into the first scanline. At 1920 float pixels a plane is 7680
        // bytes, so the third channel starts at byte 15360. The x stride is one sample; the y
        // stride is the packer's whole line.
        const size_t sample = size_t(packer.sample_bytes());
        const size_t plane = size_t(plan.width) * sample;
        for (size_t i = 0; i < plan.channels.size(); ++i)
            buffer.insert(plan.channels[i].name,
                          Imf::Slice(type, reinterpret_cast<char*>(pixels.data() + i * plane),
                                     sample, packer.line_bytes()));
        // The Imf library writes through stream, which places each byte at its position in the
        // pending file.
        Imf::OutputFile out(stream, header);
        out.setFrameBuffer(buffer);
        out.writePixels(plan.height);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw file.failure(e.what());
    }
    // out is destroyed at the end of the try block, and OpenEXR swallows errors raised while it
    // closes. So the file's kept error is checked here, after closing.
    if (!file.error().empty()) throw file.failure(file.error());
}

}  // namespace

size_t write_exr(const std::string& path, const RgbaFrame& frame,
                 const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                 const ExrOptions& options) {
    // Bytes go to a temporary that takes the name path only at commit, so a throw leaves no
    // partial file at path.
    OSAPI::AtomicFileWrite file(path.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    const ExrHeaderPlan plan = plan_exr_header(frame, attributes, world_to_camera, options);
    ScanlinePacker packer(frame, plan, options);
    PendingFile pending(file);
    // ZIP through libdeflate, which is several times faster than OpenEXR's zlib.
    switch (options.compression) {
        case ExrCompression::NONE:
        case ExrCompression::ZIPS:
        case ExrCompression::ZIP:
            write_exr_with_core(pending, plan, packer);
            break;
        default:
            write_exr_with_imf(pending, plan, packer);
            break;
    }
    // Reached only when the chosen writer returned without throwing.
    file.commit();
    return packer.clamped();
}
