#pragma once
// Star records held in memory, read through the same protocol as a database
// file: the few lights a caller hands the node beside its database (the Moon
// and the planets of a night), drawn by the same renderer as the database's
// stars so that a record of a given luminance looks the same from either.
#include <vector>

#include "libimgops/star_database.h"

class StarList final : public StarInput {
  public:
    // A version-1 header (stars infinitely far) and no stars.
    StarList();

    // Appends a star; the cursor goes back to the header.
    void add(const star& s);
    size_t stars() const { return records_.size() - 1; }

    const star* next() override { return &records_[cursor_++]; }
    void reset() override { cursor_ = 0; }
    void skip(u32 n) override { cursor_ += n; }

  protected:
    const star* in_place() const override { return records_.data(); }

  private:
    std::vector<star> records_;  // the header first
    size_t cursor_ = 0;
};
