#include "libimgops/star_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/xception.h"
#include "libimgops/star_chunk_segments.h"
#include "libimgops/star_parallel.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_streak_internal.h"

using star_streak_detail::RowBand;

namespace {

// Records per chunk: enough to make a task worth its scheduling, few enough
// that a batch's segments stay small.
const u32 kMostChunkRecords = 16384;
const u32 kFewestChunkRecords = 256;
// Segments a chunk may hold at most, whatever the motion blur: what bounds a
// frame's memory (some 8 MB a chunk).
const u64 kMostChunkSegments = 65536;
// Chunks, and bands, per thread: spare ones even out uneven work.
const int kChunksPerThread = 8;
const int kBandsPerThread = 16;
// Records are read in file order: those this far on are asked for in good time.
const int kPrefetchBytes = 4096;
// Spots a band draws between two looks at whether to stop: a task of large
// spots or long streaks can take seconds.
const int kSpotsPerStopCheck = 256;

// The records of the ranges from range on that lie from begin to end - 1,
// shaded by one task; gathered: where a source whose records do not lie in
// memory keeps pointers to them.
struct Chunk {
    u32 begin, end;
    size_t gathered;
    int range;
};

// Cuts the ranges of records into chunks, a batch of chunks at a time. Over
// records read in place a chunk takes in as many ranges as its records fill:
// a frame through a zone index may read thousands of ranges of a few records.
class ChunkPlanner {
  public:
    ChunkPlanner(const StarRecordRange* ranges, int range_count, const StarFrameSplit& split,
                 bool across_ranges)
        : ranges_(ranges), count_(range_count), split_(split), across_(across_ranges) {
        if (count_ > 0) at_ = ranges_[0].begin;
    }
    // The next batch's chunks, in record order; false when none remain.
    bool next(std::vector<Chunk>& batch) {
        batch.clear();
        while ((int)batch.size() < split_.chunks_per_batch && r_ < count_) {
            if (at_ >= ranges_[r_].end) {
                if (++r_ < count_) at_ = ranges_[r_].begin;
                continue;
            }
            Chunk c = {at_, at_, 0, r_};
            u64 room = split_.chunk_records;
            while (room > 0 && r_ < count_) {
                if (at_ >= ranges_[r_].end) {
                    if (!across_ || ++r_ == count_) break;
                    at_ = ranges_[r_].begin;
                    continue;
                }
                const u32 end = (u32)std::min<u64>((u64)at_ + room, ranges_[r_].end);
                room -= end - at_;
                at_ = c.end = end;
            }
            batch.push_back(c);
        }
        return !batch.empty();
    }

  private:
    const StarRecordRange* ranges_;
    int count_;
    StarFrameSplit split_;
    bool across_;
    int r_ = 0;
    u32 at_ = 0;
};

// Records by index: in place when the source's records lie in memory,
// otherwise gathered through its cursor, a batch at a time and in order, into
// one of two slots (one batch is shaded while the one before is drawn).
class RecordReader {
  public:
    RecordReader(StarInput& input, const StarRecords& records, u32 cursor)
        : input_(input), in_place_(records.in_place), cursor_(cursor) {}

    // Makes the records of a batch's chunks readable from slot.
    void load(std::vector<Chunk>& batch, int slot) {
        if (in_place_) return;
        std::vector<const star*>& gathered = gathered_[slot];
        gathered.clear();
        for (Chunk& c : batch) {
            for (; cursor_ < c.begin; cursor_++) input_.next();
            c.gathered = gathered.size();
            for (; cursor_ < c.end; cursor_++) gathered.push_back(input_.next());
        }
    }
    const star* at(const Chunk& c, int slot, u32 i) const {
        return in_place_ ? in_place_ + i : gathered_[slot][c.gathered + (i - c.begin)];
    }
    // Leaves the cursor at record end, as reading the records one by one would.
    void finish(u32 end) {
        input_.skip(end - cursor_);
        cursor_ = end;
    }

  private:
    StarInput& input_;
    const star* in_place_;
    u32 cursor_;  // where the source's cursor stands
    std::vector<const star*> gathered_[2];
};

// Shades the records of chunk c and keeps what they are drawn as.
void shade_chunk(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                 const RecordReader& records, const StarRecordRange* ranges, int range_count,
                 const Chunk& c, int slot, ChunkSegments& out) {
    NoStarWorkCount none;
    auto keep = [&](const Vector2& p0, const Vector2& p1, float I, const Color3& color) {
        StarSegment seg;
        if (!star_streak_detail::streak_shape(f.fb, p0, p1, I, f.spot[0], f.spot[1], seg.shape))
            return false;
        seg.color = color;
        out.segments.push_back(seg);
        out.rows.push_back({seg.shape.first_row, seg.shape.last_row});
        return false;  // whether it touches the picture is known once drawn
    };
    out.clear();
    for (int r = c.range; r < range_count && ranges[r].begin < c.end; r++) {
        const u32 end = std::min(c.end, ranges[r].end);
        for (u32 i = std::max(c.begin, ranges[r].begin); i < end; i++) {
            const star* s = records.at(c, slot, i);
            __builtin_prefetch(reinterpret_cast<const char*>(s) + kPrefetchBytes);
            shade_star(data, f, has_distance, s, keep, none);
        }
    }
}

// Asks for a segment's bytes, without waiting for them.
void fetch_segment(const StarSegment* seg) {
    const char* bytes = reinterpret_cast<const char*>(seg);
    for (size_t at = 0; at < sizeof *seg; at += 64) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + sizeof *seg - 1);
}

// Whether a segment's rows meet band. Segments end before a band and begin
// after it at random, so the two tests are folded into one, which fails for
// nearly every segment: a difference's sign bit is set when the segment ends
// before the band's first row, or begins after its last. (Both lie within the
// framebuffer's rows, so neither difference wraps.)
bool meets(RowBand rows, RowBand band) {
    const unsigned ends_before = (unsigned)rows.last - (unsigned)band.first;
    const unsigned begins_after = (unsigned)band.last - (unsigned)rows.first;
    return ((ends_before | begins_after) >> 31) == 0;
}

// Draws the rows of band from every chunk's segments, chunk by chunk, in
// record order. A band's spots lie far apart in memory, and another thread may
// have shaded them, so each is fetched two spots before it is drawn: first its
// segment, then, once that has come, its framebuffer rows.
// Gives up part way, with its rows part drawn, once stop says so.
// Flags, when rows_written is given, the band's rows each segment reaches:
// the rows between a sparse sky's stars are then neither looked at again nor
// cleared.
bool draw_band(const StarRendererData& data, const StarFrameSetup& f, const ChunkSegments* chunks,
               int chunk_count, RowBand band, StarFrameStop& stop, u8* rows_written) {
    NoStarWorkCount none;
    bool drawn = false;
    int until_check = kSpotsPerStopCheck;
    auto ask_rows = [&](const StarSegment* seg) {
        if (seg)
            star_streak_detail::fetch_first_rows(f.fb, seg->shape, band,
                                                 star_streak_detail::RowFetch::kHint);
    };
    auto draw = [&](const StarSegment* seg) {
        if (!seg) return;
        const int first = std::max(seg->shape.first_row, band.first);
        const int last = std::min(seg->shape.last_row, band.last);
        if (rows_written && first <= last)
            std::memset(rows_written + first, 1, size_t(last - first + 1));
        if (star_streak_detail::draw_streak_rows(f.fb, seg->shape, seg->color, data.lines, band,
                                                 none))
            drawn = true;
    };
    const StarSegment* rows_asked = nullptr;     // drawn next
    const StarSegment* segment_asked = nullptr;  // drawn after it
    for (int c = 0; c < chunk_count; c++) {
        const ChunkSegments& chunk = chunks[c];
        for (size_t i = 0; i < chunk.rows.size(); i++) {
            if (!meets(chunk.rows[i], band)) continue;
            if (--until_check == 0) {
                if (stop.asked()) return drawn;
                until_check = kSpotsPerStopCheck;
            }
            const StarSegment* seg = &chunk.segments[i];
            fetch_segment(seg);
            ask_rows(segment_asked);
            draw(rows_asked);
            rows_asked = segment_asked;
            segment_asked = seg;
        }
    }
    ask_rows(segment_asked);
    draw(rows_asked);
    draw(segment_asked);
    return drawn;
}

}  // namespace

StarFrameSplit star_frame_split(int threads, int height, u64 records, int segments) {
    StarFrameSplit split;
    split.threads = threads < 1 ? 1 : threads;
    const u64 most_records = std::max<u64>(
        1, std::min<u64>(kMostChunkRecords, kMostChunkSegments / (u64)std::max(segments, 1)));
    if (split.threads == 1) {
        split.chunk_records = (u32)most_records;
        split.chunks_per_batch = 1;
        split.band_rows = height > 1 ? height : 1;
        return split;
    }
    split.chunks_per_batch = kChunksPerThread * split.threads;
    const u64 per_chunk = records / (u64)split.chunks_per_batch;
    split.chunk_records =
        (u32)std::min<u64>(std::max<u64>(per_chunk, kFewestChunkRecords), most_records);
    const int bands = kBandsPerThread * split.threads;
    split.band_rows = height > bands ? (height + bands - 1) / bands : 1;
    return split;
}

bool render_star_ranges(const StarRendererData& data, const StarFrameSetup& f, StarInput& input,
                        const StarRecordRange* ranges, int range_count, const StarFrameSplit& split,
                        const StarStopCheck& stop_check, u8* rows_written) {
    if (range_count <= 0) return false;
    StarFrameStop stop(stop_check);
    ParallelLoop loop(split.threads);
    const StarRecords db = input.records();
    ChunkPlanner planner(ranges, range_count, split, db.in_place != nullptr);
    RecordReader records(input, db, ranges[0].begin);
    const bool has_distance = db.has_distance;
    const int height = f.fb.height;
    const int bands = height > 0 ? (height + split.band_rows - 1) / split.band_rows : 0;
    std::vector<char> band_drawn(bands > 0 ? bands : 1);

    // Two batches in flight: while the bands draw one, the chunks of the next
    // are shaded, in the same parallel loop, so that neither waits for the
    // other's last task.
    std::vector<Chunk> batch[2];
    FrameChunkSegments buffers(2 * (size_t)split.chunks_per_batch);
    ChunkSegments* segments[2] = {buffers.data(), buffers.data() + split.chunks_per_batch};
    auto shade = [&](int slot, int c) {
        if (stop.asked()) return;
        shade_chunk(data, f, has_distance, records, ranges, range_count, batch[slot][c], slot,
                    segments[slot][c]);
    };
    auto draw = [&](int slot, int b) {
        if (stop.asked()) return;
        const RowBand band = {b * split.band_rows, std::min(height, (b + 1) * split.band_rows) - 1};
        if (draw_band(data, f, segments[slot], (int)batch[slot].size(), band, stop, rows_written))
            band_drawn[b] = 1;
    };

    int slot = 0;
    bool have = planner.next(batch[slot]);
    if (have) {
        records.load(batch[slot], slot);
        loop.run((int)batch[slot].size(), [&](int c) { shade(slot, c); });
    }
    while (have && !stop.stopped()) {
        const int next = 1 - slot;
        const bool more = planner.next(batch[next]);
        if (more) records.load(batch[next], next);
        const int shading = more ? (int)batch[next].size() : 0;
        loop.run(bands + shading, [&](int i) {
            if (i < bands)
                draw(slot, i);
            else
                shade(next, i - bands);
        });
        slot = next;
        have = more;
    }
    if (stop.stopped()) XTHROW("render stopped before the frame was finished");
    records.finish(ranges[range_count - 1].end);

    bool drawn = false;
    for (char d : band_drawn) drawn = drawn || d;
    return drawn;
}
