/*
 * Writes at given offsets through the OS layer and keeps the first failure in words, so the
 * writer's final error can name it.
 */
#include "lib/plate/pending_file.h"

#include <cstring>

#include "osapi/osapi-common.h"

bool PendingFile::write_at(const void* data, size_t n, uint64_t offset) {
    const int err = OSAPI::pwrite_can_fail(file_.fd, static_cast<const char*>(data), n, offset);
    if (err == 0) return true;
    // A positive result is an errno code and gets its system text. Any other failure gets a text
    // of its own.
    keep_error(err > 0 ? std::strerror(err) : "the disk accepted nothing");
    return false;
}

void PendingFile::keep_error(const std::string& why) {
    if (error_.empty()) error_ = why;
}

UserError PendingFile::failure(const std::string& why) const {
    return UserError("cannot write '" + std::string(path()) + "': " + why);
}
