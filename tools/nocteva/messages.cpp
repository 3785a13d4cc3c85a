/*
 * Writes one line per message to standard error, prefixed "nocteva: error: " or "nocteva: warning:
 * ".
 */
#include "tools/nocteva/messages.h"

#include <cstdio>

void report_error(const std::string& text) {
    std::fprintf(stderr, "nocteva: error: %s\n", text.c_str());
}

void report_warning(const std::string& text) {
    std::fprintf(stderr, "nocteva: warning: %s\n", text.c_str());
}
