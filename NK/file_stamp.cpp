/*
 * Stats the path and copies seven of its fields into a stamp; equality needs the same existence
 * and every field equal.
 */
#include "NK/file_stamp.h"

FileStamp FileStamp::of(const char* path) {
    FileStamp s;
    struct stat st;
    // A failed stat leaves exists false and all fields zero, so two missing paths compare equal.
    if (!path || ::stat(path, &st) != 0) return s;
    s.exists = true;
    const long long f[kFields] = {
        static_cast<long long>(st.st_dev),          static_cast<long long>(st.st_ino),
        static_cast<long long>(st.st_size),         static_cast<long long>(st.st_mtim.tv_sec),
        static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
        static_cast<long long>(st.st_ctim.tv_nsec)};
    for (int i = 0; i < kFields; ++i) s.fields[i] = f[i];
    return s;
}

bool FileStamp::operator==(const FileStamp& o) const {
    if (exists != o.exists) return false;
    for (int i = 0; i < kFields; ++i)
        if (fields[i] != o.fields[i]) return false;
    return true;
}
