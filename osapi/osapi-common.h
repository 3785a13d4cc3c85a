#pragma once
// The OS layer: a thin layer over the system's files, descriptors and memory
// mappings. Nothing here returns an error code for a real failure: every failure
// raises StrXception naming the system call, followed by the system's error text.
#include "base/types.h"

struct stat;

namespace OSAPI {

// A file descriptor; -1 means none.
typedef s32 fd_t;

// Open modes, used both for opening files and for mapping them.
//   READ       read access / readable pages
//   WRITE      write access, creating the file (0664 before the umask) and
//              truncating it / writable pages
//   EXCLUSIVE  fail when the file already exists
// The bit of value 4 is not a mode: opening with it always fails.
enum { READ = 1, WRITE = 2, EXCLUSIVE = 8 };

// Descriptors. The returned descriptor is close-on-exec.
fd_t open(const char* path, int mode);
// As open, but -1 when the file cannot be opened.
fd_t open_can_fail(const char* path, int mode);
void close_on_exec(fd_t fd);
// true clears the non-blocking flag, false sets it; other status flags stay.
void set_blocking(fd_t fd, bool blocking);
fd_t dup(fd_t fd);
// Does nothing when from == to.
void dup2(fd_t from, fd_t to);
void close(fd_t fd);
// Opens an existing file for reading that must be a regular file, without
// waiting on it: a FIFO, device, socket or directory is refused with
// "opening file \"<path>\": not a regular file (a FIFO)" and the like, rather
// than blocking in open() or reading something that is not a file's contents.
fd_t open_regular_file(const char* path);

// Whole transfers: all n bytes or an exception. Interrupted and would-block calls
// are retried at once; a read that meets the end of the file first raises
// "unexpected EOF". A request of 0 bytes makes no system call.
sword read(int fd, char* buf, uword n);
sword pread(int fd, char* buf, uword n, u64 offset);
sword write(int fd, const char* buf, uword n);
sword pwrite(int fd, const char* buf, uword n, u64 offset);
// As pwrite, for a caller that tells a failure in its own words: 0 once all n
// bytes are written, otherwise the error number of the call that failed, or
// -1 for a call that wrote nothing (pwrite raises "write: nothing written").
// A stop asked for while it retries still raises Interrupted.
int pwrite_can_fail(int fd, const char* buf, uword n, u64 offset);
// One read: the count it returned (0 at the end of the file, or when the
// descriptor would block). Only interrupted calls are retried.
sword read_short(int fd, char* buf, uword n);

s64 lseek(fd_t fd, s64 offset, int whence);
u64 getsize(fd_t fd);
u64 getsize(const char* path);
void truncate(fd_t fd, s64 length);
void sync(fd_t fd);
void datasync(fd_t fd);
// Flushes every file system.
void sync();
sword get_page_size();

// A descriptor, -1 when closed. Does not own it: nothing is closed on destruction.
class FileDescriptor {
  public:
    fd_t fd;

    FileDescriptor() : fd(-1) {}
    explicit FileDescriptor(fd_t fd) : fd(fd) {}
    // Closes the descriptor unless it is -1, then makes it -1; closing twice is harmless.
    void close();
    void ioctl(int request, char* arg);
};

// An owned descriptor of a disk file, closed when destroyed.
class DiskFile : public FileDescriptor {
  public:
    DiskFile() {}
    // Takes ownership of an open descriptor.
    explicit DiskFile(fd_t fd) : FileDescriptor(fd) {}
    // Opens path with open(path, mode).
    DiskFile(const char* path, int mode);
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    // A close that fails here is reported as a warning.
    ~DiskFile();

    void stat(struct stat* st);
    // Modification time in whole seconds since the epoch.
    s64 get_mtime();
};

// A mapped region, unmapped when destroyed. addr is null when nothing is mapped.
class MemoryMapping {
  public:
    void* addr;
    uword len;

    MemoryMapping(const MemoryMapping&) = delete;
    MemoryMapping& operator=(const MemoryMapping&) = delete;
    // An unmapping that fails here is reported as a warning.
    ~MemoryMapping();

  protected:
    MemoryMapping() : addr(nullptr), len(0) {}
    // Unmaps the region if there is one (a failure is a warning) and empties the object.
    void unmap();
};

// A shared mapping of a file from offset 0.
//
// A read-only mapping survives its file shrinking: the pages past the file's
// new end read as zeros instead of raising SIGBUS, and changed() tells so.
// A reader that walks the mapping checks changed() after the walk.
class FileMapping : public MemoryMapping {
  public:
    FileMapping() : guard(-1) {}
    FileMapping(fd_t fd, uword len, int mode);
    // Maps the whole file. The descriptor is closed again once mapped; on failure
    // nothing stays mapped or open. With WRITE the file must exist and is mapped
    // as it is, never created or truncated.
    FileMapping(const char* path, int mode);
    ~FileMapping();

    // Maps len bytes of fd (replacing any earlier mapping of this object),
    // readable with READ, writable with WRITE.
    void map(fd_t fd, uword len, int mode);

    // Whether the file shrank under a read-only mapping while it was read:
    // what was read past its new end were zeros, not the file.
    bool changed() const;

    // How the mapping will be read, so that the system reads ahead only
    // where it pays: kRandom reads each page alone (a few zones of a large
    // file), kNormal reads ahead around each page. Advice only: a system that
    // takes none changes nothing.
    enum Reading { kNormal, kRandom };
    void advise(Reading reading) const;
    // Asks the system to read bytes [offset, offset + length) in now, in one
    // go, whatever the advice above: a part about to be read whole.
    void prefetch(uword offset, uword length) const;

  private:
    void unmap_file();
    int guard;  // slot in the process's list of guarded mappings; -1 for none
};

// An anonymous, zero-filled, readable and writable mapping; shared with child
// processes when shared is true, private otherwise.
class AnonMapping : public MemoryMapping {
  public:
    AnonMapping(uword len, bool shared);
};

// Pins a region in physical memory for its lifetime.
class LockMemory {
  public:
    void* addr;
    uword len;

    LockMemory(void* addr, uword len);
    LockMemory(const LockMemory&) = delete;
    LockMemory& operator=(const LockMemory&) = delete;
    ~LockMemory();
};

}  // namespace OSAPI

// The rest of the OS layer: path texts, file-system operations, atomic file
// writes and file streams.
#include "osapi/atomic_file_write.h"
#include "osapi/file_streams.h"
#include "osapi/filesystem.h"
#include "osapi/paths.h"
