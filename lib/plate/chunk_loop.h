#pragma once
// Runs the encoding of a batch of chunks on at most the writer's thread count,
// through oneTBB; one thread runs them in order on the caller.
#include <memory>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "osapi/clock.h"

class ChunkLoop {
  public:
    explicit ChunkLoop(int threads) : threads_(threads < 1 ? 1 : threads) {
        if (threads_ > 1) arena_.reset(new tbb::task_arena(threads_));
    }

    // body(i) for i from 0 to n - 1; an exception from a body is raised here.
    template <typename Body>
    void run(int n, const Body& body) {
        if (!arena_ || n <= 1) {
            for (int i = 0; i < n; ++i) body(i);
            return;
        }
        const std::thread::id caller = std::this_thread::get_id();
        arena_->execute([&] {
            tbb::parallel_for(0, n, [&](int i) {
                // The caller's own processor time is its thread's; what
                // other threads spend is counted for it.
                if (std::this_thread::get_id() == caller) return body(i);
                const double t0 = OSAPI::thread_cpu_seconds();
                body(i);
                add_helper_cpu_seconds(OSAPI::thread_cpu_seconds() - t0);
            });
        });
    }

    // Processor seconds that threads other than the callers have spent in
    // chunk loops, in this process so far.
    static double helper_cpu_seconds();

  private:
    static void add_helper_cpu_seconds(double seconds);

    int threads_;
    std::unique_ptr<tbb::task_arena> arena_;
};
