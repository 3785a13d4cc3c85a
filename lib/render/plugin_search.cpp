/*
 * Collects candidate places in search order: the flag list, then the environment list, then the
 * program's folder. It returns the first place that is the library file itself or a folder holding
 * it. program_dir supplies the folder beside the running executable.
 */
#include "lib/render/plugin_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "lib/common/user_error.h"

const char* const PLUGIN_FILE = "ZozovodAV.so";

namespace {

bool is_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void add_list(const std::string& list, std::vector<std::string>& places) {
    size_t start = 0;
    // Runs up to and including the end so that the last entry is read. Empty entries, as in "a::b"
    // or after a trailing colon, are dropped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) places.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string find_plugin(const std::string& flag_path, const char* env_path,
                        const std::string& dir) {
    std::vector<std::string> places;
    add_list(flag_path, places);
    if (env_path) add_list(env_path, places);
    if (!dir.empty()) {
        places.push_back(dir + "/../lib/nocteva/plugins");
        places.push_back(dir + "/plugins");
    }
    std::string searched;
    for (const std::string& place : places) {
        // An entry naming the library itself is taken as it stands.
        if (!is_dir(place) && is_file(place)) return place;
        std::string candidate = place + "/" + PLUGIN_FILE;
        if (is_file(candidate)) return candidate;
        // Only places that yielded nothing are listed, in the order they were tried.
        searched += "\n  " + place;
    }
    throw UserError(std::string("plug-in ") + PLUGIN_FILE + " not found; searched:" +
                    (searched.empty() ? std::string("\n  (nothing)") : searched) +
                    "\n(set --plugin-path or NOCTEVA_PLUGIN_PATH to the folder holding it)");
}

std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, size_t(n));
    size_t slash = exe.rfind('/');
    // readlink adds no terminator, so the string is built from the returned length. A program in
    // the root folder also gives "".
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}
