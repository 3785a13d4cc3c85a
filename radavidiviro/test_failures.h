#pragma once
// Test helpers: what a call raised, as text a test can compare.
#include <string>

#include "base/xception.h"

// The StrXception message without its " in <function> (file:line)" suffix,
// "assert: <condition>" for an AssertXception, "" when nothing was raised.
template <typename F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const StrXception& e) {
        std::string m = e.message.c_str();
        size_t at = m.rfind(" in <");
        return at == std::string::npos ? "unlocated: " + m : m.substr(0, at);
    } catch (const AssertXception& e) {
        return std::string("assert: ") + e.condition;
    }
    return "";
}
