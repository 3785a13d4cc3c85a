/*
 * Wraps POSIX file-system calls so that a failing call raises through XTHROW with the call's name,
 * the path or paths and the strerror text of errno, while the _ifexist forms take ENOENT as a
 * normal result. Remover and ScopedChdir undo their work in destructors, where a failure becomes
 * an XWARN warning instead of an exception. lsdir passes each name to a DirVisitor, and the Array
 * form is built on it. Glob keeps the glob(3) result behind a private struct and hands out matches
 * one at a time through a cursor.
 */
#include "osapi/filesystem.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/xception.h"
#include "osapi/osapi-common.h"

namespace OSAPI {

bool file_exists(const char* path, int mode) {
    int how = F_OK;
    // F_OK is 0, so mode 0 tests existence only; READ and WRITE add R_OK and W_OK.
    if (mode & READ) how |= R_OK;
    if (mode & WRITE) how |= W_OK;
    return ::access(path, how) == 0;
}

bool is_directory(const char* path) {
    struct stat st;
    if (::stat(path, &st) == -1) {
        // errno is saved at once, before any other call can overwrite it.
        int err = errno;
        XTHROW("stat(%s): %s", path, std::strerror(err));
    }
    return S_ISDIR(st.st_mode);
}

void mkdir(const char* path) {
    if (::mkdir(path, 0777) == -1) {
        int err = errno;
        XTHROW("mkdir(%s): %s", path, std::strerror(err));
    }
}

void make_named_pipe(const char* path) {
    if (::mknod(path, S_IFIFO | 0664, 0) == -1) {
        int err = errno;
        XTHROW("mknod(%s): %s", path, std::strerror(err));
    }
}

FileTime get_mtime_ifexist(const char* path) {
    struct stat st;
    if (::stat(path, &st) == -1) {
        int err = errno;
        // Only ENOENT counts as missing; other errors, such as ENOTDIR for a path under a regular
        // file, still raise.
        if (err == ENOENT) return 0;
        XTHROW("stat(%s): %s", path, std::strerror(err));
    }
    return FileTime(st.st_mtime);
}

FileTime get_mtime(const char* path) {
    FileTime t = get_mtime_ifexist(path);
    // 0 is how a missing file is reported: a time stamp of exactly 0 reads the same.
    if (t == 0) XTHROW("stat(%s): %s", path, std::strerror(ENOENT));
    return t;
}

void set_mtime(const char* path, FileTime t) {
    struct utimbuf times;
    // Both times get the same value.
    times.actime = time_t(t);
    times.modtime = time_t(t);
    if (::utime(path, &times) == -1) {
        int err = errno;
        XTHROW("utime(%s): %s", path, std::strerror(err));
    }
}

void rm(const char* path) {
    if (::unlink(path) == -1) {
        int err = errno;
        XTHROW("unlink(%s): %s", path, std::strerror(err));
    }
}

void rm_ifexist(const char* path) {
    if (::unlink(path) == -1) {
        int err = errno;
        if (err == ENOENT) return;
        XTHROW("unlink(%s): %s", path, std::strerror(err));
    }
}

void rename(const char* from, const char* to) {
    if (::rename(from, to) == -1) {
        int err = errno;
        XTHROW("rename(%s,%s): %s", from, to, std::strerror(err));
    }
}

void chdir(const char* path) {
    // "." needs no system call: it is the current directory already.
    if (std::strcmp(path, ".") == 0) return;
    if (::chdir(path) == -1) {
        int err = errno;
        XTHROW("chdir(%s): %s", path, std::strerror(err));
    }
}

String getcwd() {
    // Grows until the whole name fits: working directories have no length limit.
    for (size_t size = 256;; size *= 2) {
        char* buf = new char[size];
        if (::getcwd(buf, size)) {
            // The name is copied before the buffer is deleted.
            String cwd(buf);
            delete[] buf;
            return cwd;
        }
        int err = errno;
        delete[] buf;
        if (err != ERANGE) XTHROW("getcwd: %s", std::strerror(err));
    }
}

void lsdir(const char* path, DirVisitor& visit) {
    DIR* dir = ::opendir(path);
    if (!dir) {
        int err = errno;
        XTHROW("opendir(\"%s\"): %s", path, std::strerror(err));
    }
    try {
        for (;;) {
            // readdir returns null both at the end, leaving errno alone, and on an error, so only
            // a reset errno that is now nonzero tells the two apart.
            errno = 0;
            struct dirent* entry = ::readdir(dir);
            if (!entry) {
                // A listing cut short by an error must not pass for a complete one.
                int err = errno;
                if (err != 0) XTHROW("readdir(\"%s\"): %s", path, std::strerror(err));
                break;
            }
            visit.entry(entry->d_name);
        }
    } catch (...) {
        ::closedir(dir);  // the first failure is the one worth reporting
        throw;
    }
    // A close that fails after a complete listing still raises.
    if (::closedir(dir) == -1) {
        int err = errno;
        XTHROW("closedir(\"%s\"): %s", path, std::strerror(err));
    }
}

void lsdir(const char* path, Array<String>& names) {
    // An adapter that appends each name after whatever names already holds.
    struct Collect : DirVisitor {
        Array<String>& names;
        explicit Collect(Array<String>& names) : names(names) {}
        void entry(const char* name) override { names.append(String(name)); }
    } collect(names);
    lsdir(path, collect);
}

String gethostname() {
    static char name[256];
    // An empty buffer means not fetched yet; the static buffer serves every later call.
    if (name[0] == '\0') {
        if (::gethostname(name, sizeof name) == -1) {
            int err = errno;
            name[0] = '\0';  // try again next time
            XTHROW("gethostname: %s", std::strerror(err));
        }
        name[sizeof name - 1] = '\0';  // a cut name need not be terminated
    }
    return String(name);
}

Remover::~Remover() {
    // A destructor must not throw, so an error other than a missing file becomes a warning; a file
    // already gone stays silent.
    try {
        rm_ifexist(path.c_str());
    } catch (const Xception& e) {
        XWARN("%s", e.text().c_str());
    }
}

// saved is taken before changing, so the destructor can return there. A null or empty dir leaves
// changed false and the destructor does nothing. A chdir that raises leaves the directory as it
// was and runs no destructor.
ScopedChdir::ScopedChdir(const char* dir) : saved(getcwd()), changed(false) {
    if (dir && *dir) {
        changed = true;
        chdir(dir);
    }
}

ScopedChdir::~ScopedChdir() {
    if (!changed) return;
    try {
        chdir(saved.c_str());
    } catch (const Xception& e) {
        XWARN("%s", e.text().c_str());
    }
}

// list holds glob's result, cursor indexes the next match to hand out, and none marks a pattern
// that matched nothing.
struct Glob::Matches {
    glob_t list;
    int cursor = 0;
    bool none = false;
};

Glob::Glob(const char* pattern) : priv(new Matches) {
    std::memset(&priv->list, 0, sizeof priv->list);
    int rc = ::glob(pattern, 0, nullptr, &priv->list);
    // No match is not an error: none makes next() return null.
    if (rc == GLOB_NOMATCH) {
        priv->none = true;
    } else if (rc != 0) {
        ::globfree(&priv->list);
        // A constructor that throws runs no destructor, so the result and priv are freed here; rc
        // is glob's error code, shown as a number.
        delete priv;
        XTHROW("glob(%s): %d", pattern, rc);
    }
}

Glob::~Glob() {
    ::globfree(&priv->list);
    delete priv;
}

const char* Glob::next() {
    // Once the cursor passes gl_pathc, every further call returns null.
    if (priv->none || size_t(priv->cursor) >= priv->list.gl_pathc) return nullptr;
    return priv->list.gl_pathv[priv->cursor++];
}

}  // namespace OSAPI
