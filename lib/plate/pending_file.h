#pragma once
// The unfinished file an EXR writer fills (osapi/atomic_file_write.h), written
// at any offset, as OpenEXR seeks back to fill in the offset table. OpenEXR
// reports some failures late, or swallows those raised while it closes a
// file, so the first failure is kept here, in words, for the error the writer
// raises at the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/common/user_error.h"
#include "osapi/atomic_file_write.h"

class PendingFile {
  public:
    explicit PendingFile(OSAPI::AtomicFileWrite& file) : file_(file) {}

    // The final path, and the temporary one being written.
    const char* path() const { return file_.path.c_str(); }
    const char* temporary_path() const { return file_.tmp.c_str(); }

    // Writes all n bytes at `offset`; false when they cannot all be written,
    // with the reason kept.
    bool write_at(const void* data, size_t n, uint64_t offset);

    // Keeps `why` unless a failure was kept before.
    void keep_error(const std::string& why);
    // The first failure, in words; empty while there is none.
    const std::string& error() const { return error_; }

    // "cannot write '<path>': <why>", naming the final path.
    UserError failure(const std::string& why) const;

  private:
    OSAPI::AtomicFileWrite& file_;
    std::string error_;
};
