#pragma once
// File streams: a disk file's descriptor as an Input or an Output, so that the
// buffered streams can read and write files.
#include "base/array.h"
#include "base/io.h"
#include "osapi/osapi-common.h"

namespace OSAPI {

// Reads a DiskFile (not owned). Keeps its own position, starting at 0; nothing
// else may move the descriptor's file position while it is in use.
class FileInput : public Input {
  public:
    explicit FileInput(DiskFile& file) : pos(0), file(file) {}

    s64 curpos() const override { return pos; }
    // One read: the count it returned, 0 at the end of the file or when the
    // descriptor would block.
    int read(char* dst, int n) override;
    s64 seek_from_start(long long p) override;
    s64 seek_from_curpos(long long d) override;

    s64 pos;
    DiskFile& file;
};

// Writes a DiskFile (not owned), all bytes of each write.
class FileOutput : public Output {
  public:
    explicit FileOutput(DiskFile& file) : pos(0), file(file) {}

    s64 curpos() const override { return pos; }
    int write(const char* src, int n) override;
    s64 seek_from_start(long long p) override;
    s64 seek_from_curpos(long long d) override;

    s64 pos;
    DiskFile& file;
};

// A file, its output stream and a buffered writer in one object. On destruction
// the waiting bytes are flushed (a failure is reported as a warning) and the
// descriptor is closed, unless close_fd is false.
class BufferedFileOutput {
  public:
    static const int DEFAULT_BUFFER_SIZE = 64 * 1024;

    // Opens path with open(path, mode); the descriptor is closed on destruction.
    explicit BufferedFileOutput(const char* path, int mode = WRITE,
                                int buffer_size = DEFAULT_BUFFER_SIZE);
    // Writes to an open descriptor, which it takes over when close_fd is true.
    BufferedFileOutput(fd_t fd, bool close_fd, int buffer_size = DEFAULT_BUFFER_SIZE);
    BufferedFileOutput(const BufferedFileOutput&) = delete;
    BufferedFileOutput& operator=(const BufferedFileOutput&) = delete;
    ~BufferedFileOutput();

    int write(const char* src, int n) { return buffered->write(src, n); }
    void flush() { buffered->flush(); }
    s64 curpos() const { return buffered->curpos(); }

    DiskFile file;
    FileOutput output;
    scoped_ptr<BufferedOutput> buffered;
    bool close_fd;
};

}  // namespace OSAPI
