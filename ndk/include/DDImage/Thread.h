#pragma once
// How many threads an op may use for its own work.

namespace DD {
namespace Image {
namespace Thread {

// Processors of the machine (at least 1).
extern unsigned numCPUs;
// Threads the host grants an op for one piece of work, such as rendering a
// frame in its open step: every processor unless the host program says
// otherwise. The host sets it before it opens ops; ops only read it.
extern unsigned numThreads;

}  // namespace Thread
}  // namespace Image
}  // namespace DD
