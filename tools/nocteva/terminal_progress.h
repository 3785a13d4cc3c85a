#pragma once
// The program's one-line progress report on standard error, shown only when standard
// error is a terminal (logs and pipes get no carriage-return noise).
#include <chrono>
#include <string>

#include "base/types.h"

class TerminalProgress {
  public:
    // `total` in bytes, 0 when unknown.
    TerminalProgress(std::string what, s64 total);
    ~TerminalProgress();
    void update(s64 done);
    // Shows a line of its own, e.g. "frame 3 of 24  0.12 s/frame"; with
    // `force` also when the last line was shown a moment ago.
    void show(const std::string& line, bool force = false);
    // Removes the line, so that other messages start on a clean line.
    void clear();
    bool active() const { return shown; }

  private:
    std::string what;
    s64 total;
    bool shown;
    bool drawn = false;
    std::chrono::steady_clock::time_point last;
};
