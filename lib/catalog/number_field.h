#pragma once
// Numbers in catalogue text: decimal, optionally signed, surrounding blanks
// allowed. "nan" and "inf" read as numbers; callers reject non-finite values
// where they make no sense.
#include <charconv>
#include <string_view>

inline std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when all of `text` (trimmed) is one number.
inline bool parse_number(std::string_view text, double& out) {
    text = trim_blanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    if (text.empty()) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}
