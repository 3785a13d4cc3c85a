// Validation of the ZozovodAV node: the output format, one camera sample per
// time sample, the renderer's parameter record and the star database.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "DDImage/CameraOp.h"
#include "NK/ZozovodAV.h"
#include "base/xception.h"
#include "libimgops/stars.h"

using namespace DD::Image;

namespace {

// Without a camera the renderer sees the sky through a lens of this focal
// length, over a window the format's shape and 2 units high.
const double kDefaultFocal = static_cast<double>(3.2f);
const double kNearPlane = static_cast<double>(0.1f);
const double kNoFarPlane = -1.0;

// The projection menu's entry; an index the menu does not list renders in
// perspective.
op_stars_projection projection_mode(s32 menu_index) {
    switch (menu_index) {
        case 1:
            return OP_STARS_HEMISPHERICAL;
        case 2:
            return OP_STARS_AZIMUTHAL_EQUIDISTANT;
        default:
            return OP_STARS_PERSPECTIVE;
    }
}

// The camera's world transform with its window roll: the picture turns
// counter-clockwise when the camera turns the other way about its view axis.
Matrix4d rolled_world_transform(const CameraOp& cam) {
    if (cam.win_roll() == 0) return cam.worldTransform();
    const double a = -cam.win_roll() * (M_PI / 180.0);
    Matrix4d turn;
    turn.at(0, 0) = std::cos(a);
    turn.at(0, 1) = -std::sin(a);
    turn.at(1, 0) = std::sin(a);
    turn.at(1, 1) = std::cos(a);
    return cam.worldTransform() * turn;
}

// The zone index beside the file a database path names.
std::string zone_index_path(const char* database_path) {
    return star_database_file_path(database_path) + STAR_ZONE_SUFFIX;
}

}  // namespace

void ZozovodAV::_validate(bool for_real) {
    validate_output_format();
    const CameraOp* cam = build_camera_samples(for_real);
    fill_renderer_settings(cam);
    const bool knobs_ok = check_knob_values();
    const bool window_ok = check_camera_window(cam);
    const bool bodies_ok = read_bodies();
    const bool air_ok = fill_atmosphere();
    knobs_render = knobs_ok && window_ok && bodies_ok && air_ok;
    forget_changed_database();
    open_database();
}

// RGBA over the working format.
void ZozovodAV::validate_output_format() {
    info_.full_size_format(*formats.fullSizeFormat());
    info_.format(*formats.format());
    info_.channels(Mask_RGBA);
    info_.set(*formats.format());
}

bool ZozovodAV::read_bodies() {
    std::string why;
    if (read_bodies_knob(bodies, body_stars, why)) return true;
    error("%s", why.c_str());
    return false;
}

// One camera sample per time sample, each from the camera input evaluated at
// that sample's frame. The first sample's view, at shutter open, is published
// as the frame's world-to-camera matrix.
CameraOp* ZozovodAV::build_camera_samples(bool for_real) {
    const int count = time_samples();
    cameras.clear();
    metadata.clear();
    CameraOp* cam = nullptr;
    for (int i = 0; i < count; ++i) {
        camera& c = cameras.append();
        cam = dynamic_cast<CameraOp*>(Op::input(1, i));
        DD::Image::Matrix4 camera_to_world = transform;
        c.focal = kDefaultFocal;
        if (cam) {
            cam->validate(for_real);
            const Matrix4d rolled = rolled_world_transform(*cam);
            const double* world = rolled.array();
            DD::Image::Matrix4 cm;
            for (int k = 0; k < 16; ++k) cm.array()[k] = static_cast<float>(world[k]);
            camera_to_world = transform * cm;
            c.focal = cam->focal_length();
        }
        c.znear = kNearPlane;
        c.zfar = kNoFarPlane;
        c.view = renderer_view_from_host_camera(camera_to_world.array());
        if (i == 0) metadata.setData(MetaData::WORLD_TO_CAMERA, c.view.v, 16);
    }
    return cam;
}

// The look knobs' values.
StarLook ZozovodAV::look() const {
    StarLook l;
    l.brightness = brightness;
    l.bias = bias;
    l.saturation = saturation;
    l.tint_strength = tint_strength;
    for (int i = 0; i < 3; ++i) l.tint_color[i] = tint_color[i];
    l.lum_max = lum_max;
    l.lum_threshold = lum_threshold;
    l.star_size = star_size;
    l.star_aspect = star_aspect;
    return l;
}

// The renderer's parameters. The window is the camera's film back, moved by
// the camera's window translate and scale, or without a camera the format's
// shape at a height of 2.
void ZozovodAV::fill_renderer_settings(const CameraOp* cam) {
    const Format& f = *formats.format();
    const double pa = f.pixel_aspect();
    if (cam) {
        // The picture's edges at ±1, scaled by s and moved by t, show the
        // plane between (±1 − t) / s half film backs (exactly the film back
        // at t = 0, s = 1).
        const double hw = pa * (cam->film_width() / 2), hh = 0.5 * cam->film_height();
        const double *t = cam->win_translate(), *s = cam->win_scale();
        render_data.left = (-1 - t[0]) / s[0] * hw;
        render_data.right = (1 - t[0]) / s[0] * hw;
        render_data.bottom = (-1 - t[1]) / s[1] * hh;
        render_data.top = (1 - t[1]) / s[1] * hh;
    } else {
        const double hw = static_cast<double>(f.width()) / f.height();
        render_data.left = -pa * hw;
        render_data.right = pa * hw;
        render_data.bottom = -1.0;
        render_data.top = 1.0;
    }
    set_star_look(look(), render_data);
    render_data.parallax = parallax;
    render_data.projection = projection_mode(projection);
    render_data.lines = OP_STARS_LINES_ALL;
    render_data.threed = threed;
    render_data.faint_light = faint_light;
}

// A database whose file or zone index is no longer the one opened (a database
// published again by a rename, written in place, or indexed again) is opened
// afresh by the next open_database: a mapping is never drawn through an index
// checked against another state of the file. A failing path is tried again
// only once something else lies there.
void ZozovodAV::forget_changed_database() {
    const char* path = starfile ? starfile : "";
    if (std::strcmp(loaded_starfile.c_str(), path) != 0) return;
    if (FileStamp::of(path) != loaded_database ||
        (star_input && FileStamp::of(zone_index_path(path).c_str()) != loaded_index))
        loaded_starfile = String();
}

// The database is (re)opened only when the path text differs from the last
// attempt's, so a failing path is reported once and not retried.
void ZozovodAV::open_database() {
    const char* path = starfile ? starfile : "";
    if (std::strcmp(loaded_starfile.c_str(), path) == 0) return;
    loaded_starfile = path;
    // Stamps taken before the open: a change while it opens is seen next time.
    loaded_database = FileStamp::of(path);
    loaded_index = FileStamp::of(zone_index_path(path).c_str());
    star_input.reset();  // the old mapping goes before the new one is made
    try {
        // Nodes that read one file share its mapping.
        star_input.reset(op_stars_shared_file_input(loaded_starfile.c_str()));
        // Once per opening: a deep database without a usable zone index
        // renders right, but reads every record for each frame.
        const StarRecords db = star_input->records();
        zone_index_trusted = db.zones && db.zones->valid();
        if (db.zones) {
            const std::string why = star_zone_fallback_warning(*db.zones, db.count - 1);
            if (!why.empty()) warning("%s", why.c_str());
        }
    } catch (const Xception& e) {
        // The sentence scripts and artists know, then why.
        error("Star database file '%s' is missing or invalid: %s", loaded_starfile.c_str(),
              e.text().c_str());
        star_input.reset();
    }
}

const MetaData::Bundle& ZozovodAV::_fetchMetaData(const char*) {
    return metadata;
}
