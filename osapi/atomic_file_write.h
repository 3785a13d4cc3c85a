#pragma once
// Writes a file under a temporary name and renames it over the final name only
// once the writing is complete, so that a reader sees either the old file or
// the whole new one.
//
// Every writer gets a temporary name of its own beside the final one
// ("<path>.XXXXXX.inprogress"), created exclusively and without following a
// link planted there, so two writers to one path never mix their data: the
// last complete rename wins. The name is registered with the interruption
// handler (osapi/interruption.h), which removes it when the program is asked
// to stop. An unfinished writer removes its temporary file when destroyed.
//
// A final path that is a character device (/dev/null, a terminal) is written
// in place: renaming over it would replace the device with a plain file. Any
// other final path that exists and is not a regular file is refused.
//
// With CALLER_CLOSES the caller writes through fd, closes it itself and
// finishes with complete(), complete_nosync() or abort(). With CLOSES_FD the
// caller writes through fd or write() and finishes with commit(); the object
// closes fd, also when the writing is abandoned.
#include "base/string.h"
#include "osapi/osapi-common.h"

namespace OSAPI {

class AtomicFileWrite {
  public:
    enum Ownership { CALLER_CLOSES, CLOSES_FD };

    // Creates the temporary file for writing (mode must be a write mode);
    // throws FileError naming `path` when it cannot.
    AtomicFileWrite(const char* path, int mode, Ownership ownership = CALLER_CLOSES);
    AtomicFileWrite(const AtomicFileWrite&) = delete;
    AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;
    // A removal of the temporary file that fails is reported as a warning.
    ~AtomicFileWrite();

    // A writer that also serves as a lock: the fixed temporary name
    // "<path>.inprogress" is created exclusively, so while one writer holds it
    // a second one gets null. Null too for any other failure to create it. The
    // caller owns the result.
    static AtomicFileWrite* exclusive(const char* path);

    // Writes all n bytes at the current position; throws FileError.
    void write(const void* data, uword n);
    // Makes the data durable, closes fd and renames the temporary file into
    // place; throws FileError (the temporary file is then removed).
    void commit();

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
    void publish(bool durable);
    void discard();

    int slot_ = -1;          // in the interruption handler's list of files to remove
    bool in_place_ = false;  // a character device, written directly
    bool owns_fd_ = false;
};

}  // namespace OSAPI
