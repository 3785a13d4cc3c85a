#include "libimgops/sky_map_renderer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

SkyMapRenderer::SkyMapRenderer(const SkyMap& map, const star* records, uint32_t count,
                               const StarStopCheck& stop)
    : geometry_(map.geometry),
      spot_(map.spot_fwhm),
      stars_(gather_sky_map_stars(records, count, map.look, map.direction, geometry_, spot_.reach(),
                                  stop)),
      raster_(geometry_, spot_, stars_) {
    if (map.faint_light) faint_.emplace(geometry_, records, count, map.look, map.direction, stop);
}

void SkyMapRenderer::draw_rows(int y0, int rows, float* rgb,
                               const StarStopCheck& stop_check) const {
    const size_t stride = size_t(geometry_.width()) * 3;
    std::fill(rgb, rgb + stride * size_t(rows), 0.0f);
    StarFrameStop stop(stop_check);
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& r) {
        for (int k = r.begin(); k != r.end(); ++k) {
            if (stop.asked()) return;
            float* row = rgb + stride * size_t(k);
            raster_.draw_row(y0 + k, row);
            if (faint_) faint_->add_row(y0 + k, row);
        }
    });
}
