/*
 * Keeps star records in memory behind a zeroed, encoded header record; count equals all records
 * held, header included.
 */
#include "libimgops/star_list.h"

StarList::StarList() {
    star header;
    std::memset(&header, 0, sizeof header);
    encode_star_header(1, reinterpret_cast<u8*>(&header));
    records_.push_back(header);
    count = 1;
}

void StarList::add(const star& s) {
    records_.push_back(s);
    count = u32(records_.size());
    // Each add rewinds the cursor, so the next read starts again at the header.
    cursor_ = 0;
}
