/*
 * Splits "/"-separated paths by scanning the characters alone, with no system calls. dirname walks
 * back from the end, and extension looks through a trailing ".inprogress" to the name that will
 * replace it.
 */
#include "osapi/paths.h"

#include <strings.h>

#include <cstring>

namespace OSAPI {

String basename(const char* path) {
    if (!path) return String();
    const char* slash = std::strrchr(path, '/');
    return String(slash ? slash + 1 : path);
}

String dirname(const char* path) {
    if (!path || !*path) return String();
    // i starts at the last character: "a/" stops at once at i = 1 and gives "a"; "/a" walks down
    // to i = 0 and gives "/"; "a" gives ".".
    size_t i = std::strlen(path) - 1;
    while (i > 0 && path[i] != '/') --i;
    if (i > 0) return String(path, unsigned(i));
    return String(path[0] == '/' ? "/" : ".");
}

String extension(const char* path) {
    static const char kTemporary[] = ".inprogress";
    const size_t temporary_len = sizeof kTemporary - 1;
    if (!path) return String();
    const char* dot = std::strrchr(path, '.');
    if (!dot) return String();
    size_t n = std::strlen(path);
    // The name must be long enough to leave room for a real name before the suffix.
    if (n >= 15 && strcasecmp(dot, kTemporary) == 0) {
        // "archive.tar.inprogress" has n = 22, so rest = 11; the dot at index 7 gives "tar". With
        // no dot before rest, the result is empty.
        size_t rest = n - temporary_len;
        for (size_t i = rest; i > 0; --i)
            if (path[i - 1] == '.') return String(path + i, unsigned(rest - i));
        return String();
    }
    // No "/" check is made, so "dir.d/file" gives "d/file".
    return String(dot + 1);
}

}  // namespace OSAPI
