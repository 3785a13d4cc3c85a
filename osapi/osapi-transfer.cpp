// Reads and writes: whole transfers with their retry rules, and the single-shot read.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/xception.h"
#include "osapi/interruption.h"
#include "osapi/osapi-unix.h"

namespace OSAPI {

namespace {

// Interrupted and would-block calls are issued again at once, so a non-blocking
// descriptor is polled in a busy loop; a call interrupted because the program
// was asked to stop raises Interrupted instead.
bool retry(int err) {
    if (err == EINTR) stop_if_interrupted();
    return err == EINTR || err == EAGAIN || err == EWOULDBLOCK;
}

}  // namespace

sword read(int fd, char* buf, uword n) {
    uword done = 0;
    while (done < n) {
        ssize_t k = ::read(fd, buf + done, n - done);
        if (k > 0) {
            done += k;
        } else if (k == 0) {
            XTHROW("unexpected EOF");
        } else {
            int err = errno;
            if (!retry(err)) XTHROW("read: %s", std::strerror(err));
        }
    }
    return done;
}

sword pread(int fd, char* buf, uword n, u64 offset) {
    uword done = 0;
    while (done < n) {
        ssize_t k = ::pread(fd, buf + done, n - done, offset + done);
        if (k > 0) {
            done += k;
        } else if (k == 0) {
            XTHROW("unexpected EOF");
        } else {
            int err = errno;
            if (!retry(err)) XTHROW("read: %s", std::strerror(err));
        }
    }
    return done;
}

sword write(int fd, const char* buf, uword n) {
    uword done = 0;
    while (done < n) {
        ssize_t k = ::write(fd, buf + done, n - done);
        if (k >= 0) {
            done += k;
        } else {
            int err = errno;
            if (!retry(err)) XTHROW("write: %s", std::strerror(err));
        }
    }
    return done;
}

sword pwrite(int fd, const char* buf, uword n, u64 offset) {
    const int err = pwrite_can_fail(fd, buf, n, offset);
    if (err > 0) XTHROW("write: %s", std::strerror(err));
    if (err < 0) XTHROW("write: nothing written");
    return n;
}

int pwrite_can_fail(int fd, const char* buf, uword n, u64 offset) {
    uword done = 0;
    while (done < n) {
        ssize_t k = ::pwrite(fd, buf + done, n - done, offset + done);
        if (k > 0) {
            done += k;
        } else if (k == 0) {
            return -1;  // asking again could go on for ever
        } else {
            int err = errno;
            if (!retry(err)) return err;
        }
    }
    return 0;
}

sword read_short(int fd, char* buf, uword n) {
    for (;;) {
        ssize_t k = ::read(fd, buf, n);
        if (k >= 0) return k;
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return 0;
        if (err != EINTR) XTHROW("read: %s", std::strerror(err));
        stop_if_interrupted();
    }
}

}  // namespace OSAPI
