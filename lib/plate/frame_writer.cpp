/*
 * Writes each FrameJob's EXR and optional PNG preview, either on the caller's thread or on one
 * background thread. submit() and loop() pass a job through pending_ under lock_ and cv_. submit()
 * waits until pending_ is empty and then fills it. loop() writes the job outside the lock, moves
 * it to done_ for reuse, and keeps the first failure in error_. The next submit() or finish()
 * rethrows that failure. Timing totals are added under the same lock.
 */
#include "lib/plate/frame_writer.h"

#include <cstdio>

#include "lib/plate/chunk_loop.h"
#include "lib/plate/exr_writer.h"
#include "lib/plate/png_writer.h"
#include "osapi/clock.h"

using OSAPI::thread_cpu_seconds;
using OSAPI::wall_seconds;

namespace {

// Gives text such as "'f.exr': 12 samples beyond half float's range clamped to 65504 (...)". The
// 160 bytes hold the fixed text and any size_t count.
std::string clamped_samples_warning(const std::string& path, size_t clamped) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu samples beyond half float's range clamped to %g (--pixel-type float "
                  "keeps them)",
                  clamped, double(HALF_LIMIT));
    return "'" + path + "': " + text;
}

}  // namespace

FrameWriter::FrameWriter(std::function<void(const std::string&)> warn, int threads)
    : warn_(std::move(warn)), threads_(threads < 1 ? 1 : threads) {
    if (threads_ > 1) thread_ = std::thread(&FrameWriter::loop, this);
}

FrameWriter::~FrameWriter() {
    // In the one-thread mode there is no thread to stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that loop's wait predicate cannot miss it.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

std::exception_ptr FrameWriter::write(FrameJob& job) {
    std::exception_ptr error;
    // Processor time: this thread's, and what the threads that help it
    // compress spend (counted for the whole process: renders running side
    // by side share that count; OpenEXR's own pool, which compresses the
    // lossy kinds, is not counted).
    auto cpu = [] { return thread_cpu_seconds() + ChunkLoop::helper_cpu_seconds(); };
    // The later marks start at t0 and c0, so a failure adds zero for every stage it did not reach.
    double t0 = wall_seconds(), t1 = t0, t2 = t0, c0 = cpu(), c1 = c0;
    try {
        size_t clamped = write_exr(job.exr_path, job.image, job.attributes, job.world_to_camera,
                                   job.exr, threads_);
        if (clamped && warn_) warn_(clamped_samples_warning(job.exr_path, clamped));
        t1 = wall_seconds();
        c1 = cpu();
        // The preview is written only after the EXR succeeded.
        if (!job.png_path.empty()) write_png_preview(job.png_path, job.image, job.exposure);
        t2 = wall_seconds();
    } catch (...) {
        error = std::current_exception();
    }
    // The totals are also changed by the background thread, so they are added under the lock.
    std::lock_guard<std::mutex> hold(lock_);
    exr_seconds_ += t1 - t0;
    exr_cpu_seconds_ += c1 - c0;
    png_seconds_ += t2 - t1;
    return error;
}

void FrameWriter::loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        cv_.wait(hold, [&] { return stop_ || pending_; });
        // Woken by stop_ while a job is still pending, the loop writes that job first. It returns
        // only once pending_ is empty.
        if (!pending_) return;  // stopping with nothing left to write
        FrameJob* job = pending_.get();
        // Unlocked while writing, so the caller can keep rendering and can reach submit() and wait
        // on cv_.
        hold.unlock();
        std::exception_ptr error = write(*job);
        hold.lock();
        // Only the first failure is kept; later ones are dropped until wait_idle rethrows it.
        if (error && !error_) error_ = error;
        // done_ takes the finished job in place of the earlier one. The now empty pending_ is what
        // wait_idle waits for.
        done_ = std::move(pending_);
        cv_.notify_all();
    }
}

void FrameWriter::wait_idle(std::unique_lock<std::mutex>& hold) {
    double t0 = wall_seconds();
    // Only the time spent blocked here is added to wait_seconds_.
    cv_.wait(hold, [&] { return !pending_; });
    wait_seconds_ += wall_seconds() - t0;
    if (error_) {
        std::exception_ptr e = error_;
        // Cleared before rethrowing, so each failure is raised once.
        error_ = nullptr;
        std::rethrow_exception(e);
    }
}

std::unique_ptr<FrameJob> FrameWriter::submit(std::unique_ptr<FrameJob> job) {
    if (!thread_.joinable()) {
        // One thread: written here, before the next frame renders.
        if (std::exception_ptr error = write(*job)) std::rethrow_exception(error);
        // The same job comes straight back, its buffers free for the next frame.
        return job;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for the previous job and rethrows its failure before the new one is taken. On a throw,
    // `job` is destroyed and nothing new is pending.
    wait_idle(hold);
    pending_ = std::move(job);
    cv_.notify_all();
    // Returns the job that finished before, or null on the first call.
    return std::move(done_);
}

void FrameWriter::finish() {
    std::unique_lock<std::mutex> hold(lock_);
    wait_idle(hold);
}
