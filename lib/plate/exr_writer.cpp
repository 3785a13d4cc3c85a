/*
 * Writes a frame as EXR. It plans the header, packs scanlines through one packer shared by both
 * back ends, and picks the back end by compression. The file takes its final name only after every
 * scanline has been packed and found free of NaN.
 */
#include "lib/plate/exr_writer.h"

#include "lib/plate/exr_core_writer.h"
#include "lib/plate/exr_header_plan.h"
#include "lib/plate/exr_imf_writer.h"
#include "lib/plate/pending_file.h"
#include "lib/plate/scanline_packer.h"
#include "osapi/atomic_file_write.h"

size_t write_exr(const std::string& path, const RgbaFrame& frame,
                 const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                 const ExrOptions& options, int threads) {
    // Nothing reaches `path` before commit(), so a throw from any step below leaves no file there.
    OSAPI::AtomicFileWrite file(path.c_str(), OSAPI::WRITE, OSAPI::AtomicFileWrite::CLOSES_FD);
    const ExrHeaderPlan plan = plan_exr_header(frame, attributes, world_to_camera, options);
    ScanlinePacker packer(frame, plan, options);
    PendingFile pending(file);
    // ZIP through libdeflate, which is several times faster than OpenEXR's zlib.
    switch (options.compression) {
        // NONE, ZIPS and ZIP go through the core writer; every other compression goes through
        // OpenEXR's.
        case ExrCompression::NONE:
        case ExrCompression::ZIPS:
        case ExrCompression::ZIP:
            write_exr_with_core(pending, plan, packer, threads);
            break;
        default:
            write_exr_with_imf(pending, plan, packer, threads);
            break;
    }
    // A conversion that gave NaN leaves no file.
    packer.check_converted();
    file.commit();
    return packer.clamped();
}
