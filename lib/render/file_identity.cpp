/*
 * Decides whether two paths name one file. The constructor records the device and inode when stat
 * succeeds, and a path made of the resolved folder plus the name as given.
 */
#include "lib/render/file_identity.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

FileIdentity::FileIdentity(const std::string& path, std::map<std::string, std::string>& folders) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        exists_ = true;
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "a/b.exr" has folder "a/" and name "b.exr"; a bare name
    // has folder ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto known = folders.find(folder);
    if (known == folders.end()) {
        char buf[PATH_MAX];
        // A folder that cannot be resolved keeps its spelling.
        known = folders.emplace(folder, ::realpath(folder.c_str(), buf) ? buf : folder).first;
    }
    resolved_ = known->second + "/" + name;
}

bool FileIdentity::same_as(const FileIdentity& other) const {
    // Device and inode decide whenever both files exist; otherwise the resolved paths are compared
    // as text.
    if (exists_ && other.exists_ && device_ == other.device_ && inode_ == other.inode_) return true;
    return resolved_ == other.resolved_;
}
