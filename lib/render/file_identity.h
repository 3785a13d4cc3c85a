#pragma once
// Whether two paths name one file: the same device and inode when both exist
// (through links or another spelling of a folder), or the same path once its
// folder is resolved, for a file not yet written.
#include <sys/types.h>

#include <map>
#include <string>

class FileIdentity {
  public:
    // `folders` caches resolved folders: the paths of a frame sequence share one.
    FileIdentity(const std::string& path, std::map<std::string, std::string>& folders);

    bool same_as(const FileIdentity& other) const;

  private:
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string resolved_;  // the folder resolved, then the name as given
};
