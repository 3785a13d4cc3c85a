#include "libimgops/star_database.h"

#include <cstring>

#include "base/xception.h"

StarInput::~StarInput() {}

bool StarInput::is_valid() {
    // Compared as text of at most 8 characters: a NUL byte ends the magic.
    const char* magic = reinterpret_cast<const char*>(next());
    if (std::strncmp(magic, "DUZOROV1", 8) == 0) return true;
    if (std::strncmp(magic, "RORUDUV2", 8) == 0) {
        has_distance = true;
        return true;
    }
    return false;
}

MMAPStarFile::MMAPStarFile(const char* path) : cur(nullptr), mapping(path, OSAPI::READ) {
    // The count is 32-bit; a larger file would silently lose most of its stars.
    uword records = mapping.len / sizeof(star);
    if (records > std::numeric_limits<u32>::max())
        XTHROW("star database file \"%s\" holds %lu records, more than the %u it can hold", path,
               records, std::numeric_limits<u32>::max());
    count = records;
    reset();
}

StarInput* op_stars_file_input(const char* path) {
    return new MMAPStarFile(path);
}
