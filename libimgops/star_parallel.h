#pragma once
// Running the iterations of a loop on several threads. Private to the engine.
//
// oneTBB runs them, inside an arena of the caller's thread count. ThreadSanitizer
// cannot see the synchronisation inside the TBB library, which is not built for
// it, so under ThreadSanitizer the same loops run on plain threads instead: what
// the sanitizer then checks is the engine's own sharing of data.
#include <memory>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

class ParallelLoop {
  public:
    // At most threads iterations at once; 1 runs them in order on the caller.
    explicit ParallelLoop(int threads) : threads_(threads < 1 ? 1 : threads) {
#if !defined(__SANITIZE_THREAD__)
        if (threads_ > 1) arena_.reset(new tbb::task_arena(threads_));
#endif
    }
    int threads() const {
        return threads_;
    }

    // Calls body(i) for every i from 0 to n - 1, in any order and several at
    // once, and returns when all are done. An exception from a body is raised
    // here once the others have stopped.
    template <typename Body>
    void run(int n, const Body& body) {
        if (threads_ == 1 || n <= 1) {
            for (int i = 0; i < n; i++) body(i);
            return;
        }
#if defined(__SANITIZE_THREAD__)
        std::atomic<int> next(0);
        std::exception_ptr failure;
        std::mutex failure_lock;
        auto work = [&] {
            for (int i; (i = next.fetch_add(1)) < n;) {
                try {
                    body(i);
                } catch (...) {
                    std::lock_guard<std::mutex> guard(failure_lock);
                    if (!failure) failure = std::current_exception();
                    next.store(n);
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads_ && t < n; t++) helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers) t.join();
        if (failure) std::rethrow_exception(failure);
#else
        arena_->execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int>(0, n, 1),
                [&](const tbb::blocked_range<int>& r) {
                    for (int i = r.begin(); i != r.end(); i++) body(i);
                },
                tbb::simple_partitioner());
        });
#endif
    }

  private:
    int threads_;
#if !defined(__SANITIZE_THREAD__)
    std::unique_ptr<tbb::task_arena> arena_;
#endif
};
