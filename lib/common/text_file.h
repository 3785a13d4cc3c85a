#pragma once
// The tools' small text inputs (knob files, .chan cameras, colour configs),
// read whole: a regular file only (a FIFO would block, a device could run
// forever), of at most MAX_TEXT_FILE_BYTES, and a stop request ends the read.
#include <cstddef>
#include <string>

// 64 MiB: a million-key camera takes about a tenth of it.
const size_t MAX_TEXT_FILE_BYTES = size_t(64) << 20;

// The file's bytes. Throws UserError "cannot read <what> '<path>': <why>",
// and OSAPI::Interrupted when a stop is asked for while it reads.
std::string read_text_file(const std::string& path, const char* what);
