#pragma once
// One state of a file: its device, inode, size, and modification and change
// times, or that there is none. A file put in place by a rename, a write into
// it, or a copy that sets the modification time back (the change time cannot
// be set back) each give another stamp.
#include <sys/stat.h>

struct FileStamp {
    static const int kFields = 7;
    bool exists = false;
    long long fields[kFields] = {};

    // The file at path as it is now, through symbolic links; a missing or
    // unreadable path gives a stamp with exists false.
    static FileStamp of(const char* path);

    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
