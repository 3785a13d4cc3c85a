/*
 * Declares String, whose copies, appends and formatting each produce a freshly allocated block
 * that the object frees in its destructor. Because there is no cached length, len, appends and
 * comparisons all scan the text with the C string functions.
 */
#pragma once
// String: an owned, heap-allocated, NUL-terminated 8-bit text. One pointer, no
// cached length; the null pointer is the empty string.
#include <cstdarg>

#include "base/types.h"

// Declared only, because the split functions take it by reference.
template <typename T>
class Array;

class String {
  public:
    String() : str(nullptr) {}
    // Copies s; a null or empty s gives the null string.
    String(const char* s);  // NOLINT: implicit, texts convert freely
    // Copies at most n bytes, stopping at a NUL; n of 0 gives the null string.
    String(const char* s, unsigned int n);
    // Explicit, so a char never converts to a String by accident.
    explicit String(char c);
    String(const String& other);
    // Takes the block and leaves the source as the null string.
    String(String&& other) noexcept : str(other.str) { other.str = nullptr; }
    ~String();

    String& operator=(const String& other);
    String& operator=(const char* s);
    String& operator=(String&& other) noexcept;
    void clear();

    // The text, "" when empty; never null.
    const char* c_str() const { return str ? str : ""; }
    // The block itself: null for the empty string.
    const char* raw() const { return str; }
    bool is_null() const { return str == nullptr; }
    bool empty() const { return str == nullptr || str[0] == '\0'; }
    // Indexes the block directly: the string must be non-null and i must not go past the
    // terminator.
    char operator[](int i) const { return str[i]; }

    int len() const;
    u32 hash() const;
    int atoi() const;
    double atof() const;
    int find(char c) const;
    int findr(char c) const;
    int find(const char* s) const;

    String& operator+=(const String& s);
    String& operator+=(const char* s);
    String& operator+=(char c);

    String& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    String& vsprintf(const char* format, va_list ap);
    static String fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static String vfmt(const char* format, va_list ap);

    static String chop(const String& s);
    static String chop(const char* s);
    static void split_by(const char* text, const char* delims, Array<String>& out);
    static void split_by(const String& text, const char* delims, Array<String>& out);
    static void split(const char* text, Array<String>& out);
    static void split(const String& text, Array<String>& out);

  private:
    // Null, or a malloc block ending in NUL that this object alone frees.
    char* str;
};

bool operator==(const String& a, const String& b);
bool operator!=(const String& a, const String& b);
bool operator<=(const String& a, const String& b);
String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
