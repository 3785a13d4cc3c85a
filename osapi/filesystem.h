#pragma once
// File-system queries and changes, scope guards that undo a change, a wildcard
// matcher and the host name. Every failure raises StrXception naming the system
// call, the path(s) and the system's error text.
#include "base/array.h"
#include "base/string.h"
#include "base/types.h"

namespace OSAPI {

// A modification time: whole seconds since the epoch.
typedef sword FileTime;

// Whether access(2) passes: mode 0 tests existence, READ and WRITE add the
// permission tests. Never raises.
bool file_exists(const char* path, int mode = 0);
// A path that cannot be examined (a missing one included) raises.
bool is_directory(const char* path);
// Permissions 0777 before the umask.
void mkdir(const char* path);
// A FIFO with permissions 0664 before the umask.
void make_named_pipe(const char* path);
// 0 for a missing file.
FileTime get_mtime_ifexist(const char* path);
// Raises for a missing file, and for one whose time stamp is exactly 0.
FileTime get_mtime(const char* path);
// Sets both the access and the modification time.
void set_mtime(const char* path, FileTime t);
void rm(const char* path);
// As rm, but a missing file is not an error.
void rm_ifexist(const char* path);
void rename(const char* from, const char* to);
// "." is taken as it is: no system call.
void chdir(const char* path);
String getcwd();
// Receives the entry names of a directory, one call each.
class DirVisitor {
  public:
    virtual ~DirVisitor() {}
    virtual void entry(const char* name) = 0;
};
// Hands every entry name, "." and ".." included, to visit in the system's order.
// A visitor that raises ends the listing; the directory is closed either way.
void lsdir(const char* path, DirVisitor& visit);
// Appends every entry name, "." and ".." included, in the system's order.
void lsdir(const char* path, Array<String>& names);
// Read once into a process-wide buffer; not safe to call first from several threads.
String gethostname();

// Removes a file when it goes out of scope, if it is still there.
class Remover {
  public:
    explicit Remover(const String& path) : path(path) {}
    explicit Remover(const char* path) : path(path) {}
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;
    // A removal that fails is reported as a warning.
    ~Remover();

    String path;
};

// Changes the working directory for its lifetime (an empty dir changes nothing)
// and changes back when it goes out of scope.
class ScopedChdir {
  public:
    explicit ScopedChdir(const char* dir);
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;
    // A change back that fails is reported as a warning.
    ~ScopedChdir();

    String saved;
    bool changed;
};

// The names a shell wildcard pattern matches, in sorted order. A pattern that
// matches nothing is not an error.
class Glob {
  public:
    explicit Glob(const char* pattern);
    Glob(const Glob&) = delete;
    Glob& operator=(const Glob&) = delete;
    ~Glob();

    // The next match, null once all have been handed out.
    const char* next();

  private:
    struct Matches;
    Matches* priv;
};

}  // namespace OSAPI
