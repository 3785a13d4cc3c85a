/*
 * Writes a scanline EXR file through OpenEXR's C++ library, for any compression the options name.
 * The whole frame is first packed into one per-thread buffer, band by band in parallel. That
 * buffer is then handed to Imf::OutputFile as a frame buffer whose slices point into it, and
 * OpenEXR compresses and writes it through a PendingStream. Exceptions other than UserError become
 * the file's failure, and an error the file kept after writing fails it too.
 */
#include "lib/plate/exr_imf_writer.h"

#include <IlmThreadPool.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMatrixAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "lib/plate/chunk_loop.h"
#include "lib/plate/imf_pending_stream.h"

namespace {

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
    // Reached only for a value outside the named compressions.
    return Imf::NO_COMPRESSION;
}

Imath::M44f to_matrix(const float* m) {
    Imath::M44f out;
    // Both layouts are 16 floats row by row, so the plan's matrix is copied as it is.
    std::memcpy(out.x, m, sizeof(out.x));
    return out;
}

Imath::V2f to_v2f(const float xy[2]) {
    return Imath::V2f(xy[0], xy[1]);
}

// The plan's header. Raises UserError for an attribute OpenEXR refuses.
Imf::Header imf_header(const ExrHeaderPlan& plan, const PendingFile& file) {
    Imf::Header header(plan.width, plan.height, plan.pixel_aspect);
    header.compression() = imf_compression(plan.compression);
    const Imf::PixelType type = plan.half ? Imf::HALF : Imf::FLOAT;
    for (const ExrChannel& ch : plan.channels)
        header.channels().insert(ch.name, Imf::Channel(type));
    if (plan.has_chromaticities) {
        const ExrHeaderPlan::Primaries& p = plan.chromaticities;
        Imf::addChromaticities(header, Imf::Chromaticities(to_v2f(p.red), to_v2f(p.green),
                                                           to_v2f(p.blue), to_v2f(p.white)));
    }
    for (const FrameAttribute& a : plan.attributes) {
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

}  // namespace

void write_exr_with_imf(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer,
                        int threads) {
    // The buffer stays with the thread from frame to frame, so a later frame no larger than this
    // one needs no new allocation. It holds every line of the frame at once.
    thread_local std::vector<uint8_t> kept_pixels;
    std::vector<uint8_t>& pixels = kept_pixels;  // this thread's, for every thread
    pixels.resize(size_t(plan.height) * packer.line_bytes());
    const int band_rows = 16;
    // Bands of 16 lines are packed in parallel; each fills only its own lines of the buffer,
    // starting at y0 × line_bytes.
    ChunkLoop(threads).run((plan.height + band_rows - 1) / band_rows, [&](int band) {
        const int y0 = band * band_rows, y1 = std::min(plan.height, y0 + band_rows);
        packer.pack(y0, y1, pixels.data() + size_t(y0) * packer.line_bytes());
    });
    // OpenEXR compresses its line buffers on its own pool, which grows to the
    // most threads asked for; they are written in order, so the file is the
    // same on any number.
    threads = std::max(1, threads);
    // The global pool is only ever grown here, never shrunk.
    if (threads > 1 && IlmThread::ThreadPool::globalThreadPool().numThreads() < threads)
        Imf::setGlobalThreadCount(threads);

    PendingStream stream(file);
    try {
        Imf::Header header = imf_header(plan, file);
        // Each channel's samples of a scanline follow the previous channel's.
        Imf::FrameBuffer buffer;
        const Imf::PixelType type = plan.half ? Imf::HALF : Imf::FLOAT;
        // For example, with sample_bytes 4 and width 100, a plane is 400 bytes. Channel i's slice
        // then starts 400 × i bytes into each line, steps 4 bytes per pixel and steps line_bytes
        // per line.
        const size_t sample = size_t(packer.sample_bytes());
        const size_t plane = size_t(plan.width) * sample;
        for (size_t i = 0; i < plan.channels.size(); ++i)
            buffer.insert(plan.channels[i].name,
                          Imf::Slice(type, reinterpret_cast<char*>(pixels.data() + i * plane),
                                     sample, packer.line_bytes()));
        // threads is passed on so that the file's line buffers are compressed on the global pool.
        Imf::OutputFile out(stream, header, threads);
        out.setFrameBuffer(buffer);
        // All lines go out in one call, since the buffer holds the whole frame.
        out.writePixels(plan.height);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw file.failure(e.what());
    }
    if (!file.error().empty()) throw file.failure(file.error());
}
