#pragma once
// Writes an EXR file with no compression, ZIPS or ZIP through OpenEXR's core
// library: the chunks are packed and deflated here (lib/plate/zip_chunk.h),
// as libdeflate is several times faster than OpenEXR's zlib.
#include "lib/plate/exr_header_plan.h"
#include "lib/plate/pending_file.h"
#include "lib/plate/scanline_packer.h"

// Chunks are made on at most `threads` threads; the file's bytes do not depend
// on how many. Throws UserError naming the file.
void write_exr_with_core(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer,
                         int threads);
