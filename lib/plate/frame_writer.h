#pragma once
// Writes finished frames on a thread of its own, so that compressing and
// writing one frame overlaps rendering the next. One frame is in flight at a
// time: handing over the next waits for the previous one, and a failure of the
// previous one is raised there (or by finish()). Given one thread, it writes
// each frame as it is handed over, so that a job of one thread uses one.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/plate/exr_options.h"
#include "lib/plate/rgba_frame.h"

struct FrameJob {
    RgbaFrame image;
    std::vector<FrameAttribute> attributes;
    float world_to_camera[16];
    std::string exr_path;
    ExrOptions exr;
    std::string png_path;  // empty: no preview
    double exposure = 0.0;
};

class FrameWriter {
  public:
    // `warn` takes the warnings of writing (samples clamped to half float's
    // range), on the writer's thread; unset, they are dropped. Each file is
    // compressed on at most `threads` threads.
    explicit FrameWriter(std::function<void(const std::string&)> warn = nullptr, int threads = 1);
    ~FrameWriter();  // lets the frame in flight finish, then stops the thread

    // Hands over a frame; returns the previous job for reuse of its buffers
    // (null at first). Throws the previous frame's error.
    std::unique_ptr<FrameJob> submit(std::unique_ptr<FrameJob> job);
    // Waits for the frame in flight; throws its error.
    void finish();

    // Seconds the thread spent writing EXR files, and PNG files, so far.
    double exr_seconds() const { return exr_seconds_; }
    double png_seconds() const { return png_seconds_; }
    // Processor seconds spent writing EXR files, compression included.
    double exr_cpu_seconds() const { return exr_cpu_seconds_; }
    // Seconds the caller spent waiting for the thread.
    double wait_seconds() const { return wait_seconds_; }

  private:
    void loop();
    // Writes one job, adding to the timings; returns its failure.
    std::exception_ptr write(FrameJob& job);
    void wait_idle(std::unique_lock<std::mutex>& hold);

    std::function<void(const std::string&)> warn_;
    int threads_;
    std::mutex lock_;
    std::condition_variable cv_;
    std::unique_ptr<FrameJob> pending_, done_;
    std::exception_ptr error_;
    bool stop_ = false;
    double exr_seconds_ = 0, exr_cpu_seconds_ = 0, png_seconds_ = 0, wait_seconds_ = 0;
    std::thread thread_;
};
