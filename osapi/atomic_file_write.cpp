#include "osapi/atomic_file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/xception.h"
#include "osapi/filesystem.h"

namespace OSAPI {

namespace {
String temporary_name(const char* path) {
    return String::fmt("%s.inprogress", path);
}
}  // namespace

AtomicFileWrite::AtomicFileWrite(const char* path, int mode)
    : path(path), tmp(temporary_name(path)), fd(-1), done(false) {
    fd = open(tmp.c_str(), mode);
}

AtomicFileWrite::AtomicFileWrite(const char* path, const String& tmp, fd_t fd)
    : path(path), tmp(tmp), fd(fd), done(false) {}

AtomicFileWrite* AtomicFileWrite::exclusive(const char* path) {
    String tmp = temporary_name(path);
    // Close-on-exec from the start: no window in which a child could inherit it.
    fd_t fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, 0664);
    if (fd == -1) return nullptr;
    try {
        return new AtomicFileWrite(path, tmp, fd);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
}

AtomicFileWrite::~AtomicFileWrite() {
    if (done) return;
    done = true;
    try {
        rm_ifexist(tmp.c_str());
    } catch (const Xception& e) {
        XWARN("%s", e.text().c_str());
    }
}

void AtomicFileWrite::complete() {
    sync(fd);
    rename(tmp.c_str(), path.c_str());
    done = true;
}

void AtomicFileWrite::complete_nosync() {
    rename(tmp.c_str(), path.c_str());
    done = true;
}

void AtomicFileWrite::abort() {
    rm_ifexist(tmp.c_str());
    done = true;
}

}  // namespace OSAPI
