/*
 * Opens the zone index beside a star database and decides whether the renderer may cull with it.
 * The constructor maps the file and check() refuses it for a wrong magic, version, length or
 * checksum, or any sign the database changed since it was written; only after all of that are the
 * header, entry and light pointers kept and the state set to kValid. From version 5 the entries
 * are checked lazily: zone_readable() verifies a part's checksum the first time any of its zones
 * is asked for and caches the verdict per part, and found_corrupt() keeps the first failure for
 * problem(). star_zone_header builds the header the ordering tool writes, and
 * star_zone_fallback_warning tells the user why culling is off.
 */
#include "libimgops/star_zone_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/xception.h"
#include "osapi/filesystem.h"

namespace {

// Below this many stars a full walk takes a few milliseconds: a missing index
// is not worth a warning.
const u64 kDeepDatabaseStars = 1000000;

// Why an index's zones do not describe the records it claims, or "" when they
// do: leaves follow each other from record 1 to zoned_end, and every coarser
// zone holds exactly its four children's records.
std::string structure_problem(const StarZoneIndex& index) {
    // Reads the levels through the index itself, so check() calls this only after storing header_
    // and entries_.
    const StarZoneHeader& h = index.header();
    const u32 finest = h.finest_level;
    const u64 leaves = star_zone_count(finest);
    const StarZoneEntry* leaf = index.level(finest);
    // Record 0 is the database's header record, so the first leaf starts at record 1.
    u64 next = 1;
    for (u64 z = 0; z < leaves; z++) {
        if (leaf[z].first_record != next) return "zone records do not follow each other";
        // Summed in 64 bits so u32 counts cannot wrap; leaves of 3, 0 and 5 records must start at
        // 1, 4 and 4 and end at 9.
        next += leaf[z].record_count;
    }
    if (next != h.zoned_end) return "zones do not end where the zone-ordered records do";
    // Walks l from finest - 1 down to 0; when finest is 0 there is no coarser level to check.
    for (u32 l = finest; l-- > 0;) {
        const StarZoneEntry* parent = index.level(l);
        const StarZoneEntry* child = index.level(l + 1);
        for (u64 z = 0; z < star_zone_count(l); z++) {
            // Zone z's children are 4z to 4z + 3 on the next finer level; since the leaves are
            // contiguous, checking each parent's first record and total keeps every level
            // contiguous.
            const StarZoneEntry* c = child + 4 * z;
            const u64 count =
                u64(c[0].record_count) + c[1].record_count + c[2].record_count + c[3].record_count;
            if (parent[z].first_record != c[0].first_record || parent[z].record_count != count)
                return "a zone does not hold its children's records";
        }
    }
    return "";
}

}  // namespace

// Starts kMissing with no pointers; refuse() moves it to kInvalid and only the end of check() sets
// kValid. The index sits beside the symlink-resolved database file.
StarZoneIndex::StarZoneIndex(const char* database_path, const MMAPStarFile& db)
    : state_(State::kMissing),
      database_path_(database_path),
      path_(star_database_file_path(database_path) + STAR_ZONE_SUFFIX),
      header_(nullptr),
      entries_(nullptr),
      light_(nullptr) {
    // No file stays kMissing, which the warning treats differently from a bad file.
    if (!OSAPI::file_exists(path_.c_str())) return;
    try {
        OSAPI::DiskFile file(OSAPI::open_regular_file(path_.c_str()));
        const u64 size = OSAPI::getsize(file.fd);
        // The magic and the version first: an index of another version is
        // refused for that, whatever its length.
        if (size < offsetof(StarZoneHeader, finest_level)) {
            // Shorter than the magic and version together; anything longer is mapped so a version
            // mismatch is reported before any truncation.
            refuse("is truncated");
            return;
        }
        mapping_.map(file.fd, size, OSAPI::READ);
        // Not even the header read ahead around: a version-5 index is read
        // a few parts at a time.
        mapping_.advise(OSAPI::FileMapping::kRandom);
    } catch (const Xception& e) {
        // An unreadable file is kInvalid, with the exception's text kept in the problem.
        refuse(std::string("cannot be read: ") + e.text().c_str());
        return;
    }
    check(db);
}

// Clears every pointer, so an index refused midway through check() exposes none of its zones.
void StarZoneIndex::refuse(const std::string& why) {
    state_ = State::kInvalid;
    problem_ = "zone index '" + path_ + "' " + why;
    header_ = nullptr;
    entries_ = nullptr;
    light_ = nullptr;
}

void StarZoneIndex::check(const MMAPStarFile& db) {
    // The constructor guarantees the magic and version are mapped; nothing past them is read
    // before the header-size check below.
    const StarZoneHeader& h = *static_cast<const StarZoneHeader*>(mapping_.addr);
    if (std::memcmp(h.magic, STAR_ZONE_MAGIC, STAR_ZONE_MAGIC_SIZE) != 0)
        return refuse("is not a zone index (its magic is wrong)");
    if (h.version == 1)
        return refuse(
            "is stale: it was written by an older nocteva, whose indexes cannot tell every "
            "change to the database");
    // Versions 2 to 5 are read.
    if (h.version < STAR_ZONE_OLDEST_READ || h.version > STAR_ZONE_VERSION)
        return refuse("has version " + std::to_string(h.version) +
                      "; this renderer reads versions " + std::to_string(STAR_ZONE_OLDEST_READ) +
                      " to " + std::to_string(STAR_ZONE_VERSION));
    if (mapping_.len < sizeof(StarZoneHeader)) return refuse("is truncated");
    // Older versions are read whole when opened.
    if (h.version < 5) mapping_.advise(OSAPI::FileMapping::kNormal);
    // Bounds the entry count: level 10 gives 4 (4^11 - 1) = 16,777,212 entries.
    if (h.finest_level > STAR_ZONE_MAX_LEVEL)
        return refuse("names level " + std::to_string(h.finest_level) + ", beyond the finest, " +
                      std::to_string(STAR_ZONE_MAX_LEVEL));
    const bool lit = h.version >= 3;
    const bool parted = h.version >= 5;
    const u64 entries = star_zone_entry_count(h.finest_level);
    const u64 parts = parted ? star_zone_part_count(entries) : 0;
    // For example version 5 at level 0: 12 entries, one part, 96 + 12 * (32 + 16) + 8 = 680 bytes.
    const u64 expected = sizeof(StarZoneHeader) +
                         entries * (sizeof(StarZoneEntry) + (lit ? sizeof(StarZoneLight) : 0)) +
                         parts * sizeof(u64);
    if (mapping_.len < expected)
        return refuse("is truncated (" + std::to_string(mapping_.len) + " bytes of " +
                      std::to_string(expected) + ")");
    // The length must match exactly, not merely suffice.
    if (mapping_.len > expected) return refuse("is longer than its zones");
    // Entries follow the 96-byte header, light follows the entries, and part checksums follow the
    // light.
    const StarZoneEntry* e = reinterpret_cast<const StarZoneEntry*>(&h + 1);
    const StarZoneLight* light =
        lit ? reinterpret_cast<const StarZoneLight*>(e + entries) : nullptr;
    const u64* part_sums = parted ? reinterpret_cast<const u64*>(light + entries) : nullptr;
    // From version 5 the header and the parts' checksums only: the zones are
    // checked part by part as frames look at them.
    if (parted ? star_zone_header_checksum(h, part_sums, parts) != h.checksum
               : star_zone_checksum(h, e, light, entries) != h.checksum)
        return refuse("is corrupt (its checksum does not match)");

    // Whether it belongs to the database as it is now.
    if (h.database_size != db.mapping.len)
        return refuse("is stale: it describes a database of " + std::to_string(h.database_size) +
                      " bytes, and the database has " + std::to_string(db.mapping.len));
    // Only compared after size, so the messages name the first difference found.
    if (h.database_mtime_seconds != db.mtime_seconds ||
        h.database_mtime_nanoseconds != db.mtime_nanoseconds)
        return refuse("is stale: the database was modified after the index was written");
    // A write that sets the modification time back still moves the change
    // time; a file put in the database's place has another inode.
    if (h.database_ctime_seconds != db.ctime_seconds ||
        h.database_ctime_nanoseconds != db.ctime_nanoseconds || h.database_device != db.device ||
        h.database_inode != db.inode)
        return refuse(
            "is stale: the database's file was written, replaced or had its status "
            "changed after the index was written");
    // The fingerprint is taken with the index's own version, so a version-3 index is compared
    // against sampled records and a version-5 one against the end pages.
    if (h.database_version != (u32)star_header_version(db.mapping.addr) ||
        h.database_fingerprint !=
            star_zone_database_fingerprint(db.mapping.addr, db.mapping.len, h.version))
        return refuse("is stale: the database's records are not those it was written for");
    // Records past zoned_end belong to no zone, but zoned_end itself must lie within the
    // database's records.
    if (h.zoned_end < 1 || h.zoned_end > db.count)
        return refuse("is corrupt (its zones end past the database)");

    // Kept only now, after every header check; a later refuse() clears them again.
    header_ = &h;
    entries_ = e;
    light_ = light;
    entry_count_ = entries;
    if (parted) {
        // The zones' structure is checked along the way frames walk them.
        parts_ = part_sums;
        // A part's state is 0 before it is checked, 1 when its checksum matched and 2 when it did
        // not.
        part_state_.reset(new std::atomic<u8>[parts]);
        for (u64 p = 0; p < parts; p++) part_state_[p].store(0);
    } else {
        // Before version 5 the whole structure is walked at open, since the whole file was
        // checksummed then too.
        const std::string why = structure_problem(*this);
        if (!why.empty()) return refuse("is corrupt (" + why + ")");
    }
    // A file that changed during these checks is refused even though every check passed.
    if (mapping_.changed()) return refuse("changed while it was read");
    state_ = State::kValid;
}

std::string StarZoneIndex::problem() const {
    // The atomic flag spares the lock until a frame has found a corrupt part, whose message then
    // replaces problem_.
    if (found_corrupt_.load()) {
        std::lock_guard<std::mutex> hold(found_lock_);
        return found_problem_;
    }
    return problem_;
}

void StarZoneIndex::found_corrupt(const std::string& why) const {
    std::lock_guard<std::mutex> hold(found_lock_);
    // The first finding wins; later ones, from any thread, leave its message.
    if (found_corrupt_.load()) return;
    found_problem_ = "zone index '" + path_ + "' is corrupt (" + why + ")";
    found_corrupt_.store(true);
}

bool StarZoneIndex::zone_readable(u32 level, u64 z) const {
    // Without part checksums every entry was checked when the index was opened.
    if (!parts_) return true;
    // Parts cut the entries in file order, so the part comes from the entry's overall position:
    // level 6 starts at entry 16,380, so its zone 0 is in part 3.
    const u64 part = (star_zone_level_start(level) + z) / STAR_ZONE_PART_ENTRIES;
    // The acquire load pairs with the release store below, so a cached verdict is seen only whole.
    u8 known = part_state_[part].load(std::memory_order_acquire);
    if (known == 0) {
        // The part's entries and light, each read in one go.
        const u64 first = part * STAR_ZONE_PART_ENTRIES;
        // The last part may be shorter than STAR_ZONE_PART_ENTRIES.
        const u64 n = std::min(STAR_ZONE_PART_ENTRIES, entry_count_ - first);
        const char* base = static_cast<const char*>(mapping_.addr);
        mapping_.prefetch(uword(reinterpret_cast<const char*>(entries_ + first) - base),
                          uword(n * sizeof(StarZoneEntry)));
        mapping_.prefetch(uword(reinterpret_cast<const char*>(light_ + first) - base),
                          uword(n * sizeof(StarZoneLight)));
        // Two threads may check one part at once; they find the same.
        known =
            star_zone_part_checksum(entries_, light_, entry_count_, part) == parts_[part] ? 1 : 2;
        // A bad part stays bad: each later look at it returns false and reports through
        // found_corrupt, which keeps the first message.
        part_state_[part].store(known, std::memory_order_release);
    }
    if (known == 1) return true;
    found_corrupt("part " + std::to_string(part) + "'s checksum does not match");
    return false;
}

bool StarZoneIndex::check_whole() const {
    // A refused or missing index has nothing to check.
    if (state_ != State::kValid) return false;
    // Entry p * STAR_ZONE_PART_ENTRIES, counted from level 0's first, opens part p.
    for (u64 p = 0; parts_ && p < star_zone_part_count(entry_count_); p++)
        if (!zone_readable(0, p * STAR_ZONE_PART_ENTRIES)) return false;
    // The structure walk reads every level, so it runs only once every part's checksum has passed.
    if (parts_) {
        const std::string why = structure_problem(*this);
        if (!why.empty()) found_corrupt(why);
    }
    return valid();
}

std::string star_database_file_path(const char* database_path) {
    struct stat st;
    // Only a symbolic link is resolved; when lstat or realpath fails the path is used as given.
    if (::lstat(database_path, &st) != 0 || !S_ISLNK(st.st_mode)) return database_path;
    char resolved[PATH_MAX];
    if (!::realpath(database_path, resolved)) return database_path;
    return resolved;
}

StarZoneHeader star_zone_header(const MMAPStarFile& db, u32 finest_level, u32 zoned_end,
                                const StarZoneEntry* entries, const StarZoneLight* light,
                                u64 entry_count) {
    StarZoneHeader h;
    // Zeroing makes the reserved fields and the checksum field zero, as both checksums hash the
    // whole header.
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, STAR_ZONE_MAGIC, STAR_ZONE_MAGIC_SIZE);
    // Without light the header is version 2, checksummed whole; with light it takes the current
    // version and part checksums.
    h.version = light ? STAR_ZONE_VERSION : 2;
    h.finest_level = finest_level;
    h.database_size = db.mapping.len;
    h.database_mtime_seconds = db.mtime_seconds;
    h.database_mtime_nanoseconds = db.mtime_nanoseconds;
    h.database_ctime_seconds = db.ctime_seconds;
    h.database_ctime_nanoseconds = db.ctime_nanoseconds;
    h.database_device = db.device;
    h.database_inode = db.inode;
    h.database_version = u32(star_header_version(db.mapping.addr));
    h.zoned_end = zoned_end;
    // Taken after the version is set, since the version chooses the fingerprint's method.
    h.database_fingerprint =
        star_zone_database_fingerprint(db.mapping.addr, db.mapping.len, h.version);
    if (!light) {
        h.checksum = star_zone_checksum(h, entries, light, entry_count);
        return h;
    }
    const std::vector<u64> parts = star_zone_part_checksums(entries, light, entry_count);
    h.checksum = star_zone_header_checksum(h, parts.data(), parts.size());
    return h;
}

// "" means no warning: the index is valid, or the database is small enough for a full walk.
std::string star_zone_fallback_warning(const StarZoneIndex& index, u64 stars) {
    const std::string command = "'nocteva db index " + index.database_path() + "'";
    switch (index.state()) {
        case StarZoneIndex::State::kValid:
            return "";
        case StarZoneIndex::State::kMissing:
            if (stars < kDeepDatabaseStars) return "";
            return "star database '" + index.database_path() +
                   "' has no zone index: every record is read for each frame (" + command +
                   " writes one)";
        // An invalid index always warns, however few stars, with the reason problem() gives.
        case StarZoneIndex::State::kInvalid:
            break;
    }
    return index.problem() + ": every record is read for each frame (" + command +
           " writes a new one)";
}
