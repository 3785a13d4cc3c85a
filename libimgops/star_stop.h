#pragma once
// Giving up a frame part way. The caller's check is asked now and then, at the
// start of every task and every few hundred spots drawn, from any of the
// frame's threads; once it says yes, every thread of the frame sees it at once
// and the frame fails.
#include <atomic>
#include <functional>

// Whether to give up the frame; must be safe to call from any thread, and cheap.
typedef std::function<bool()> StarStopCheck;

class StarFrameStop {
  public:
    explicit StarFrameStop(const StarStopCheck& check) : check_(check) {}

    // Asks the caller's check, unless a thread of the frame already had a yes.
    bool asked() {
        if (stopped()) return true;
        if (!check_ || !check_()) return false;
        stopped_.store(true, std::memory_order_relaxed);
        return true;
    }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  private:
    const StarStopCheck& check_;
    std::atomic<bool> stopped_{false};
};
