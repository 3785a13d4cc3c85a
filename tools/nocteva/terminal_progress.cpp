#include "tools/nocteva/terminal_progress.h"

#include <unistd.h>

#include <cstdio>

TerminalProgress::TerminalProgress(std::string what, s64 total)
    : what(std::move(what)),
      total(total),
      shown(isatty(2) == 1),
      last(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    clear();
}

void TerminalProgress::clear() {
    if (drawn) std::fputs("\r\033[K", stderr);
    drawn = false;
}

void TerminalProgress::update(s64 done) {
    if (!shown) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(200)) return;
    last = now;
    drawn = true;
    if (total > 0)
        std::fprintf(stderr, "\r%s: %3d%% (%.1f of %.1f MB)", what.c_str(), int(100 * done / total),
                     done / 1e6, total / 1e6);
    else
        std::fprintf(stderr, "\r%s: %.1f MB", what.c_str(), done / 1e6);
    std::fflush(stderr);
}
