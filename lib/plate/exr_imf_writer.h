#pragma once
// Writes an EXR file through OpenEXR's C++ library and its own compressors:
// for the compressions the core writer (lib/plate/exr_core_writer.h) does
// not do itself.
#include "lib/plate/exr_header_plan.h"
#include "lib/plate/pending_file.h"
#include "lib/plate/scanline_packer.h"

// Lines are packed and compressed on at most `threads` threads; the file's
// bytes do not depend on how many. Throws UserError naming the file.
void write_exr_with_imf(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer,
                        int threads);
