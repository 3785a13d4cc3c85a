#include "libimgops/star_frame.h"

#include <algorithm>
#include <vector>

#include "libimgops/star_parallel.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_streak_internal.h"

using star_streak_detail::RowBand;
using star_streak_detail::StreakShape;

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

// A spot or streak segment of a star, ready to be drawn.
struct StarSegment {
    StreakShape shape;
    Color3 color;
};

// What one chunk of records is drawn as, in record order, and the rows each
// segment's box spans, kept apart so that a band runs through them quickly.
struct ChunkSegments {
    std::vector<StarSegment> segments;
    std::vector<RowBand> rows;

    void clear() {
        segments.clear();
        rows.clear();
    }
};

// Records by index: in place when the source is a mapped file, otherwise
// gathered through its cursor, a batch at a time and in order.
class RecordReader {
  public:
    explicit RecordReader(StarInput& input)
        : input_(input), mapped_(dynamic_cast<MMAPStarFile*>(&input)) {}

    // Makes records begin to end - 1 readable; the cursor stands at begin.
    void load(u32 begin, u32 end) {
        if (mapped_) return;
        first_ = begin;
        gathered_.clear();
        for (u32 i = begin; i < end; i++) gathered_.push_back(input_.next());
    }
    const star* at(u32 i) const {
        return mapped_ ? static_cast<const star*>(mapped_->mapping.addr) + i
                       : gathered_[i - first_];
    }
    // Moves the cursor from from to to, skipping the records between.
    void skip(u32 from, u32 to) {
        if (mapped_) return;
        for (u32 i = from; i < to; i++) input_.next();
    }
    // Leaves the cursor at record end, as reading them one by one would.
    void finish(u32 end) {
        if (mapped_) mapped_->cur = static_cast<const star*>(mapped_->mapping.addr) + end;
    }

  private:
    StarInput& input_;
    MMAPStarFile* mapped_;
    u32 first_ = 0;
    std::vector<const star*> gathered_;
};

// Shades records begin to end - 1 and keeps what they are drawn as.
void shade_chunk(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                 const RecordReader& records, u32 begin, u32 end, ChunkSegments& out) {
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
    for (u32 i = begin; i < end; i++) {
        const star* s = records.at(i);
        __builtin_prefetch(reinterpret_cast<const char*>(s) + kPrefetchBytes);
        // Most records of a catalogue fail the luminance cull.
        if (data.lum_threshold > (double)s->luminance) continue;
        shade_star(data, f, has_distance, s, keep, none);
    }
}

// Draws the rows of band from every chunk's segments, chunk by chunk.
bool draw_band(const StarRendererData& data, const StarFrameSetup& f,
               const std::vector<ChunkSegments>& chunks, int chunk_count, RowBand band) {
    NoStarWorkCount none;
    bool drawn = false;
    for (int c = 0; c < chunk_count; c++) {
        const ChunkSegments& chunk = chunks[c];
        for (size_t i = 0; i < chunk.rows.size(); i++) {
            if (chunk.rows[i].last < band.first || chunk.rows[i].first > band.last) continue;
            const StarSegment& seg = chunk.segments[i];
            if (star_streak_detail::draw_streak_rows(f.fb, seg.shape, seg.color, data.lines, band,
                                                     none))
                drawn = true;
        }
    }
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
                        const StarRecordRange* ranges, int range_count,
                        const StarFrameSplit& split) {
    ParallelLoop loop(split.threads);
    RecordReader records(input);
    const bool has_distance = input.has_distance;
    const int height = f.fb.height;
    const int bands = height > 0 ? (height + split.band_rows - 1) / split.band_rows : 0;
    const u64 batch_records = (u64)split.chunk_records * (u64)split.chunks_per_batch;

    std::vector<ChunkSegments> chunks(split.chunks_per_batch);
    std::vector<char> band_drawn(bands > 0 ? bands : 1);
    bool drawn = false;
    u32 at = range_count > 0 ? ranges[0].begin : 0;
    for (int r = 0; r < range_count; r++) {
        records.skip(at, ranges[r].begin);
        for (u32 batch = ranges[r].begin; batch < ranges[r].end;) {
            const u32 batch_end = (u32)std::min<u64>((u64)batch + batch_records, ranges[r].end);
            records.load(batch, batch_end);
            const int chunk_count =
                (int)(((u64)batch_end - batch + split.chunk_records - 1) / split.chunk_records);

            loop.run(chunk_count, [&](int c) {
                const u32 begin = batch + (u32)c * split.chunk_records;
                const u32 end = (u32)std::min<u64>((u64)begin + split.chunk_records, batch_end);
                chunks[c].clear();
                shade_chunk(data, f, has_distance, records, begin, end, chunks[c]);
            });
            loop.run(bands, [&](int b) {
                const RowBand band = {b * split.band_rows,
                                      std::min(height, (b + 1) * split.band_rows) - 1};
                if (draw_band(data, f, chunks, chunk_count, band)) band_drawn[b] = 1;
            });
            batch = batch_end;
        }
        at = ranges[r].end;
    }
    records.finish(at);
    for (char d : band_drawn) drawn = drawn || d;
    return drawn;
}
