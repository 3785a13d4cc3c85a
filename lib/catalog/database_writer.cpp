/*
 * Buffers encoded star records behind the header record and writes them to the Output in blocks.
 * Callers either add stars one at a time, or reserve room, encode in place and commit; finish
 * comes last.
 */
#include "lib/catalog/database_writer.h"

#include "lib/catalog/database_files.h"
#include "lib/common/user_error.h"
#include "osapi/interruption.h"

std::string too_many_stars_message() {
    return "too many stars for one database (at most " + std::to_string(STAR_MAX_STARS) + ")";
}

StarDatabaseWriter::StarDatabaseWriter(Output& out, int version)
    : out(out), ver(version), buf(BLOCK * STAR_RECORD_SIZE) {
    encode_star_header(version, buf.data());
    // The header fills the first record's room, so count covers stars only.
    used = STAR_RECORD_SIZE;
}

void StarDatabaseWriter::flush() {
    OSAPI::stop_if_interrupted();
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop resumes after those done.
    while (done < used) {
        int n = out.write(reinterpret_cast<const char*>(buf.data()) + done, int(used - done));
        if (n <= 0) throw UserError("cannot write the database");
        done += size_t(n);
    }
    used = 0;
}

u8* StarDatabaseWriter::reserve(size_t records) {
    // The limit is checked before flushing, so a refused request writes nothing.
    if (count + records > STAR_MAX_STARS) throw UserError(too_many_stars_message());
    if (used + records * STAR_RECORD_SIZE > buf.size()) flush();
    return buf.data() + used;
}

void StarDatabaseWriter::commit(size_t records) {
    used += records * STAR_RECORD_SIZE;
    count += records;
}

void StarDatabaseWriter::add(const CatalogStar& star) {
    encode_star_record(to_star_record(star), ver == 2, reserve(1));
    commit(1);
}

void StarDatabaseWriter::finish() {
    flush();
}
