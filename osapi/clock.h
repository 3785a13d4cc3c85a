#pragma once
// Clocks for timing work, in seconds: wall time that never steps back, and the
// processor time of the process or of the calling thread. Processor time, unlike
// wall time, does not grow while other programs share the machine.
namespace OSAPI {

double wall_seconds();
// Every thread of the process, user and system time.
double process_cpu_seconds();
double thread_cpu_seconds();

}  // namespace OSAPI
