#pragma once
// A whole frame on several threads, with exactly the bits of one thread.
// Private to the engine.
//
// Records are shaded and projected in chunks, several chunks at once, each
// chunk keeping what its stars are drawn as in record order. Then the
// framebuffer is drawn in bands of rows, several bands at once, each band
// adding the segments of every chunk in record order. Every pixel therefore
// sees the same additions in the same order as when the stars are drawn one
// after the other, whatever the number of threads and however the work is
// split. Chunks come in batches; the bands of one batch are drawn while the
// chunks of the next are shaded. Memory follows the batches, not the database.
#include "libimgops/star_database.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_stop.h"

// Records begin to end - 1 of a database (record 0 is the header).
struct StarRecordRange {
    u32 begin, end;
};

// How a frame's work is split; the frame's bits do not depend on it.
struct StarFrameSplit {
    int threads;           // at most this many at once
    u32 chunk_records;     // records one task shades
    int chunks_per_batch;  // chunks shaded before their segments are drawn
    int band_rows;         // rows one task draws
};

// A split that keeps threads busy on a framebuffer of height rows and a walk
// of records records, each drawn as at most segments spots or streak segments.
StarFrameSplit star_frame_split(int threads, int height, u64 records, int segments);

// Shades and draws the stars of the records in ranges, which come in
// increasing order and do not overlap, as render_star would one by one. The
// source's cursor must stand at the first range's begin; it is left at the last
// range's end. Returns whether any star touched the picture. Once stop says
// yes, the frame is given up: "render stopped before the frame was finished" is
// raised, with the picture part drawn and the cursor anywhere. rows_written,
// when given, holds a flag for each framebuffer row; the flags of the rows a
// spot or segment may have changed are set, the others left as they are.
bool render_star_ranges(const StarRendererData& data, const StarFrameSetup& f, StarInput& input,
                        const StarRecordRange* ranges, int range_count, const StarFrameSplit& split,
                        const StarStopCheck& stop = StarStopCheck(), u8* rows_written = nullptr);
