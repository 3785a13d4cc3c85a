// Opening files that must be regular files: databases and other inputs that
// are mapped or read whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/xception.h"
#include "osapi/osapi-unix.h"

namespace OSAPI {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a plain file";
}

}  // namespace

fd_t open_regular_file(const char* path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly forever.
    DiskFile file(open_with_flags(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, false));
    struct stat st;
    file.stat(&st);
    if (!S_ISREG(st.st_mode))
        XTHROW("opening file \"%s\": not a regular file (%s)", path, kind_of(st.st_mode));
    set_blocking(file.fd, true);
    fd_t fd = file.fd;
    file.fd = -1;
    return fd;
}

}  // namespace OSAPI
