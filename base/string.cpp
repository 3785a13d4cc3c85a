/*
 * Implements String, a single owned malloc block holding a NUL-terminated text, or a null pointer
 * for the empty string. Every copy from C text goes through duplicate, which turns both null and
 * "" into null. Only the length-bounded constructor, the char constructor, the char append and
 * formatting can produce an allocated empty text. Formatting runs through my_vsnprintf, which
 * grows a buffer until vsnprintf's output fits and throws StrXception when memory runs out.
 * Splitting appends tokens to a caller-owned Array.
 */
#include "base/string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/array.h"
#include "base/xception.h"

namespace {

// Returns a new malloc copy of s, or null for both a null pointer and an empty text, so String("")
// is the null string.
char* duplicate(const char* s) {
    if (!s || !*s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    std::memcpy(p, s, n);
    return p;
}

// The worker of all formatting: starts at 100 bytes and grows to the exact size
// vsnprintf reports. The result may be a block larger than its text.
char* my_vsnprintf(const char* format, va_list ap) {
    // Serves as the function name in the out-of-memory errors this worker throws.
    static const char* const kWhere = "char *my_vsnprintf(const char *, __va_list_tag *)";
    size_t size = 100;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) throw StrXception(__FILE__, kWhere, __LINE__, "out of memory");
    for (;;) {
        va_list copy;
        // Each try needs a fresh copy of the argument list, because vsnprintf consumes the list it
        // is given.
        va_copy(copy, ap);
        int r = std::vsnprintf(buf, size, format, copy);
        va_end(copy);
        if (r >= 0 && static_cast<size_t>(r) < size) return buf;
        // A 150-byte output first returns 150 from the 100-byte buffer, so the size becomes 151
        // and the second try fits. A negative result gives no size, so the buffer doubles.
        size = r >= 0 ? static_cast<size_t>(r) + 1 : size * 2;
        char* bigger = static_cast<char*>(std::realloc(buf, size));
        if (!bigger) {
            // A failed realloc leaves the old block allocated, so it is freed here before the
            // throw.
            std::free(buf);
            throw StrXception(__FILE__, kWhere, __LINE__, "out of memory");
        }
        buf = bigger;
    }
}

}  // namespace

String::String(const char* s) : str(duplicate(s)) {}

String::String(const char* s, unsigned int n) : str(nullptr) {
    // A zero length gives the null string; any other length allocates, even when s begins with
    // NUL.
    if (n == 0) return;
    str = static_cast<char*>(std::malloc(size_t(n) + 1));
    // The copy stops early at a NUL inside s; the block stays n + 1 bytes.
    const void* nul = std::memchr(s, '\0', n);
    // For ("ab\0cd", 5) memchr finds the NUL at offset 2, so "ab" is copied.
    size_t copied = nul ? size_t(static_cast<const char*>(nul) - s) : n;
    std::memcpy(str, s, copied);
    str[copied] = '\0';
}

// Always allocates, so String('\0') is an empty text that does not compare equal to the null
// string.
String::String(char c) : str(static_cast<char*>(std::malloc(2))) {
    str[0] = c;
    str[1] = '\0';
}

String::String(const String& other) : str(duplicate(other.str)) {}

String::~String() {
    std::free(str);
}

String& String::operator=(const String& other) {
    // Goes through the char-pointer assignment, which copies before freeing, so self-assignment
    // keeps the text.
    return *this = other.str;
}

String& String::operator=(const char* s) {
    char* copy = duplicate(s);  // before freeing: s may be our own text
    std::free(str);
    str = copy;
    return *this;
}

String& String::operator=(String&& other) noexcept {
    // Guards self-move, which would otherwise free the block and keep a dangling pointer.
    if (this != &other) {
        std::free(str);
        str = other.str;
        other.str = nullptr;
    }
    return *this;
}

void String::clear() {
    std::free(str);
    str = nullptr;
}

int String::len() const {
    return str ? int(std::strlen(str)) : 0;
}

// Each byte c updates h to 11 * (h + 16c + (c >> 4)), wrapping modulo 2^32. For "a" (97) that is
// 11 * (0 + 1552 + 6) = 17138.
u32 String::hash() const {
    u32 h = 0;
    if (!str) return 0;
    for (const char* p = str; *p; ++p) {
        s32 c = static_cast<s8>(*p);  // bytes 128-255 count as negative
        h = 11u * (h + 16u * u32(c) + u32(c >> 4));
    }
    return h;
}

int String::atoi() const {
    return str ? std::atoi(str) : 0;
}

double String::atof() const {
    return str ? std::atof(str) : 0.0;
}

// Returns the byte offset of the first match, or -1 when there is none or the string is null.
int String::find(char c) const {
    const char* p = str ? std::strchr(str, c) : nullptr;
    return p ? int(p - str) : -1;
}

int String::findr(char c) const {
    const char* p = str ? std::strrchr(str, c) : nullptr;
    return p ? int(p - str) : -1;
}

int String::find(const char* s) const {
    const char* p = str ? std::strstr(str, s) : nullptr;
    return p ? int(p - str) : -1;
}

String& String::operator+=(const String& s) {
    return *this += s.str;
}

String& String::operator+=(const char* s) {
    // Appending nothing leaves a null string null.
    if (!s || !*s) return *this;
    size_t old = str ? std::strlen(str) : 0, add = std::strlen(s);
    // s points inside our own block, which realloc may move, so the text is first copied into a
    // separate String.
    if (s >= str && str && s <= str + old) {  // appending our own text
        String copy(s);
        return *this += copy;
    }
    str = static_cast<char*>(std::realloc(str, old + add + 1));
    std::memcpy(str + old, s, add + 1);
    return *this;
}

String& String::operator+=(char c) {
    size_t old = str ? std::strlen(str) : 0;
    // Always allocates, even for '\0', so the result is never null.
    str = static_cast<char*>(std::realloc(str, old + 2));
    str[old] = c;
    str[old + 1] = '\0';
    return *this;
}

String& String::sprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsprintf(format, ap);
    va_end(ap);
    return *this;
}

String& String::vsprintf(const char* format, va_list ap) {
    // The new text is built before the old one is freed, so a throw leaves the string as it was
    // and arguments may point into it.
    char* text = my_vsnprintf(format, ap);
    std::free(str);
    str = text;
    return *this;
}

String String::fmt(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    String s = vfmt(format, ap);
    va_end(ap);
    return s;
}

String String::vfmt(const char* format, va_list ap) {
    String s;
    s.vsprintf(format, ap);
    return s;
}

String String::chop(const String& s) {
    return chop(s.str);
}

String String::chop(const char* s) {
    if (!s) return String();
    // strcspn gives the length up to the first newline or carriage return, so "abc\r\ndef" gives
    // 3. A text that begins with a line break gives 0 and so the null string.
    return String(s, unsigned(std::strcspn(s, "\n\r")));
}

// Appends to out without clearing it. A run of delimiters produces no empty tokens, so
// "ra,,dec,mag," gives ra, dec and mag.
void String::split_by(const char* text, const char* delims, Array<String>& out) {
    if (!text) return;
    String token;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || std::strchr(delims, *p)) {
            if (!token.empty()) {
                out.append(token);
                token.clear();
            }
            if (*p == '\0') break;
        } else {
            token += *p;
        }
    }
}

void String::split_by(const String& text, const char* delims, Array<String>& out) {
    split_by(text.raw(), delims, out);
}

void String::split(const char* text, Array<String>& out) {
    split_by(text, " \t\n\r", out);
}

void String::split(const String& text, Array<String>& out) {
    split_by(text.raw(), " \t\n\r", out);
}

bool operator==(const String& a, const String& b) {
    // A null string equals only another null string, so an allocated empty text differs from it.
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    return std::strcmp(a.raw(), b.raw()) == 0;
}

bool operator!=(const String& a, const String& b) {
    return !(a == b);
}

bool operator<=(const String& a, const String& b) {
    // Null compares here as "", so, unlike ==, a null string and an allocated empty text are each
    // <= the other.
    return std::strcmp(a.c_str(), b.c_str()) <= 0;
}

String operator+(const String& a, const String& b) {
    String s(a);
    s += b;
    return s;
}

String operator+(const String& a, const char* b) {
    String s(a);
    s += b;
    return s;
}
