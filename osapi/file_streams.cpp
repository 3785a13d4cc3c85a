#include "osapi/file_streams.h"

#include <unistd.h>

namespace OSAPI {

int FileInput::read(char* dst, int n) {
    if (n < 1) return 0;
    sword r = read_short(file.fd, dst, uword(n));
    pos += r;
    return int(r);
}

s64 FileInput::seek_from_start(long long p) {
    if (p == pos) return pos;
    pos = lseek(file.fd, p, SEEK_SET);
    return pos;
}

s64 FileInput::seek_from_curpos(long long d) {
    if (d == 0) return pos;
    pos = lseek(file.fd, d, SEEK_CUR);
    return pos;
}

int FileOutput::write(const char* src, int n) {
    if (n < 1) return 0;
    sword r = OSAPI::write(file.fd, src, uword(n));
    pos += r;
    return int(r);
}

s64 FileOutput::seek_from_start(long long p) {
    if (p == pos) return pos;
    pos = lseek(file.fd, p, SEEK_SET);
    return pos;
}

s64 FileOutput::seek_from_curpos(long long d) {
    if (d == 0) return pos;
    pos = lseek(file.fd, d, SEEK_CUR);
    return pos;
}

BufferedFileOutput::BufferedFileOutput(const char* path, int mode, int buffer_size)
    : file(path, mode), output(file), buffered(new BufferedOutput(output, buffer_size)),
      close_fd(true) {}

BufferedFileOutput::BufferedFileOutput(fd_t fd, bool close_fd, int buffer_size)
    : file(fd), output(file), buffered(new BufferedOutput(output, buffer_size)),
      close_fd(close_fd) {}

BufferedFileOutput::~BufferedFileOutput() {
    // The buffered writer flushes as it goes (warning on failure), before the
    // descriptor is let go or closed.
    buffered.reset();
    if (!close_fd) file.fd = -1;
}

}  // namespace OSAPI
