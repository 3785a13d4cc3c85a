/*
 * Writes a file under a fresh temporary name beside the target and renames it over the target when
 * the writer finishes; a failure or a stop removes the temporary file instead. The name stays
 * registered with the interruption handler while the file exists. discard() is the one path that
 * closes an owned descriptor and removes the temporary file. A character device is written
 * directly, with no temporary file at all.
 */
#include "osapi/atomic_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/xception.h"
#include "osapi/file_error.h"
#include "osapi/filesystem.h"
#include "osapi/interruption.h"

namespace OSAPI {

namespace {

// A name no other writer uses: O_EXCL settles any clash, so the letters only
// need to differ between writers most of the time.
String unique_temporary_name(const char* path) {
    // The counter keeps names apart within one process; the clock reading and the pid mix in the
    // rest.
    static std::atomic<u64> counter{0};
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    u64 x = u64(now.tv_nsec) ^ (u64(now.tv_sec) << 30) ^ (u64(getpid()) << 20) ^
            (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // splitmix64 finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char suffix[7];
    // Six base-62 letters, lowest digit first; with its two dots and the suffix, the name is the
    // path plus 18 characters.
    for (int i = 0; i < 6; ++i, x /= 62) suffix[i] = letters[x % 62];
    suffix[6] = 0;
    return String::fmt("%s.%s.inprogress", path, suffix);
}

mode_t creation_mode() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once, and only
    // on the first call: a umask of 022 gives 0644.
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

}  // namespace

AtomicFileWrite::AtomicFileWrite(const char* path, int mode, Ownership ownership)
    : path(path), tmp(), fd(-1), done(false), owns_fd_(ownership == CLOSES_FD) {
    XASSERT(mode & WRITE);
    struct stat st;
    // A missing path or a regular file gets a temporary file; only a character device is opened in
    // place, with tmp set to the path itself.
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISCHR(st.st_mode))
            throw FileError(
                String::fmt("'%s' is not a regular file: refusing to replace it", path));
        fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw FileError("cannot write", path, errno);
        tmp = path;
        in_place_ = true;
        return;
    }
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = unique_temporary_name(path);
        // Registered before it exists: a stop that lands after the creation
        // finds it in the list, and one that lands before is seen below.
        slot_ = register_temporary(tmp.c_str());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    creation_mode());
        if (fd >= 0) break;
        const int err = errno;
        unregister_temporary(slot_);
        slot_ = -1;
        // Only a name clash is retried, each time with a new name, up to 101 tries in all; any
        // other error, such as a missing directory, fails at once.
        if (err != EEXIST || attempt == 100)
            throw FileError("cannot create a file beside", path, err);
    }
    if (interrupted()) {
        discard();
        throw Interrupted();
    }
}

AtomicFileWrite::AtomicFileWrite(const char* path, const String& tmp, fd_t fd)
    : path(path), tmp(tmp), fd(fd), done(false) {}

AtomicFileWrite* AtomicFileWrite::exclusive(const char* path) {
    String tmp = String::fmt("%s.inprogress", path);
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
    // An Xception from discard is turned into a warning rather than leaving the destructor.
    try {
        discard();
    } catch (const Xception& e) {
        XWARN("%s", e.text().c_str());
    }
}

void AtomicFileWrite::write(const void* data, uword n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t written = ::write(fd, p, n);
        // An interrupted call is retried unless a stop was requested, in which case it falls
        // through to the throw; a write of 0 bytes is reported as ENOSPC.
        if (written < 0 && errno == EINTR && !interrupted()) continue;
        if (written <= 0)
            throw FileError("cannot write", path.c_str(), written < 0 ? errno : ENOSPC);
        p += written;
        n -= uword(written);
    }
}

void AtomicFileWrite::commit() {
    XASSERT(owns_fd_);
    owns_fd_ = false;
    int err = 0;
    // A device is not synced. A sync error wins over a close error, and either one removes the
    // temporary file. fd is then -1, so publish skips its own sync.
    if (!in_place_ && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    fd = -1;
    if (err) {
        discard();
        throw FileError("cannot write", path.c_str(), err);
    }
    publish(false);
}

void AtomicFileWrite::publish(bool durable) {
    if (in_place_) {
        done = true;
        return;
    }
    // A stop before the rename keeps the old file and removes the new one.
    if (interrupted()) {
        discard();
        throw Interrupted();
    }
    if (durable && fd >= 0 && ::fsync(fd) != 0) {
        const int err = errno;
        discard();
        throw FileError("cannot write", path.c_str(), err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        discard();
        throw FileError("cannot replace", path.c_str(), err);
    }
    // The temporary name no longer exists after the rename, so it leaves the handler's list.
    unregister_temporary(slot_);
    slot_ = -1;
    done = true;
}

void AtomicFileWrite::complete() {
    publish(true);
}

void AtomicFileWrite::complete_nosync() {
    publish(false);
}

void AtomicFileWrite::abort() {
    discard();
}

// Removes the temporary file (never the final one) and forgets it.
void AtomicFileWrite::discard() {
    // done is set first, so the destructor does nothing more even if the removal throws; a device
    // returns before removal, because tmp is its own path.
    done = true;
    if (owns_fd_ && fd >= 0) ::close(fd);
    owns_fd_ = false;
    if (in_place_) return;
    unregister_temporary(slot_);
    slot_ = -1;
    rm_ifexist(tmp.c_str());
}

}  // namespace OSAPI
