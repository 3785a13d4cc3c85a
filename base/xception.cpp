/*
 * Writes warnings and error reports to stderr and builds the texts of the two exception types.
 * AssertXception formats its stored literals into a fixed buffer. StrXception formats its message
 * once, records how long that part is, then appends the source location, so text() can hand users
 * the first part while print() shows everything.
 */
#include "base/xception.h"

#include <cstdarg>
#include <cstdio>

Xception::~Xception() {}

void Xception::warning(const char* function, const char* format, ...) {
    // Three separate writes, as documented: concurrent warnings may interleave.
    std::fputs("warning: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    // The function name comes after the formatted text, matching the documented layout.
    std::fprintf(stderr, " in <%s>\n", function);
}

void Xception::display_error(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
}

AssertXception::AssertXception(const char* condition, const char* file, const char* function,
                               int line)
    : condition(condition), file(file), function(function), line(line) {}

String AssertXception::text() const {
    char buf[4096];  // longer texts are cut
    // snprintf keeps at most 4095 bytes of text plus the NUL.
    std::snprintf(buf, sizeof buf, "'%s' in <%s> (%s:%d)", condition, function, file, line);
    return String(buf);
}

void AssertXception::print() const {
    display_error("Assertion Failed", text().c_str());
}

StrXception::StrXception(const char* file, const char* function, int line, const char* format,
                         ...) {
    va_list ap;
    va_start(ap, format);
    message.vsprintf(format, ap);
    va_end(ap);
    // Recorded before the location is appended, so it counts only the formatted part.
    summary_length = uword(message.len());
    message += String::fmt(" in <%s> (%s:%d)", function, file, line);
}

String StrXception::text() const {
    // message is public: never reach past what it holds now.
    const uword held = uword(message.len());
    // For "write error in <f> (x.cpp:1)" summary_length is 11, which gives "write error". A
    // message later set shorter limits the cut to the text it actually holds.
    return String(message.c_str(), unsigned(summary_length < held ? summary_length : held));
}

void StrXception::print() const {
    display_error("Error", message.c_str());
}
