#pragma once
// The sky-zone index beside a database (its format is in star_zone_format.h),
// mapped read-only and checked against the database it claims to describe
// before it is trusted: anything wrong with it and the renderer reads every
// record instead, which draws the same picture, only slower. From version 5
// its zones are checked part by part as frames first look at them: a part
// found corrupt then, before anything is drawn from it, makes the index
// invalid from that frame on.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "libimgops/star_database.h"
#include "libimgops/star_zone_format.h"
#include "osapi/osapi-common.h"

class StarZoneIndex {
  public:
    enum class State {
        kMissing,  // no index file beside the database
        kValid,    // belongs to the database as it is mapped, and is whole
        kInvalid,  // present but not usable; problem() says why
    };

    // Opens "<database file>.zones" (star_database_file_path) and checks it against db, the mapping
    // of database_path. Never throws for what the index file holds.
    StarZoneIndex(const char* database_path, const MMAPStarFile& db);

    State state() const { return found_corrupt_.load() ? State::kInvalid : state_; }
    bool valid() const { return state() == State::kValid; }
    // Why the index is not used, naming the file; empty when it is valid.
    std::string problem() const;
    const std::string& path() const { return path_; }
    const std::string& database_path() const { return database_path_; }
    // Whether the index file shrank while mapped; its zones are then not to be
    // trusted. Check it after reading them.
    bool changed() const { return mapping_.changed(); }

    // Valid indexes only.
    const StarZoneHeader& header() const { return *header_; }
    // The zones of one level, star_zone_count(level) of them, in nested order.
    const StarZoneEntry* level(u32 level) const { return entries_ + star_zone_level_start(level); }
    // Whether each zone's records run from brightest to faintest
    // (star_zone_brighter_first) and the zones' light is known: version 3.
    bool lit() const { return light_ != nullptr; }
    // The light of one level's zones, in the order of level(); lit indexes only.
    const StarZoneLight* light(u32 level) const { return light_ + star_zone_level_start(level); }

    // Whether zone z of a level and its light may be read: for a version-5
    // index its part's checksum is checked the first time (from any thread,
    // at once); a part that does not match makes the index invalid. Indexes
    // of older versions were checked whole when opened.
    bool zone_readable(u32 level, u64 z) const;
    // Makes the index invalid for what a frame found in zones it read, e.g.
    // zones that do not hold their children's records.
    void found_corrupt(const std::string& why) const;
    // Checks every part and the zones' structure now, as a look at the whole
    // file does; false (and the index invalid) when any is wrong.
    bool check_whole() const;

  private:
    void check(const MMAPStarFile& db);
    void refuse(const std::string& why);

    State state_;
    std::string database_path_;
    std::string path_;
    std::string problem_;
    OSAPI::FileMapping mapping_;
    const StarZoneHeader* header_;
    const StarZoneEntry* entries_;
    const StarZoneLight* light_;
    // Version 5: each part's checksum, and what is known of each part
    // (0 not checked yet, 1 matches, 2 does not).
    const u64* parts_ = nullptr;
    u64 entry_count_ = 0;
    std::unique_ptr<std::atomic<u8>[]> part_state_;
    mutable std::atomic<bool> found_corrupt_{false};
    mutable std::mutex found_lock_;
    mutable std::string found_problem_;  // under found_lock_
};

// Where a database's index lies: beside the file itself, so a database that
// is a symbolic link (a shared catalogue linked into many shots) finds the one
// index beside its target. The path as given for anything but a link, and for
// a link that cannot be resolved.
std::string star_database_file_path(const char* database_path);

// The header of an index of the entries given for db, the database file as it
// lies in place: what check() will hold the index and the file to. With a
// light table, one per entry, the index is of the current version; without,
// of version 2.
StarZoneHeader star_zone_header(const MMAPStarFile& db, u32 finest_level, u32 zoned_end,
                                const StarZoneEntry* entries, const StarZoneLight* light,
                                u64 entry_count);

// The warning to give once when a database of stars stars is read whole for
// want of a usable index; empty when there is nothing to say (a valid index,
// or no index beside a database too small for one to matter).
std::string star_zone_fallback_warning(const StarZoneIndex& index, u64 stars);
