#include "lib/catalog/zone_index_files.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "lib/catalog/zone_index_builder.h"
#include "lib/catalog/zone_order.h"
#include "lib/common/user_error.h"
#include "libimgops/stars.h"
#include "osapi/filesystem.h"
#include "osapi/interruption.h"

namespace {

// What tells one database file from another, as the index records it, but
// for the change time, which the rename into place moves.
struct FileIdentity {
    u64 size;
    s64 mtime_seconds;
    u32 mtime_nanoseconds;
    u64 device, inode;
    u64 fingerprint;

    explicit FileIdentity(const MMAPStarFile& db)
        : size(db.mapping.len),
          mtime_seconds(db.mtime_seconds),
          mtime_nanoseconds(db.mtime_nanoseconds),
          device(db.device),
          inode(db.inode),
          fingerprint(star_zone_database_fingerprint(db.mapping.addr, db.mapping.len)) {}
    bool operator==(const FileIdentity& o) const {
        return size == o.size && mtime_seconds == o.mtime_seconds &&
               mtime_nanoseconds == o.mtime_nanoseconds && device == o.device && inode == o.inode &&
               fingerprint == o.fingerprint;
    }
};

const star* stars_of(const MMAPStarFile& db) {
    return static_cast<const star*>(db.mapping.addr) + 1;
}

// Whether the file at `path` is still the one mapped as db, unwritten: any
// write moves its change time, even one that sets the modification time back.
void check_unchanged(const MMAPStarFile& db, const std::string& path) {
    if (db.changed()) database_changed_while_indexing();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || u64(st.st_size) != db.mapping.len ||
        u64(st.st_dev) != db.device || u64(st.st_ino) != db.inode ||
        s64(st.st_ctim.tv_sec) != db.ctime_seconds ||
        u32(st.st_ctim.tv_nsec) != db.ctime_nanoseconds)
        database_changed_while_indexing();
}

// A write within the clock tick of the database's last change could leave its
// change time as it is, and the index would not see it. Waits until the clock
// has moved past that time (a tick, a few milliseconds; a file dated in the
// future is not waited for long), so that every later write moves it.
void wait_past_change_time(const MMAPStarFile& db) {
    for (int tries = 0; tries < 100; ++tries) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (s64(now.tv_sec) > db.ctime_seconds ||
            (s64(now.tv_sec) == db.ctime_seconds && u32(now.tv_nsec) > db.ctime_nanoseconds))
            return;
        const struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Writes src's header, its stars in `order` and its trailing bytes to out,
// handing each star to the index on the way.
void write_in_order(const MMAPStarFile& src, const std::vector<u32>& order, ZoneIndexBuilder& index,
                    OSAPI::AtomicFileWrite& out) {
    const star* stars = stars_of(src);
    out.write(src.mapping.addr, STAR_RECORD_SIZE);
    constexpr size_t kBlock = 1 << 15;  // records per write (1 MB)
    std::vector<star> block(kBlock);
    for (size_t done = 0; done < order.size();) {
        OSAPI::stop_if_interrupted();
        const size_t n = std::min(kBlock, order.size() - done);
        for (size_t k = 0; k < n; ++k) {
            block[k] = stars[order[done + k]];
            index.add(block[k]);
        }
        out.write(block.data(), n * STAR_RECORD_SIZE);
        done += n;
    }
    const u64 trailing = src.mapping.len % STAR_RECORD_SIZE;
    out.write(static_cast<const u8*>(src.mapping.addr) + src.mapping.len - trailing, trailing);
}

// Whether files this process writes can be given `st`'s owner and group:
// root may give any, others only themselves and a group of their own.
bool may_give_owner(const struct stat& st) {
    if (::geteuid() == 0) return true;
    if (st.st_uid != ::geteuid()) return false;
    if (st.st_gid == ::getegid()) return true;
    std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), st.st_gid) !=
           groups.begin() + std::max(n, 0);
}

// Gives a file being written the owner and group of `st` and the permission
// bits `mode`: the owner first, since a change of owner clears set-id bits.
void give_owner_and_mode(OSAPI::fd_t fd, const struct stat& st, mode_t mode) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 || ::fchmod(fd, mode) != 0)
        throw UserError(
            std::string("cannot give the files written the database's owner and mode: ") +
            std::strerror(errno));
}

// Orders the database at `source` into `target` (the same path, or a
// temporary file to publish there) and indexes it. keep_source publishes the
// source as it is, when it is in zone order already.
ZoneIndexSummary order_and_index(const std::string& source, const std::string& target,
                                 int level_choice, const std::function<void()>& keep_source) {
    if (level_choice != ZoneRequest::AUTOMATIC &&
        (level_choice < 0 || level_choice > int(STAR_ZONE_MAX_LEVEL)))
        throw UserError("zone level " + std::to_string(level_choice) + " is out of range (0 to " +
                        std::to_string(STAR_ZONE_MAX_LEVEL) + ")");
    MMAPStarFile src(source.c_str());
    const int version = star_header_version(src.mapping.addr);
    if (version == 0)
        throw UserError(target, 0, 0,
                        std::string("not a star database: its header is neither \"") +
                            STAR_MAGIC_V1 + "\" nor \"" + STAR_MAGIC_V2 + "\"");
    const u64 stars = src.count - 1;
    ZoneIndexSummary summary;
    summary.database = target;
    summary.index = target + STAR_ZONE_SUFFIX;
    summary.level =
        level_choice == ZoneRequest::AUTOMATIC ? star_zone_level_for(stars) : u32(level_choice);
    // The files written keep the database's owner, group and mode, so that
    // its owner may still read and write it after someone else indexed it.
    // Where they cannot be kept, nothing is changed.
    struct stat owner;
    if (::stat(source.c_str(), &owner) != 0 || u64(owner.st_ino) != src.inode)
        database_changed_while_indexing();
    if (!may_give_owner(owner))
        throw UserError("only its owner (uid " + std::to_string(owner.st_uid) +
                        ") or root may index it: the files written would not keep its owner and "
                        "group (gid " +
                        std::to_string(owner.st_gid) + "); nothing was changed");
    const SkyZones zones(summary.level);
    const ZoneCensus census(stars_of(src), stars, zones);
    ZoneIndexBuilder index(zones, census, version == 2);
    summary.zones = zones.count();
    summary.stars = stars;
    summary.unzoned = census.unzoned();
    summary.rewritten = !census.in_order();
    // The entries are complete, and checked against the stars, before the
    // database is published; the index is written beside it under a
    // temporary name before too, and renamed over any old index right after
    // the database, once its header names the database in place. A stop or a
    // failure before then leaves the old database with its old index.
    std::vector<StarZoneEntry> entries;
    std::unique_ptr<FileIdentity> written;
    std::unique_ptr<OSAPI::AtomicFileWrite> out;
    if (census.in_order()) {
        for (u64 i = 0; i < stars; ++i) {
            if (i % (1 << 16) == 0) OSAPI::stop_if_interrupted();
            index.add(stars_of(src)[i]);
        }
        check_unchanged(src, source);
        entries = index.finish();
        written = std::make_unique<FileIdentity>(src);
    } else {
        const std::vector<u32> order = census.stable_order(stars_of(src), zones);
        out = std::make_unique<OSAPI::AtomicFileWrite>(target.c_str(), OSAPI::WRITE,
                                                       OSAPI::AtomicFileWrite::CLOSES_FD);
        give_owner_and_mode(out->fd, owner, owner.st_mode & 07777);
        write_in_order(src, order, index, *out);
        // A write to the database meanwhile would be lost under the new file.
        check_unchanged(src, source);
        entries = index.finish();
        written = std::make_unique<FileIdentity>(MMAPStarFile(out->tmp.c_str()));
    }
    const std::vector<StarZoneLight> light = index.light();
    OSAPI::AtomicFileWrite file(summary.index.c_str(), OSAPI::WRITE,
                                OSAPI::AtomicFileWrite::CLOSES_FD);
    // Readable and writable by those who may read and write the database.
    give_owner_and_mode(file.fd, owner, owner.st_mode & 0666);
    const StarZoneHeader unnamed = {};  // the header comes once the database is in place
    file.write(&unnamed, sizeof unnamed);
    file.write(entries.data(), entries.size() * sizeof(StarZoneEntry));
    file.write(light.data(), light.size() * sizeof(StarZoneLight));
    const std::vector<u64> parts =
        star_zone_part_checksums(entries.data(), light.data(), entries.size());
    file.write(parts.data(), parts.size() * sizeof(u64));
    OSAPI::stop_if_interrupted();

    // The database replaced is no longer the one any old index describes.
    const bool replaced = out || source != target;
    if (out)
        out->commit();
    else
        keep_source();
    try {
        // The index names the database as it now lies in place.
        const MMAPStarFile placed(target.c_str());
        if (!(FileIdentity(placed) == *written)) database_changed_while_indexing();
        wait_past_change_time(placed);
        check_unchanged(placed, target);
        const StarZoneHeader header = star_zone_header(
            placed, summary.level, index.zoned_end(), entries.data(), light.data(), entries.size());
        if (::pwrite(file.fd, &header, sizeof header, 0) != ssize_t(sizeof header))
            throw UserError(summary.index, 0, 0,
                            std::string("cannot write the zone index: ") + std::strerror(errno));
        file.commit();
    } catch (...) {
        // An old index beside a new database describes stars that are gone.
        if (replaced) OSAPI::rm_ifexist(summary.index.c_str());
        throw;
    }
    return summary;
}

// Problems found without a file name are the database's.
template <typename F>
ZoneIndexSummary naming_the_database(const std::string& path, F f) {
    try {
        return f();
    } catch (UserError& e) {
        if (e.file.empty()) e.file = path;
        throw;
    }
}

}  // namespace

std::string ZoneIndexSummary::text() const {
    std::string t = database + ": " + std::to_string(stars) + " star" + (stars == 1 ? "" : "s") +
                    " in " + std::to_string(zones) + " zones (level " + std::to_string(level) + ")";
    if (unzoned) t += ", " + std::to_string(unzoned) + " without a zone (direction not finite)";
    t += rewritten ? "; written in zone order" : "; already in zone order";
    return t + "; index " + index;
}

std::string zone_index_mismatch(const MMAPStarFile& db, const StarZoneIndex& index) {
    const StarZoneHeader& h = index.header();
    const u64 stars = db.count - 1;
    const SkyZones zones(h.finest_level);
    const ZoneCensus census(stars_of(db), stars, zones);
    // Older indexes did not order each zone's stars by brightness.
    if (!(index.lit() ? census.in_order() : census.in_zone_order()))
        return "the stars are not in its zone order";
    ZoneIndexBuilder rebuilt(zones, census, star_header_version(db.mapping.addr) == 2, index.lit());
    for (u64 i = 0; i < stars; ++i) {
        if (i % (1 << 16) == 0) OSAPI::stop_if_interrupted();
        rebuilt.add(stars_of(db)[i]);
    }
    const std::vector<StarZoneEntry> entries = rebuilt.finish();
    if (rebuilt.zoned_end() != h.zoned_end ||
        std::memcmp(entries.data(), index.level(0), entries.size() * sizeof(StarZoneEntry)) != 0)
        return "its zones are not those of the stars";
    if (index.lit()) {
        const std::vector<StarZoneLight> light = rebuilt.light();
        if (std::memcmp(light.data(), index.light(0), light.size() * sizeof(StarZoneLight)) != 0)
            return "its zones' light is not that of the stars";
    }
    return "";
}

ZoneIndexSummary index_database_file(const std::string& path, int level) {
    // Through a symbolic link, the file it names is indexed in place, its
    // index beside it: replacing the link with a private copy would fork a
    // catalogue shared by every link to it and leave it unindexed.
    const std::string file = star_database_file_path(path.c_str());
    ZoneIndexSummary summary =
        naming_the_database(path, [&] { return order_and_index(file, file, level, [] {}); });
    summary.database = path;
    return summary;
}

ZoneIndexSummary publish_in_zone_order(OSAPI::AtomicFileWrite& pending, int level) {
    const std::string path = pending.path.c_str();
    // Written in place (a device): there is no file to order.
    if (pending.tmp == pending.path)
        throw UserError(path, 0, 0, "a database in zone order must be a regular file");
    ZoneIndexSummary summary = naming_the_database(path, [&] {
        return order_and_index(pending.tmp.c_str(), path, level, [&] { pending.complete(); });
    });
    if (!pending.done) pending.abort();
    return summary;
}
