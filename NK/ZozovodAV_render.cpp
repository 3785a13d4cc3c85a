// The render path of the ZozovodAV node: validation into camera samples and the
// renderer's parameter record, the whole-frame render at open, and row copies.
#include <algorithm>
#include <cstring>
#include <exception>

#include "DDImage/CameraOp.h"
#include "DDImage/Row.h"
#include "NK/ZozovodAV.h"
#include "base/newmatrix.h"
#include "base/xception.h"

using namespace DD::Image;

namespace {

// Frames are sized in 32 bits below us: 16 bytes a pixel must stay under 4 GiB.
const u64 kMaxFrameBytes = u64(1) << 32;

// Host matrices are column-vector matrices stored column by column, which is
// the memory order of the row-vector DblMatrix4 of the same transform. The
// renderer looks along +Z where the host's camera looks along -Z: negate every
// element in row 2 or column 2 but not both (S * M * S with S = diag(1, 1, -1, 1)).
DblMatrix4 to_renderer_convention(const DD::Image::Matrix4& m) {
    DblMatrix4 d;
    for (int i = 0; i < 16; ++i) {
        const int row = i % 4, col = i / 4;
        const double v = m.array()[i];
        d.v[i] = ((row == 2) != (col == 2)) ? -v : v;
    }
    return d;
}

}  // namespace

void ZozovodAV::_validate(bool for_real) {
    // Output: RGBA over the working format.
    info_.full_size_format(*formats.fullSizeFormat());
    info_.format(*formats.format());
    info_.channels(Mask_RGBA);
    info_.set(*formats.format());

    // One camera sample per time sample, each from the camera input evaluated
    // at that sample's frame.
    const int count = std::max(blur_segs, 0) + 1;
    cameras.clear();
    CameraOp* cam = nullptr;
    for (int i = 0; i < count; ++i) {
        camera& c = cameras.append();
        cam = dynamic_cast<CameraOp*>(Op::input(1, i));
        double focal;
        if (cam) {
            cam->validate(for_real);
            const double* world = cam->worldTransform().array();
            DD::Image::Matrix4 cm;
            for (int k = 0; k < 16; ++k) cm.array()[k] = static_cast<float>(world[k]);
            cam_matrix = transform * cm;
            focal = cam->focal_length();
        } else {
            cam_matrix = transform;
            focal = static_cast<double>(3.2f);
        }
        c.focal = focal;
        c.znear = static_cast<double>(0.1f);
        c.zfar = -1.0;
        c.view = to_renderer_convention(cam_matrix).inverse();
    }

    // The renderer's parameters. The window is the camera's film back, or
    // without a camera the format's shape at a height of 2.
    proj_mode = projection == 1 ? 1 : projection == 2 ? 2 : 0;
    const Format& f = *formats.format();
    const double pa = f.pixel_aspect();
    if (cam) {
        const double hw = cam->film_width() / 2;
        render_data.left = -pa * hw;
        render_data.right = pa * hw;
        render_data.bottom = -0.5 * cam->film_height();
        render_data.top = 0.5 * cam->film_height();
    } else {
        const double hw = static_cast<double>(f.width()) / f.height();
        render_data.left = -pa * hw;
        render_data.right = pa * hw;
        render_data.bottom = -1.0;
        render_data.top = 1.0;
    }
    render_data.star_size_x = star_size * star_aspect;
    render_data.star_size_y = star_size;
    render_data.lum_threshold = lum_threshold;
    render_data.lum_max = lum_max;
    render_data.brightness = brightness;
    render_data.saturation = saturation;
    render_data.inv_bias = bias == 0.0 ? 100.0 : 1 / bias;
    render_data.tint_strength = tint_strength;
    render_data.parallax = parallax;
    for (int i = 0; i < 3; ++i) render_data.tint_color.v[i] = static_cast<float>(tint_color[i]);
    render_data.projection = static_cast<op_stars_projection>(proj_mode);
    render_data.lines = OP_STARS_LINES_ALL;
    render_data.threed = threed;

    // The database is (re)opened only when the path text changes, so a failing
    // path is reported once and not retried.
    const char* path = starfile ? starfile : "";
    if (std::strcmp(loaded_starfile.c_str(), path) == 0) return;
    loaded_starfile = path;
    try {
        StarInput* in = op_stars_file_input(loaded_starfile.c_str());
        if (in != star_input) {
            delete star_input;
            star_input = in;
        }
    } catch (const Xception&) {
        error("Star database file '%s' is missing or invalid", loaded_starfile.c_str());
        delete star_input;
        star_input = nullptr;
    }
}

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
        // The old frame goes first: should the new one fail, no frame of another
        // size is left behind.
        image.reset();
        image.reset(
            new Vren::Image(Vren::ImageSpec(f.width(), f.height(), Vren::ImageSpec::BGRA_FLOAT)));
        image->make_blank();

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

        if (!star_input) return;
        try {
            StarRenderer renderer(render_data, fb, *star_input, cameras);
            if (star_input->count >= 2) {
                bool drawn = false;
                for (u32 i = 0; i < star_input->count - 1; ++i)
                    if (!renderer.render_star(drawn)) break;
            }
            star_input->reset();
        } catch (...) {
            // The next open must start from the header again.
            star_input->reset();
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

void ZozovodAV::_close() {
    image.reset();
}

void ZozovodAV::engine(int y, int x, int r, const ChannelSet&, Row& row) {
    if (aborted()) return;
    float* red = row.writable(Chan_Red);
    float* green = row.writable(Chan_Green);
    float* blue = row.writable(Chan_Blue);
    float* alpha = row.writable(Chan_Alpha);
    if (x >= r) return;
    if (!image) {
        // No frame (it could not be rendered): black and transparent.
        std::fill(red + x, red + r, 0.0f);
        std::fill(green + x, green + r, 0.0f);
        std::fill(blue + x, blue + r, 0.0f);
        std::fill(alpha + x, alpha + r, 0.0f);
        return;
    }
    // Host row 0 is the bottom of the picture; image row 0 is the top.
    const char* line = image->pixels + static_cast<uword>(image->height - 1 - y) * image->stride;
    const float* p = reinterpret_cast<const float*>(line) + 4 * static_cast<uword>(x);
    for (int X = x; X < r; ++X, p += 4) {
        red[X] = p[1];
        green[X] = p[2];
        blue[X] = p[3];
        alpha[X] = p[0];
    }
}
