#pragma once
// Writes a star database to a byte sink: the header record, then one 32-byte
// record per star, in large blocks.
#include <string>
#include <vector>

#include "base/io.h"
#include "lib/catalog/star_sink.h"

// The problem of more stars than one database holds (STAR_MAX_STARS).
std::string too_many_stars_message();

class StarDatabaseWriter : public StarSink {
  public:
    // version 1 (no distances) or 2 (distances).
    StarDatabaseWriter(Output& out, int version);
    void add(const CatalogStar& star) override;
    // Appends whole encoded records (synthesis encodes in place).
    u8* reserve(size_t records);  // room for `records` records, at most BLOCK
    void commit(size_t records);
    // Writes what is still buffered. The database is complete after this.
    void finish();

    int version() const { return ver; }
    u64 stars() const { return count; }

    static constexpr size_t BLOCK = 1 << 15;  // records per write (1 MB)

  private:
    void flush();

    Output& out;
    int ver;
    u64 count = 0;
    std::vector<u8> buf;
    size_t used = 0;  // bytes waiting in buf
};
