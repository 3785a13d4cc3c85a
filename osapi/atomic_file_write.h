#pragma once
// Writes a file under a temporary name ("<path>.inprogress") and renames it over
// the final name only once the writing is complete, so that a reader sees either
// the old file or the whole new one. An unfinished writer removes its temporary
// file when destroyed.
//
// The caller writes through fd and closes it: after complete(), which still needs
// it open, or after complete_nosync() or abort(). The object never closes fd.
#include "base/string.h"
#include "osapi/osapi-common.h"

namespace OSAPI {

class AtomicFileWrite {
  public:
    // Opens the temporary name with open(tmp, mode): WRITE creates or truncates it.
    AtomicFileWrite(const char* path, int mode);
    AtomicFileWrite(const AtomicFileWrite&) = delete;
    AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;
    // A removal of the temporary file that fails is reported as a warning.
    ~AtomicFileWrite();

    // A writer that also serves as a lock: the temporary file is created
    // exclusively, so while one writer holds it a second one gets null. Null too
    // for any other failure to create it. The caller owns the result.
    static AtomicFileWrite* exclusive(const char* path);

    // Makes the data durable, then renames the temporary file into place.
    void complete();
    // Renames without flushing the data to stable storage first.
    void complete_nosync();
    // Removes the temporary file; the final one is left as it was.
    void abort();

    String path;
    String tmp;
    fd_t fd;
    bool done;

  private:
    AtomicFileWrite(const char* path, const String& tmp, fd_t fd);
};

}  // namespace OSAPI
