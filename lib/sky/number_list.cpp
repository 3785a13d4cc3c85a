/*
 * Reads numbers one by one with strtod, skipping spaces on either side of each and requiring a
 * comma between them.
 */
#include "lib/sky/number_list.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool parse_number_list(const std::string& text, std::vector<double>& out) {
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ') ++p;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(p, &end);
        // An empty item ("1,,2" or a trailing comma), an overflow, inf or nan fails here.
        if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
        out.push_back(v);
        p = end;
        while (*p == ' ') ++p;
        if (*p == '\0') return true;
        if (*p != ',') return false;
        ++p;
    }
}
