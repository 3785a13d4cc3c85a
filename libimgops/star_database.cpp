#include "libimgops/star_database.h"

#include "base/xception.h"

StarInput::~StarInput() {}

bool StarInput::is_valid() {
    int version = star_header_version(next());
    if (version == 2) has_distance = true;
    return version != 0;
}

MMAPStarFile::MMAPStarFile(const char* path) : cur(nullptr) {
    // Only a regular file can be a database: a FIFO would block the open, and a
    // device or directory is no database either.
    OSAPI::DiskFile file(OSAPI::open_regular_file(path));
    const u64 size = OSAPI::getsize(file.fd);
    // Say why a file is no database instead of handing out an empty one.
    if (size == 0) XTHROW("star database file \"%s\" is empty", path);
    if (size < STAR_RECORD_SIZE)
        XTHROW("star database file \"%s\" is too short (%llu bytes) for its %zu-byte header", path,
               (unsigned long long)size, sizeof(star));
    // The count is 32-bit; a larger file would silently lose most of its stars.
    const u64 records = size / STAR_RECORD_SIZE;
    if (records > STAR_MAX_RECORDS)
        XTHROW("star database file \"%s\" holds %llu records, more than the %u it can hold", path,
               (unsigned long long)records, u32(STAR_MAX_RECORDS));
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
