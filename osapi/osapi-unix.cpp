// Descriptors: opening, closing, duplicating, flags, positions and sizes.
#include "osapi/osapi-unix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/xception.h"

namespace OSAPI {

// Any mode with bit 4 set gives -1, which open_with_flags reports as EINVAL without a system call.
// Otherwise, for example, WRITE gives O_WRONLY|O_CREAT|O_TRUNC, while READ or 0 gives O_RDONLY.
// EXCLUSIVE adds O_CREAT|O_EXCL even to a read-only mode.
int open_flags(int mode) {
    if (mode & 4) return -1;
    int flags;
    switch (mode & 3) {
        case WRITE:
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case READ | WRITE:
            flags = O_RDWR | O_CREAT | O_TRUNC;
            break;
        default:
            flags = O_RDONLY;
            break;
    }
    if (mode & EXCLUSIVE) flags |= O_CREAT | O_EXCL;
    return flags;
}

fd_t open_with_flags(const char* path, int flags, bool can_fail) {
    fd_t fd;
    int err;
    if (flags == -1) {
        // No system call was made: the mode itself is invalid.
        fd = -1;
        err = EINVAL;
    } else {
        // The permission argument is passed whenever the flags may include O_CREAT; only plain
        // O_RDONLY omits it.
        fd = flags == O_RDONLY ? ::open(path, flags) : ::open(path, flags, 0664);
        // errno is saved at once, before any later call can overwrite it.
        err = errno;
    }
    if (fd == -1) {
        // With can_fail set, both an invalid mode and a failed open return -1 instead of throwing.
        if (can_fail) return -1;
        XTHROW("opening file \"%s\": %s", path, std::strerror(err));
    }
    // If setting close-on-exec throws, the new descriptor is closed before rethrowing, so it is
    // not left open.
    try {
        close_on_exec(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

fd_t open(const char* path, int mode) {
    return open_with_flags(path, open_flags(mode), false);
}

fd_t open_can_fail(const char* path, int mode) {
    return open_with_flags(path, open_flags(mode), true);
}

void close_on_exec(fd_t fd) {
    int flags = ::fcntl(fd, F_GETFD);
    // Reading the flags first keeps the other descriptor flags while adding FD_CLOEXEC.
    if (flags == -1 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == -1)
        XTHROW("fcntl: %s", std::strerror(errno));
}

void set_blocking(fd_t fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) XTHROW("fcntl: %s", std::strerror(errno));
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(fd, F_SETFL, flags) == -1) XTHROW("fcntl: %s", std::strerror(errno));
}

fd_t dup(fd_t fd) {
    fd_t copy = ::dup(fd);
    if (copy == -1) XTHROW("dup: %s", std::strerror(errno));
    return copy;
}

void dup2(fd_t from, fd_t to) {
    // With equal descriptors, no system call is made.
    if (from == to) return;
    if (::dup2(from, to) == -1) XTHROW("dup2: %s", std::strerror(errno));
}

void close(fd_t fd) {
    // Never retried: the descriptor is released even when close reports EINTR.
    if (::close(fd) == -1) XTHROW("close: %s", std::strerror(errno));
}

s64 lseek(fd_t fd, s64 offset, int whence) {
    off_t pos = ::lseek(fd, offset, whence);
    if (pos == -1) XTHROW("lseek: %s", std::strerror(errno));
    return pos;
}

u64 getsize(fd_t fd) {
    struct stat st;
    if (::fstat(fd, &st) == -1) XTHROW("fstat: %s", std::strerror(errno));
    return st.st_size;
}

u64 getsize(const char* path) {
    struct stat st;
    if (::stat(path, &st) == -1) XTHROW("stat: %s", std::strerror(errno));
    return st.st_size;
}

void truncate(fd_t fd, s64 length) {
    if (::ftruncate(fd, length) == -1) XTHROW("ftruncate: %s", std::strerror(errno));
}

void sync(fd_t fd) {
    if (::fsync(fd) == -1) XTHROW("fsync: %s", std::strerror(errno));
}

// This does a full fsync, metadata included.
void datasync(fd_t fd) {
    sync(fd);
}

void sync() {
    ::sync();
}

sword get_page_size() {
    return ::sysconf(_SC_PAGESIZE);
}

// A second close sees -1 and returns, so closing twice is harmless.
void FileDescriptor::close() {
    if (fd == -1) return;
    // The descriptor is gone whatever close reports, so forget it first.
    fd_t old = fd;
    fd = -1;
    OSAPI::close(old);
}

void FileDescriptor::ioctl(int request, char* arg) {
    if (::ioctl(fd, request, arg) == -1) XTHROW("ioctl: %s", std::strerror(errno));
}

DiskFile::DiskFile(const char* path, int mode) : FileDescriptor(OSAPI::open(path, mode)) {}

// A failure is only warned about, because a throwing destructor would end the program, since
// destructors are noexcept by default.
DiskFile::~DiskFile() {
    if (fd == -1) return;
    if (::close(fd) == -1) XWARN("close: %s", std::strerror(errno));
    fd = -1;
}

void DiskFile::stat(struct stat* st) {
    if (::fstat(fd, st) == -1) XTHROW("fstat: %s", std::strerror(errno));
}

// st_mtime gives whole seconds.
s64 DiskFile::get_mtime() {
    struct stat st;
    stat(&st);
    return st.st_mtime;
}

}  // namespace OSAPI
