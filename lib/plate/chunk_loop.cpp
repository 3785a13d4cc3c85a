/*
 * Keeps a process-wide tally, guarded by a mutex, of the processor seconds that helper threads
 * spend inside ChunkLoop::run.
 */
#include "lib/plate/chunk_loop.h"

#include <mutex>

namespace {

std::mutex helper_lock;
double helper_seconds = 0;

}  // namespace

double ChunkLoop::helper_cpu_seconds() {
    std::lock_guard<std::mutex> hold(helper_lock);
    return helper_seconds;
}

void ChunkLoop::add_helper_cpu_seconds(double seconds) {
    std::lock_guard<std::mutex> hold(helper_lock);
    helper_seconds += seconds;
}
