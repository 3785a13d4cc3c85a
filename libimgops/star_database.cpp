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

MMAPStarFile::MMAPStarFile(const char* path) : cur(nullptr) {
    // Only a regular file can be a database: a FIFO would block the open, and a
    // device or directory is no database either.
    OSAPI::DiskFile file(OSAPI::open_regular_file(path));
    const u64 size = OSAPI::getsize(file.fd);
    // Say why a file is no database instead of handing out an empty one.
    if (size == 0) XTHROW("star database file \"%s\" is empty", path);
    if (size < sizeof(star))
        XTHROW("star database file \"%s\" is too short (%llu bytes) for its %zu-byte header", path,
               (unsigned long long)size, sizeof(star));
    // The count is 32-bit; a larger file would silently lose most of its stars.
    const u64 records = size / sizeof(star);
    if (records > std::numeric_limits<u32>::max())
        XTHROW("star database file \"%s\" holds %llu records, more than the %u it can hold", path,
               (unsigned long long)records, std::numeric_limits<u32>::max());
    try {
        mapping.map(file.fd, size, OSAPI::READ);
    } catch (const Xception& e) {
        XTHROW("star database file \"%s\" cannot be mapped: %s", path, e.text().c_str());
    }
    count = u32(records);
    reset();
}

StarInput* op_stars_file_input(const char* path) {
    return new MMAPStarFile(path);
}
