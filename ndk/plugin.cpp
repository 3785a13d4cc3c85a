// Loading plug-in libraries.
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "ndk/host.h"

namespace ndk {

bool load_plugin(const char* path, std::string* why) {
    // Plug-ins stay loaded for the life of the process: their classes' ops
    // may be alive anywhere in the host.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (why) {
            const char* e = dlerror();
            *why = std::string("cannot load plug-in \"") + (path ? path : "") +
                   "\": " + (e ? e : "unknown error");
        }
        return false;
    }
    return true;
}

}  // namespace ndk
