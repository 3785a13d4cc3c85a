#include "osapi/file_streams.h"

#include <unistd.h>

namespace OSAPI {

namespace {

// Both streams keep their own position and make no system call for a seek that
// would not move it.
s64 seek_file(const DiskFile& file, s64& pos, long long offset, int whence) {
    if (whence == SEEK_SET ? offset == pos : offset == 0) return pos;
    pos = lseek(file.fd, offset, whence);
    return pos;
}

}  // namespace

int FileInput::read(char* dst, int n) {
    if (n < 1) return 0;
    sword r = read_short(file.fd, dst, uword(n));
    pos += r;
    return int(r);
}

s64 FileInput::seek_from_start(long long p) {
    return seek_file(file, pos, p, SEEK_SET);
}

s64 FileInput::seek_from_curpos(long long d) {
    return seek_file(file, pos, d, SEEK_CUR);
}

int FileOutput::write(const char* src, int n) {
    if (n < 1) return 0;
    sword r = OSAPI::write(file.fd, src, uword(n));
    pos += r;
    return int(r);
}

s64 FileOutput::seek_from_start(long long p) {
    return seek_file(file, pos, p, SEEK_SET);
}

s64 FileOutput::seek_from_curpos(long long d) {
    return seek_file(file, pos, d, SEEK_CUR);
}

BufferedFileOutput::BufferedFileOutput(const char* path, int mode, int buffer_size)
    : file(path, mode),
      output(file),
      buffered(new BufferedOutput(output, buffer_size)),
      close_fd(true) {}

BufferedFileOutput::BufferedFileOutput(fd_t fd, bool close_fd, int buffer_size)
    : file(fd),
      output(file),
      buffered(new BufferedOutput(output, buffer_size)),
      close_fd(close_fd) {}

BufferedFileOutput::~BufferedFileOutput() {
    // The buffered writer flushes as it goes (warning on failure), before the
    // descriptor is let go or closed.
    buffered.reset();
    if (!close_fd) file.fd = -1;
}

}  // namespace OSAPI
