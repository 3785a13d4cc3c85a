/*
 * Draws a one-line progress report on stderr and redraws it in place with a carriage return and an
 * erase-line escape. Drawing happens only if stderr was a terminal at construction. show redraws
 * at most once per 200 ms unless forced, and clear and the destructor erase the line.
 */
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
    char text[96];
    // For example, done 30e6 of total 120e6 gives " 25% (30.0 of 120.0 MB)"; with an unknown total
    // (0), only the megabytes are shown.
    if (total > 0)
        std::snprintf(text, sizeof text, "%3d%% (%.1f of %.1f MB)", int(100 * done / total),
                      done / 1e6, total / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f MB", done / 1e6);
    show(what + ": " + text);
}

void TerminalProgress::show(const std::string& line, bool force) {
    if (!shown) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(200)) return;
    last = now;
    if (drawn) std::fputs("\r\033[K", stderr);
    drawn = true;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}
