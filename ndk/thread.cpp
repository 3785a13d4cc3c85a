// The thread count the host grants its ops.
#include <thread>

#include "DDImage/Thread.h"

namespace {

unsigned processors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace

namespace DD {
namespace Image {
namespace Thread {

unsigned numCPUs = processors();
unsigned numThreads = processors();

}  // namespace Thread
}  // namespace Image
}  // namespace DD
