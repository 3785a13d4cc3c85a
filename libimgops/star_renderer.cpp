/*
 * Draws a star database into a float framebuffer for one or more camera samples. The constructor
 * builds the StarFrameSetup every star shares and puts the record counter past the header; stars
 * are then drawn one at a time by render_star, through shade_star and the streak routine, or all
 * at once by render_frame, which narrows the records to visible zone ranges when an index exists,
 * splits the work over threads and may add faint background light. Each leaves the counter at the
 * record count when done, so later calls return false. clear_framebuffer uses no renderer state.
 */
#include "libimgops/star_renderer.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/xception.h"
#include "libimgops/star_faint_light.h"
#include "libimgops/star_frame.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_parallel.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_streak_internal.h"
#include "libimgops/star_zone_visit.h"

// Only references are held, so the framebuffer, input and cameras must outlive the renderer.
struct StarRenderer::PrivateData {
    const StarFramebuffer& fb;
    StarInput& input;
    const Array<camera>& cams;
    scoped_ptr<StarFrameSetup> frame;  // what every star of the frame shares
    u32 index = 0;                     // the record the next render_star call draws

    PrivateData(const StarFramebuffer& fb, StarInput& input, const Array<camera>& cams)
        : fb(fb), input(input), cams(cams) {}
};

StarRenderer::StarRenderer(const StarRendererData& data, const StarFramebuffer& fb,
                           StarInput& input, const Array<camera>& cams)
    : data(data), priv(new PrivateData(fb, input, cams)) {
    // The frame setup is built from the camera samples, so at least one is required.
    XASSERT(priv->cams.len() > 0);
    priv->frame.reset(new StarFrameSetup(data, fb, cams));

    if (!input.is_valid()) XTHROW("error in star database file");
    // Record 0 is the header, so drawing starts at record 1.
    priv->index = 1;
}

StarRenderer::~StarRenderer() {}

bool StarRenderer::render_star(bool& drawn) {
    // With no records left, or zero brightness, nothing is read and false ends the caller's loop.
    if (priv->index >= priv->input.count) return false;
    if (data.brightness == 0.0) return false;
    const star* s = priv->input.next();
    const bool d = do_render_star(s);
    // drawn only accumulates: a star that draws nothing never clears a true left by earlier stars.
    drawn = drawn || d;
    priv->index++;
    return priv->index < priv->input.count;
}

bool StarRenderer::render_frame(int threads, const StarStopCheck& stop, u8* rows_written) {
    StarInput& input = priv->input;
    if (priv->index >= input.count) return false;
    if (data.brightness == 0.0) return false;

    // With a zone index, from the first star on, only the zones the frame may
    // show; skipping records that draw nothing leaves every pixel's additions
    // as they were.
    std::vector<StarRecordRange> ranges;
    std::vector<ZoneFaintLight> zone_light;
    const StarRecords db = input.records();
    // Zones apply only to a frame starting at record 1 with an index open; when
    // visible_zone_ranges returns false, the whole remaining run is drawn instead.
    const bool zoned =
        priv->index == 1 && db.zones &&
        visible_zone_ranges(*db.zones, data, *priv->frame, db, ranges, zone_light, threads);
    if (!zoned) ranges.push_back({priv->index, db.count});
    // ranges[0] must exist for the skip below; this empty range moves the cursor to the end.
    if (ranges.empty()) ranges.push_back({db.count, db.count});  // nothing in view
    u64 records = 0;
    for (const StarRecordRange& r : ranges) records += r.end - r.begin;
    // The frame starts reading where the first range does.
    input.skip(ranges[0].begin - priv->index);

    const int n = priv->cams.len();
    const StarFrameSplit split =
        star_frame_split(threads, priv->fb.height, records, n > 1 ? n - 1 : 1);
    bool drawn = render_star_ranges(data, *priv->frame, input, ranges.data(), (int)ranges.size(),
                                    split, stop, rows_written);
    if (data.faint_light) {
        // The background reaches every row.
        if (rows_written && priv->fb.height > 0)
            std::memset(rows_written, 1, size_t(priv->fb.height));
        // When records are not in place, the cursor spent by the star pass is reset and moved back
        // to the first range so the faint-light pass reads the same records.
        if (!db.in_place) {
            input.reset();
            input.skip(ranges[0].begin);
        }
        add_faint_light(data, *priv->frame, input, ranges.data(), (int)ranges.size(), zone_light,
                        threads, stop);
        drawn = true;
    }
    // Every record now counts as done, so a further render_frame or render_star returns false.
    priv->index = db.count;
    return drawn;
}

void StarRenderer::clear_framebuffer(const StarFramebuffer& fb, int threads) {
    if (fb.width < 1 || fb.height < 1) return;
    float* const channels[4] = {fb.r, fb.g, fb.b, fb.a};
    // The lowest and highest channel pointers bound a pixel's floats; with r, g, b, a adjacent and
    // pixel_stride 4, last - first is 3 and the channels count as interleaved.
    float* const first = *std::min_element(channels, channels + 4);
    float* const last = *std::max_element(channels, channels + 4);
    // Channels interleaved within a pixel: a row is one run of floats, from
    // the first pixel's first channel to the last pixel's last.
    const bool interleaved = last - first < fb.pixel_stride;
    // With width 10, stride 4 and a span of 3 a row is 9*4 + 3 + 1 = 40 floats, cleared by one
    // memset that also zeroes any unused floats between channels.
    const size_t run = size_t(fb.width - 1) * size_t(fb.pixel_stride) + size_t(last - first) + 1;
    // One parallel iteration per band of 16 rows: height 100 gives 7 bands, the last holding rows
    // 96 to 99.
    const int band_rows = 16;
    const int bands = (fb.height + band_rows - 1) / band_rows;
    ParallelLoop(threads).run(bands, [&](int band) {
        const int y1 = std::min(fb.height, (band + 1) * band_rows);
        for (int y = band * band_rows; y < y1; ++y) {
            const size_t row = size_t(y) * size_t(fb.row_stride);
            if (interleaved) {
                memset(first + row, 0, sizeof(float) * run);
                continue;
            }
            // Planar or spread-out channels are zeroed one float at a time, channel by channel.
            for (float* c : channels)
                for (int x = 0; x < fb.width; ++x) c[row + size_t(x) * size_t(fb.pixel_stride)] = 0;
        }
    });
}

bool StarRenderer::do_render_star(const star* s) {
    const StarFrameSetup& f = *priv->frame;
    NoStarWorkCount none;
    // shade_star is handed this as its drawing step: a streak from p0 to p1 with intensity I,
    // drawn at the frame's spot size and data.lines.
    auto draw = [&](const Vector2& p0, const Vector2& p1, float I, const Color3& color) {
        return star_streak_detail::star_streak(f.fb, p0, p1, I, color, f.spot[0], f.spot[1],
                                               data.lines, none);
    };
    return shade_star(data, f, priv->input.has_distance, s, draw, none);
}
