#include "osapi/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace OSAPI {

namespace {

// Everything the handler reads is a lock-free atomic: it may run on any thread
// at any moment, also while a slot is being filled or emptied.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0 while the slot is being filled or emptied
    std::atomic<bool> changed{false};
};

// One per open database is plenty; a full table only leaves new mappings unguarded.
const int SLOTS = 1024;
Slot slots[SLOTS];
uintptr_t page_size = 4096;
struct sigaction previous;
std::once_flag installed;

// Hands the signal on as if this handler were not there.
void chain(int sig, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: a fault repeats on return and then ends the process;
    // a signal sent by a process is raised again.
    signal(sig, SIG_DFL);
    if (info->si_code <= 0) raise(sig);
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : slots) {
        const uintptr_t end = s.end.load();
        const uintptr_t begin = s.begin.load();
        if (end == 0 || at < begin || at >= end) continue;
        // The file ends before this page: from here on the mapping reads as
        // zeros. mmap is async-signal-safe on Linux.
        const uintptr_t page = at & ~(page_size - 1);
        void* p = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p != MAP_FAILED) {
            s.changed.store(true);
            errno = saved_errno;
            return;
        }
        break;
    }
    errno = saved_errno;
    chain(sig, info, context);
}

void install() {
    long size = sysconf(_SC_PAGESIZE);
    if (size > 0) page_size = uintptr_t(size);
    struct sigaction sa = {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previous);
}

}  // namespace

int guard_mapping(void* addr, uword len) {
    std::call_once(installed, install);
    for (int i = 0; i < SLOTS; ++i) {
        Slot& s = slots[i];
        bool expected = false;
        if (!s.used.compare_exchange_strong(expected, true)) continue;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
        s.changed.store(false);
        s.begin.store(begin);
        // The mapping covers whole pages.
        s.end.store((begin + len + page_size - 1) & ~(page_size - 1));
        return i;
    }
    return -1;
}

void unguard_mapping(int slot) {
    if (slot < 0 || slot >= SLOTS) return;
    Slot& s = slots[slot];
    s.end.store(0);
    s.begin.store(0);
    s.used.store(false);
}

bool guarded_mapping_changed(int slot) {
    return slot >= 0 && slot < SLOTS && slots[slot].changed.load();
}

}  // namespace OSAPI
