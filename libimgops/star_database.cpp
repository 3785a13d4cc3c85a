#include "libimgops/star_database.h"

#include <sys/stat.h>

#include "base/xception.h"
#include "libimgops/star_zone_index.h"

StarInput::~StarInput() {}

bool StarInput::is_valid() {
    int version = star_header_version(next());
    if (version == 2) has_distance = true;
    return version != 0;
}

MMAPStarFile::MMAPStarFile(const char* path)
    : cur(nullptr),
      mtime_seconds(0),
      mtime_nanoseconds(0),
      ctime_seconds(0),
      ctime_nanoseconds(0),
      device(0),
      inode(0) {
    // Only a regular file can be a database: a FIFO would block the open, and a
    // device or directory is no database either.
    OSAPI::DiskFile file(OSAPI::open_regular_file(path));
    struct stat st;
    file.stat(&st);
    const u64 size = u64(st.st_size);
    mtime_seconds = s64(st.st_mtim.tv_sec);
    mtime_nanoseconds = u32(st.st_mtim.tv_nsec);
    ctime_seconds = s64(st.st_ctim.tv_sec);
    ctime_nanoseconds = u32(st.st_ctim.tv_nsec);
    device = u64(st.st_dev);
    inode = u64(st.st_ino);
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

MMAPStarFile::~MMAPStarFile() {}

StarInput* op_stars_file_input(const char* path) {
    scoped_ptr<MMAPStarFile> file(new MMAPStarFile(path));
    // Through an index a frame reads a few zones of the file: read-ahead
    // around them would pull in their neighbours, most of a large file from a
    // cold cache. Without one, every record is read in order.
    file->mapping.advise(OSAPI::FileMapping::kRandom);
    file->zones.reset(new StarZoneIndex(path, *file));
    if (!file->zones->valid()) file->mapping.advise(OSAPI::FileMapping::kNormal);
    return file.release();
}
