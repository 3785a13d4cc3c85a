/*
 * Reads a whole small file into a string. It first checks, on the open descriptor, that the file
 * is regular and within MAX_TEXT_FILE_BYTES, then reads 1 MiB chunks until end of file. Each
 * failure becomes a UserError that starts with `what` and the path.
 */
#include "lib/common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/common/user_error.h"
#include "osapi/interruption.h"

namespace {

// Names the file's type for the error message; any type not listed gets the generic wording.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    return "it is not a regular file";
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string read_text_file(const std::string& path, const char* what) {
    const std::string cannot = std::string("cannot read ") + what + " '" + path + "': ";
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly forever.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) throw UserError(cannot + std::strerror(errno));
    struct stat st;
    // fstat on the descriptor, not stat on the path, so the file checked is the one being read.
    if (::fstat(file.fd, &st) != 0) throw UserError(cannot + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw UserError(cannot + kind_of(st.st_mode));
    const std::string too_large = cannot + "it is larger than " +
                                  std::to_string(MAX_TEXT_FILE_BYTES) +
                                  " bytes, the most such a file may hold";
    if (size_t(st.st_size) > MAX_TEXT_FILE_BYTES) throw UserError(too_large);

    std::string text;
    // The stat size is only a capacity hint; the loop stops at end of file instead.
    text.reserve(size_t(st.st_size));
    std::vector<char> chunk(1 << 20);
    for (;;) {
        // A stop request is honoured before each chunk.
        OSAPI::stop_if_interrupted();
        const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError(cannot + std::strerror(errno));
        if (n == 0) break;
        // The file may grow while it is read.
        if (text.size() + size_t(n) > MAX_TEXT_FILE_BYTES) throw UserError(too_large);
        text.append(chunk.data(), size_t(n));
    }
    return text;
}
