#pragma once
// What the database file tests share: counting the temporary files that
// unfinished writers leave, and the message of a failure.
#include <functional>
#include <string>

#include "base/xception.h"
#include "osapi/osapi-testing.h"

namespace catalog_testing {

// Files of unfinished writers left in the folder.
inline int temporary_files(const osapi_testing::TempDir& dir) {
    int n = 0;
    for (const std::string& name : dir.entries()) n += name.find(".inprogress") != name.npos;
    return n;
}

// The text of the Xception that f raises, or "" when it raises none.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Xception& e) {
        return e.text().c_str();
    }
    return "";
}

}  // namespace catalog_testing
