#pragma once
// Sources of star records (the format is in star_record_format.h). A database
// file is mapped read-only and its records are used in place, never copied.
#include "base/array.h"
#include "base/types.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_records.h"
#include "osapi/osapi-common.h"

// A source of star records. After opening or reset() the cursor is at record 0,
// the header; records 1 to count-1 are the stars.
class StarInput {
  public:
    u32 count;          // records, the header included
    bool has_distance;  // set once the header is recognised as version 2; never cleared

    StarInput() : count(0), has_distance(false) {}
    virtual ~StarInput();
    // The record at the cursor; advances the cursor by one record. Call it at
    // most count times after opening or reset().
    virtual const star* next() = 0;
    virtual void reset() = 0;
    // Advances the cursor by n records, as n calls to next() would.
    virtual void skip(u32 n) {
        for (; n > 0; n--) next();
    }
    // Whether the source changed while it was read (a mapped file that shrank):
    // the records read since are not the file's. Check it after a walk.
    virtual bool changed() const { return false; }

    // Consumes the header and tells whether its magic is known; a version-2
    // magic sets has_distance. The one place a source's header is read.
    bool is_valid();

    // What the engine reads of the records (star_records.h): count and
    // has_distance as they stand, the records themselves when they lie in
    // memory, and the zones.
    StarRecords records() const { return {in_place(), count, has_distance, zone_index()}; }

  protected:
    // Record 0, when every record lies in memory after it; null otherwise.
    virtual const star* in_place() const { return nullptr; }
    // The zone index opened beside the database, if any.
    virtual const StarZoneIndex* zone_index() const { return nullptr; }
};

// Records read in place from a read-only shared mapping of the whole file.
class MMAPStarFile final : public StarInput {
  public:
    const star* cur;  // the record next() returns
    OSAPI::FileMapping mapping;
    // The file as it was when mapped (mapping.len is its size): its times,
    // device and inode tell whether an index still belongs to it.
    s64 mtime_seconds;
    u32 mtime_nanoseconds;
    s64 ctime_seconds;
    u32 ctime_nanoseconds;
    u64 device;
    u64 inode;
    // The sky-zone index beside the file, when op_stars_file_input opened it.
    scoped_ptr<StarZoneIndex> zones;

    // Maps path read-only; the contents are not looked at. Refuses what is not
    // a regular file, a file shorter than one record and a file of 2^32 records
    // or more, each with a message naming the file.
    explicit MMAPStarFile(const char* path);
    ~MMAPStarFile() override;

    const star* next() override { return cur++; }
    void reset() override { cur = in_place(); }
    void skip(u32 n) override { cur += n; }
    // Records past the end of a file that shrank while mapped read as zeros.
    bool changed() const override { return mapping.changed(); }

  private:
    const star* in_place() const override { return static_cast<const star*>(mapping.addr); }
    const StarZoneIndex* zone_index() const override { return zones.get(); }
};

// Opens a star database, and the zone index beside it, if any. The caller owns
// the result.
StarInput* op_stars_file_input(const char* path);

// The same, with one mapping (and zone index) for every open source of the
// same file in the process: several nodes, or several renders, reading one
// database map it once. Each source keeps its own cursor. A file or index
// written or replaced since is a different file, and is mapped afresh; the
// mapping goes when the last source of it does. Safe from any thread.
StarInput* op_stars_shared_file_input(const char* path);
