/*
 * Handles stop signals: the handler counts a stop request in an atomic, records the first signal
 * and unlinks every registered temporary name, and a later signal restores the default action and
 * raises it again so that the process ends. Long-running work polls the count through
 * interrupted() or stop_if_interrupted(). Temporary names live in a fixed table whose slots are
 * claimed under a mutex and published through atomic flags, which the handler reads without
 * locking.
 */
#include "osapi/interruption.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace OSAPI {

namespace {

std::atomic<int> stop_requests{0};
std::atomic<int> first_signal{0};  // the signal of the first request; 0 for none

// Slots are claimed under a mutex (between threads, never by the handler) and
// published through an atomic flag that the handler reads.
const int kSlots = 64;
char slot_names[kSlots][PATH_MAX];
std::atomic<bool> slot_used[kSlots];
std::mutex slot_lock;

extern "C" void on_stop_signal(int sig) {
    // fetch_add returns the earlier count, so nonzero means a stop was already asked for, by a
    // signal or by request_stop(), and this signal ends the process.
    if (stop_requests.fetch_add(1) > 0) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    first_signal.store(sig);
    for (int i = 0; i < kSlots; ++i)
        if (slot_used[i].load()) unlink(slot_names[i]);
}

}  // namespace

void stop_on_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal that was ignored when this runs keeps being ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        // sa_flags stays zero from the memset, so SA_RESTART is not set.
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() {
    return stop_requests.load() > 0;
}

void request_stop() {
    stop_requests.store(1);
}

int stop_signal() {
    return first_signal.load();
}

void stop_if_interrupted() {
    if (interrupted()) throw Interrupted();
}

void Interrupted::print() const {
    display_error("error", "interrupted");
}

void clear_interruption() {
    stop_requests.store(0);
    first_signal.store(0);
}

int register_temporary(const char* name) {
    const size_t n = std::strlen(name);
    // A name of PATH_MAX bytes or more leaves no room for its terminator and is refused like a
    // full table.
    if (n >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> hold(slot_lock);
    for (int i = 0; i < kSlots; ++i) {
        if (!slot_used[i].load()) {
            std::memcpy(slot_names[i], name, n + 1);
            // The flag is set only after the whole name is copied, so the handler never unlinks a
            // half-written name.
            slot_used[i].store(true);
            return i;
        }
    }
    return -1;
}

void unregister_temporary(int slot) {
    // The -1 of a failed registration is ignored.
    if (slot >= 0) slot_used[slot].store(false);
}

}  // namespace OSAPI
