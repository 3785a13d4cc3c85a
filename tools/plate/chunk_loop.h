#pragma once
// Runs the encoding of a batch of chunks on at most the writer's thread count,
// through oneTBB; one thread runs them in order on the caller.
#include <memory>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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
        arena_->execute([&] { tbb::parallel_for(0, n, [&](int i) { body(i); }); });
    }

  private:
    int threads_;
    std::unique_ptr<tbb::task_arena> arena_;
};
