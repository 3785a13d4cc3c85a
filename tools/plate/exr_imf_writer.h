#pragma once
// Writes an EXR file through OpenEXR's C++ library, whose own compressors do
// every compression: for those the core writer (tools/plate/exr_core_writer.h)
// does not do itself.
#include "tools/plate/exr_header_plan.h"
#include "tools/plate/pending_file.h"
#include "tools/plate/scanline_packer.h"

// Throws UserError naming the file.
void write_exr_with_imf(PendingFile& file, const ExrHeaderPlan& plan, ScanlinePacker& packer);
