// One mapping for every source of the same database file: sources that share
// a file hold it through a reference count, each with a cursor of its own.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libimgops/star_database.h"
#include "libimgops/star_zone_format.h"
#include "libimgops/star_zone_index.h"

namespace {

// What tells one state of a file from another: device, inode, size and
// times, of the database and of its zone index (all zero when absent).
using FileKey = std::vector<long long>;

void add_stamp(const char* path, FileKey& key) {
    struct stat st;
    if (stat(path, &st) != 0) {
        key.insert(key.end(), 7, 0);
        return;
    }
    key.insert(key.end(), {(long long)st.st_dev, (long long)st.st_ino, (long long)st.st_size,
                           (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec,
                           (long long)st.st_ctim.tv_sec, (long long)st.st_ctim.tv_nsec});
}

FileKey key_of(const char* path) {
    FileKey key;
    add_stamp(path, key);
    add_stamp((star_database_file_path(path) + STAR_ZONE_SUFFIX).c_str(), key);
    return key;
}

// A cursor over a mapping that other sources may hold too.
class SharedStarFile final : public StarInput {
  public:
    explicit SharedStarFile(std::shared_ptr<const MMAPStarFile> file)
        : file_(std::move(file)), records_(file_->records()), cur_(records_.in_place) {
        count = records_.count;
    }

    const star* next() override { return cur_++; }
    void reset() override { cur_ = records_.in_place; }
    void skip(u32 n) override { cur_ += n; }
    bool changed() const override { return file_->changed(); }

  private:
    const star* in_place() const override { return records_.in_place; }
    const StarZoneIndex* zone_index() const override { return records_.zones; }

    std::shared_ptr<const MMAPStarFile> file_;
    StarRecords records_;
    const star* cur_;
};

std::mutex files_lock;
std::map<FileKey, std::weak_ptr<const MMAPStarFile>>& open_files() {
    static std::map<FileKey, std::weak_ptr<const MMAPStarFile>> files;
    return files;
}

}  // namespace

StarInput* op_stars_shared_file_input(const char* path) {
    const FileKey key = key_of(path);
    std::shared_ptr<const MMAPStarFile> file;
    {
        std::lock_guard<std::mutex> hold(files_lock);
        auto it = open_files().find(key);
        if (it != open_files().end()) file = it->second.lock();
    }
    if (!file) {
        // Opened outside the lock: a large index takes a while to check.
        file.reset(static_cast<MMAPStarFile*>(op_stars_file_input(path)));
        std::lock_guard<std::mutex> hold(files_lock);
        // Forget files no source holds any more, then this one's state.
        for (auto it = open_files().begin(); it != open_files().end();)
            it = it->second.expired() ? open_files().erase(it) : std::next(it);
        // The state read before the open: should the file have changed while
        // it opened, the next open tells the states apart and maps it again.
        open_files()[key] = file;
    }
    return new SharedStarFile(file);
}
