#pragma once
// Helpers for the OS layer's tests (and the tests of code built on it).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/xception.h"

namespace osapi_testing {

// A fresh directory under the temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-XXXXXX";
        if (!::mkdtemp(templ.data())) std::abort();
        dir = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const char* name) const { return dir + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

// Writes a whole file; one byte by default, for tests that only need it to exist.
inline void put_file(const std::string& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string get_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Limits the size of the files this process writes, as a full disk would, for
// as long as it lives: a write that crosses the limit is cut short there and
// the next one fails with EFBIG. SIGXFSZ, which would end the process, is
// ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) std::abort();
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_;
    void (*old_handler_)(int);
};

// The message of the Xception that f raises (a StrXception's with its source
// location), or "(nothing raised)".
template <typename F>
std::string message_of(F f) {
    try {
        f();
    } catch (const StrXception& e) {
        return e.message.c_str();
    } catch (const Xception& e) {
        return e.text().c_str();
    }
    return "(nothing raised)";
}

// The message minus the " in <function> (file:line)" that every message ends with.
inline std::string text_of(const std::string& message) {
    std::string::size_type at = message.rfind(" in <");
    return at == std::string::npos ? message : message.substr(0, at);
}

// The message that the system's text for err completes.
inline std::string with_error(const std::string& prefix, int err) {
    return prefix + std::strerror(err);
}

}  // namespace osapi_testing
