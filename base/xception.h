#pragma once
// The exception family through which every failure of the system is reported,
// and the warnings written to the standard error stream.
#include "base/string.h"

class Xception {
  public:
    virtual ~Xception();
    virtual void print() const = 0;
    // What went wrong, for the user: hosts show it their own way. Where in our
    // source it went wrong is for developers, who get it from print().
    virtual String text() const = 0;

    // "warning: <formatted> in <function>" on the standard error stream. Never throws.
    static void warning(const char* function, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void display_error(const char* title, const char* text);
};

// A failed internal consistency check. The texts are static literals.
class AssertXception : public Xception {
  public:
    const char* condition;
    const char* file;
    const char* function;
    int line;

    AssertXception(const char* condition, const char* file, const char* function, int line);
    void print() const override;
    String text() const override;
};

// Every other failure: a printf-formatted message followed by " in <function> (file:line)".
class StrXception : public Xception {
  public:
    String message;

    StrXception(const char* file, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // The whole message, source location included, after the title "Error".
    void print() const override;
    // The message without the source location.
    String text() const override;

  private:
    uword summary_length;  // bytes of message before the source location
};

// Throw sites: fill in the source file, the full function signature and the line.
#define XASSERT(cond) XASSERT_TEXT(cond, #cond)
#define XASSERT_TEXT(cond, text)                                                          \
    do {                                                                                  \
        if (!(cond)) throw AssertXception(text, __FILE__, __PRETTY_FUNCTION__, __LINE__); \
    } while (0)
#define XTHROW(...) throw StrXception(__FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
#define XWARN(...) Xception::warning(__PRETTY_FUNCTION__, __VA_ARGS__)
