#include "tools/render/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/render/render_error.h"

namespace {

// The temporary files a signal must remove. The handler may only touch plain
// memory and call async-signal-safe functions, so the names live in fixed
// slots published through an atomic flag.
const int SLOTS = 16;
char slot_names[SLOTS][PATH_MAX];
std::atomic<bool> slot_used[SLOTS];
std::mutex slot_lock;  // between threads claiming slots, never taken by the handler

int claim_slot(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> hold(slot_lock);
    for (int i = 0; i < SLOTS; ++i) {
        if (!slot_used[i].load()) {
            std::memcpy(slot_names[i], name.c_str(), name.size() + 1);
            slot_used[i].store(true);
            return i;
        }
    }
    return -1;  // more files open than slots: only this one is left unguarded
}

void release_slot(int slot) {
    if (slot >= 0) slot_used[slot].store(false);
}

extern "C" void remove_pending_and_die(int sig) {
    for (int i = 0; i < SLOTS; ++i)
        if (slot_used[i].load()) unlink(slot_names[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

mode_t creation_mode() {
    static mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

std::string sys_error(const char* what, const std::string& name) {
    return std::string(what) + " '" + name + "': " + std::strerror(errno);
}

}  // namespace

void PendingFile::remove_on_signals() {
    creation_mode();  // read the umask now, while only one thread runs
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_pending_and_die;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup, background jobs) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

PendingFile::PendingFile(const std::string& path) : path_(path) {
    std::string tmpl = path + ".XXXXXX.inprogress";
    std::string buf = tmpl;
    // Block the signals while the file exists without its slot.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    fd_ = mkostemps(&buf[0], int(std::strlen(".inprogress")), O_CLOEXEC);
    int err = errno;
    if (fd_ >= 0) {
        temp_ = buf;
        slot_ = claim_slot(temp_);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        errno = err;
        throw RenderError(sys_error("cannot create a file beside", path));
    }
    // mkstemp makes the file private; give it the mode any new file would get.
    if (fchmod(fd_, creation_mode()) != 0) {
        std::string msg = sys_error("cannot set the mode of", temp_);
        abandon();
        throw RenderError(msg);
    }
}

PendingFile::~PendingFile() {
    abandon();
}

void PendingFile::abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    release_slot(slot_);
    slot_ = -1;
}

void PendingFile::write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd_, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw RenderError(sys_error("cannot write", temp_));
        p += done;
        n -= size_t(done);
    }
}

void PendingFile::commit() {
    if (fsync(fd_) != 0) {
        std::string msg = sys_error("cannot write", path_);
        abandon();
        throw RenderError(msg);
    }
    int rc = close(fd_);
    fd_ = -1;
    if (rc != 0 || rename(temp_.c_str(), path_.c_str()) != 0) {
        std::string msg = sys_error("cannot write", path_);
        abandon();
        throw RenderError(msg);
    }
    temp_.clear();
    release_slot(slot_);
    slot_ = -1;
}
