#include "lib/common/same_file.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// The path with its folder resolved and its name as given.
std::string resolved(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char buf[PATH_MAX];
    // A folder that cannot be resolved keeps its spelling.
    return std::string(::realpath(folder.c_str(), buf) ? buf : folder) + "/" + name;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool a_exists = ::stat(a.c_str(), &sa) == 0, b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists != b_exists) return false;
    return resolved(a) == resolved(b);
}
