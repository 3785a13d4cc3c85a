// Memory mappings: of files, anonymous, and locked regions.
#include <fcntl.h>
#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/xception.h"
#include "osapi/mapping_guard.h"
#include "osapi/osapi-unix.h"

namespace OSAPI {

MemoryMapping::~MemoryMapping() {
    unmap();
}

void MemoryMapping::unmap() {
    if (addr && ::munmap(addr, len) == -1) XWARN("munmap: %s", std::strerror(errno));
    addr = nullptr;
    len = 0;
}

FileMapping::FileMapping(fd_t fd, uword len, int mode) : guard(-1) {
    map(fd, len, mode);
}

FileMapping::FileMapping(const char* path, int mode) : guard(-1) {
    int flags = open_flags(mode);
    if (flags != -1 && (mode & WRITE)) {
        // A writable mapping of a file is a way to change the file in place: open
        // the existing file read-write (a shared writable mapping needs read access
        // too), neither creating nor truncating it.
        flags = O_RDWR | (mode & EXCLUSIVE ? O_CREAT | O_EXCL : 0);
    }
    DiskFile file(open_with_flags(path, flags, false));
    map(file.fd, getsize(file.fd), mode);
    try {
        file.close();
    } catch (...) {
        unmap_file();  // no destructor runs for a constructor that throws
        throw;
    }
}

FileMapping::~FileMapping() {
    unmap_file();
}

void FileMapping::unmap_file() {
    // Off the list first: once unmapped, the addresses may be reused.
    unguard_mapping(guard);
    guard = -1;
    unmap();
}

void FileMapping::map(fd_t fd, uword len, int mode) {
    unmap_file();
    int prot = (mode & READ ? PROT_READ : 0) | (mode & WRITE ? PROT_WRITE : 0);
    void* p = ::mmap(nullptr, len, prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) XTHROW("mmap(file): %s", std::strerror(errno));
    addr = p;
    this->len = len;
    // Zero pages over a writable mapping would silently drop the writes.
    if (!(mode & WRITE)) guard = guard_mapping(p, len);
}

bool FileMapping::changed() const {
    return guarded_mapping_changed(guard);
}

void FileMapping::advise(Reading reading) const {
    if (addr) ::madvise(addr, len, reading == kRandom ? MADV_RANDOM : MADV_NORMAL);
}

void FileMapping::prefetch(uword offset, uword length) const {
    if (!addr || offset >= len) return;
    const uword page = uword(::sysconf(_SC_PAGESIZE));
    const uword start = offset / page * page;
    const uword end = std::min<uword>(len, offset + length);
    ::madvise(static_cast<char*>(addr) + start, end - start, MADV_WILLNEED);
}

AnonMapping::AnonMapping(uword len, bool shared) {
    int flags = MAP_ANONYMOUS | (shared ? MAP_SHARED : MAP_PRIVATE);
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) XTHROW("mmap(anonymous): %s", std::strerror(errno));
    addr = p;
    this->len = len;
}

LockMemory::LockMemory(void* addr, uword len) : addr(addr), len(len) {
    if (::mlock(addr, len) == -1) XTHROW("mlock: %s", std::strerror(errno));
}

LockMemory::~LockMemory() {
    ::munlock(addr, len);
}

}  // namespace OSAPI
