#include "python/running.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "osapi/interruption.h"

PyObject* warning_category = nullptr;

namespace {

// Renders under way in this process. A render clears the stop flag as it
// starts only when no other is under way: a stop then neither leaks into the
// next render nor is lost by one running beside the render it stopped.
std::mutex renders_lock;
int renders_running = 0;

class RunningRender {
  public:
    RunningRender() {
        std::lock_guard<std::mutex> hold(renders_lock);
        if (renders_running++ == 0) OSAPI::clear_interruption();
    }
    ~RunningRender() {
        std::lock_guard<std::mutex> hold(renders_lock);
        --renders_running;
    }
};

// How often a render's caller lets Python run its signal handlers.
const std::chrono::milliseconds kSignalPoll(50);

}  // namespace

std::exception_ptr run_minding_signals(const std::function<void()>& work,
                                       std::optional<py::error_already_set>& signalled) {
    RunningRender running;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    while (!ended.wait_for(hold, kSignalPoll, [&] { return done; })) {
        if (signalled) continue;
        hold.unlock();
        {
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                signalled.emplace();  // takes the raised exception
                OSAPI::request_stop();
            }
        }
        hold.lock();
    }
    hold.unlock();
    worker.join();
    return failure;
}
