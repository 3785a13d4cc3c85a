/*
 * Reads the POSIX clocks behind the three timers and turns each timespec into seconds as a double.
 */
#include "osapi/clock.h"

#include <time.h>

namespace OSAPI {

namespace {

double seconds_of(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    // 3 s and 500000000 ns give 3.5.
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

}  // namespace

double wall_seconds() {
    return seconds_of(CLOCK_MONOTONIC);
}
double process_cpu_seconds() {
    return seconds_of(CLOCK_PROCESS_CPUTIME_ID);
}
double thread_cpu_seconds() {
    return seconds_of(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace OSAPI
