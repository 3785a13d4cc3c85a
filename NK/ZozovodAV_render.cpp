// The render path of the ZozovodAV node: the whole-frame render at open, and
// row copies.
#include <algorithm>
#include <exception>

#include "DDImage/Row.h"
#include "DDImage/Thread.h"
#include "NK/ZozovodAV.h"
#include "base/xception.h"

using namespace DD::Image;

namespace {

// Frames are sized in 32 bits below us: 16 bytes a pixel must stay under 4 GiB.
const u64 kMaxFrameBytes = u64(1) << 32;

}  // namespace

void ZozovodAV::_open() {
    const Format& f = *formats.format();
    const u64 width = static_cast<u64>(std::max(f.width(), 0));
    const u64 height = static_cast<u64>(std::max(f.height(), 0));
    if (16 * width * height >= kMaxFrameBytes) {
        image.reset();
        error("Format %dx%d is too large: a frame of 4 GiB or more cannot be rendered", f.width(),
              f.height());
        return;
    }
    // Nothing thrown below may reach the host: a failure becomes an error and a
    // black, fully transparent frame.
    try {
        // The frame is kept from open to open while the format stays: a
        // sequence then reuses its pages instead of faulting in fresh ones.
        // Of another size, the old frame goes first: should the new one fail,
        // no frame of another size is left behind.
        if (image && (image->width != f.width() || image->height != f.height())) image.reset();
        const size_t row_floats = 4 * size_t(std::max(f.width(), 0));
        if (!image) {
            // Fresh zero pages: a new frame needs no clearing, and its rows
            // that no star reaches are never written.
            image.reset(
                new Vren::Image(Vren::ImageSpec(f.width(), f.height(), Vren::ImageSpec::BGRA_FLOAT),
                                Vren::Image::BLANK));
            touched.clean(image->height, row_floats);
        }

        // Pixels are alpha, red, green, blue.
        float* first = reinterpret_cast<float*>(image->pixels);
        StarFramebuffer fb;
        fb.r = first + 1;
        fb.g = first + 2;
        fb.b = first + 3;
        fb.a = first;
        fb.width = image->width;
        fb.height = image->height;
        fb.row_stride = static_cast<int>(image->stride / 4);
        fb.pixel_stride = 4;
        // Only what the last frame left needs clearing; a frame of unknown
        // content is cleared whole, on the render's threads.
        if (!touched.clear(first, image->height, row_floats, image->stride / 4))
            StarRenderer::clear_framebuffer(fb, static_cast<int>(Thread::numThreads));
        touched.clean(image->height, row_floats);

        // A database that changed under the last render is opened again as it now is.
        open_database();
        if (!knobs_render) return;
        if (!star_input) {
            // No database: the bodies alone, on a frame known black.
            if (body_stars.stars() == 0) return;
            touched.forget();
            rows_written.assign(size_t(image->height), 0);
            render_bodies(fb);
            refuse_non_finite_frame();
            return;
        }
        // The renderer refuses a header it does not know in words of its own;
        // the artist needs the file and what is wrong with it.
        const bool known = star_input->count >= 1 && star_input->is_valid();
        star_input->reset();
        if (!known) {
            error(
                "error in star database file '%s': not a star database: its header is neither "
                "\"%s\" nor \"%s\"",
                loaded_starfile.c_str(), STAR_MAGIC_V1, STAR_MAGIC_V2);
            image->make_blank();
            return;
        }
        touched.forget();  // until the drawn frame has been looked at
        // The cleared frame's rows the render leaves alone still hold zeros:
        // only the others need looking at, and they are handed over as zeros.
        rows_written.assign(size_t(image->height), 0);
        try {
            StarRenderer renderer(render_data, fb, *star_input, cameras);
            // Every star, on as many threads as the host grants: the frame's
            // bits do not depend on how many. A host that aborts gets an
            // error and a black frame within moments, not the whole frame.
            if (star_input->count >= 2)
                renderer.render_frame(
                    static_cast<int>(Thread::numThreads), [this] { return aborted(); },
                    rows_written.data());
            star_input->reset();
            if (star_input->changed()) {
                // The file shrank while it was read: part of the frame came from
                // zeros. Black, an error, and a fresh open next time.
                error("Star database file '%s' changed while being read", loaded_starfile.c_str());
                image->make_blank();
                star_input.reset();
                loaded_starfile = String();
                return;
            }
            // A part of the zone index a frame found damaged was not drawn
            // from; every later frame reads every record. Said once.
            const StarRecords db = star_input->records();
            if (zone_index_trusted && db.zones && !db.zones->valid()) {
                zone_index_trusted = false;
                warning("%s", star_zone_fallback_warning(*db.zones, db.count - 1).c_str());
            }
            render_bodies(fb);
            refuse_non_finite_frame();
        } catch (...) {
            // The next open must start from the header again.
            if (star_input) star_input->reset();
            throw;
        }
    } catch (const Xception& e) {
        error("%s", e.text().c_str());
        if (image) image->make_blank();
    } catch (const std::exception& e) {
        error("%s", e.what());
        if (image) image->make_blank();
    }
}

// The bodies are stars held in memory: the same look, camera samples and
// renderer as the database's stars, added on top of them.
void ZozovodAV::render_bodies(const StarFramebuffer& fb) {
    if (body_stars.stars() == 0) return;
    body_stars.reset();
    StarRenderer renderer(render_data, fb, body_stars, cameras);
    renderer.render_frame(
        static_cast<int>(Thread::numThreads), [this] { return aborted(); }, rows_written.data());
}

void ZozovodAV::_close() {
    image.reset();
    touched.forget();
}

const float* ZozovodAV::frame_row(int image_row) const {
    if (!image || image_row < 0 || image_row >= image->height || touched.zero(image_row))
        return nullptr;
    return reinterpret_cast<const float*>(image->pixels + uword(image_row) * image->stride);
}

void ZozovodAV::engine(int y, int x, int r, const ChannelSet&, Row& row) {
    if (aborted()) return;
    // Host row 0 is the bottom of the picture; image row 0 is the top. No
    // frame (it could not be rendered) is black and transparent.
    const int image_row = image ? image->height - 1 - y : 0;
    const bool black = !image || touched.zero(image_row);
    if (black && x <= row.getLeft() && r >= row.getRight()) {
        // Known black, the whole row: erased, which tells the host so.
        for (Channel c : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha}) row.erase(c);
        return;
    }
    float* red = row.writable(Chan_Red);
    float* green = row.writable(Chan_Green);
    float* blue = row.writable(Chan_Blue);
    float* alpha = row.writable(Chan_Alpha);
    if (x >= r) return;
    if (black) {
        // Known black: no need to read it.
        std::fill(red + x, red + r, 0.0f);
        std::fill(green + x, green + r, 0.0f);
        std::fill(blue + x, blue + r, 0.0f);
        std::fill(alpha + x, alpha + r, 0.0f);
        return;
    }
    const char* line = image->pixels + static_cast<uword>(image_row) * image->stride;
    const float* p = reinterpret_cast<const float*>(line) + 4 * static_cast<uword>(x);
    for (int X = x; X < r; ++X, p += 4) {
        red[X] = p[1];
        green[X] = p[2];
        blue[X] = p[3];
        alpha[X] = p[0];
    }
}
