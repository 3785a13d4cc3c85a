/*
 * Writes a frame's header metadata and reads it back as a sorted list. `describe_frame` sets fixed
 * descriptive tags, then one "nocteva/" tag per node knob chosen by knob class, then the lens and
 * camera matrix when given. `describe_sky` writes tags for the site, time and north.
 * `frame_attributes` walks the stored entries with AttributeCollector and sorts them by name.
 */
#include "lib/render/frame_metadata.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "DDImage/Knob.h"
#include "DDImage/Knobs.h"
#include "lib/common/number_text.h"
#include "lib/sky/site.h"
#include "ndk/host.h"
#include "radavidiviro/core.h"
#include "radavidiviro/metadata.h"

namespace {

// Visitor that turns float, string and 4×4 float matrix entries into FrameAttribute records, in
// the order the store visits them.
class AttributeCollector : public Vren::ImageSpec::MetaVisitor {
  public:
    std::vector<FrameAttribute> out;

    int visit_float(const char*, const char* tag, const float& value, s64&) override {
        FrameAttribute& a = add(FrameAttribute::FLOAT, tag);
        a.f = value;
        return 0;
    }
    int visit_String(const char*, const char* tag, const String& value, s64&) override {
        FrameAttribute& a = add(FrameAttribute::STRING, tag);
        a.s = value.c_str();
        return 0;
    }
    int visit_m44f(const char*, const char* tag, const Matrix4<float>& value, s64&) override {
        FrameAttribute& a = add(FrameAttribute::M44F, tag);
        for (int i = 0; i < 16; ++i) a.m[i] = value.v[i];
        return 0;
    }

  private:
    // Appends a record tagged with its kind and name; the caller fills in the value.
    FrameAttribute& add(FrameAttribute::Type type, const char* tag) {
        out.emplace_back();
        out.back().type = type;
        out.back().name = tag;
        return out.back();
    }
};

}  // namespace

void describe_frame(const DD::Image::Node& node, int frame, const CameraPose* lens,
                    const float* camera_world, Vren::ImageSpec& spec) {
    spec.set_meta("software", "nocteva render");
    spec.set_meta("nocteva/frame", float(frame));
    spec.set_meta("nocteva/pixel_centres",
                  "integer coordinates: pixel (x, y) is centred on (x, y), x right and y down "
                  "from the top-left pixel's centre");
    spec.set_meta("nocteva/sky/frame",
                  "catalogue: ICRS J2000, world +Y the north celestial pole, a star of right "
                  "ascension a and declination d along (cos d cos a, sin d, -cos d sin a)");
    for (const DD::Image::Knob* k : node.knobs()) {
        std::string tag = std::string("nocteva/") + k->name();
        // Float and integer knobs are stored as the float of their first value.
        if (k->ClassID() == DD::Image::FLOAT_KNOB || k->ClassID() == DD::Image::INT_KNOB) {
            spec.set_meta(tag.c_str(), float(k->get_value(0)));
        } else if (k->ClassID() == DD::Image::AXIS_KNOB && k->values() == 16) {
            // The host stores column by column for column vectors: the same
            // memory order as a row-major matrix for row vectors.
            Matrix4<float> m;
            // Copies the 16 values in storage order, with no transpose, as the comment above
            // explains.
            for (int i = 0; i < 16; ++i) m.v[i] = float(k->get_value(i));
            spec.set_meta(tag.c_str(), m);
        } else {
            // Any other knob is stored as its script text.
            spec.set_meta(tag.c_str(), k->to_script().c_str());
        }
    }
    // Without a lens the three camera aperture tags are not written.
    if (lens) {
        spec.set_meta("nocteva/camera/focal", float(lens->focal));
        spec.set_meta("nocteva/camera/haperture", float(lens->haperture));
        spec.set_meta("nocteva/camera/vaperture", float(lens->vaperture));
    }
    if (camera_world) {
        Matrix4<float> m;
        for (int i = 0; i < 16; ++i) m.v[i] = camera_world[i];
        spec.set_meta("nocteva/camera/world", m);
    }
}

void describe_sky(const Site& site, const std::string& utc, double north, Vren::ImageSpec& spec) {
    char text[300];
    // The north azimuth is printed into the frame's description and also stored as its own float
    // tag below.
    std::snprintf(text, sizeof text,
                  "local sky: +Y the zenith, -Z azimuth %s degrees (0: true north), +X 90 "
                  "degrees east of it; observed azimuth and altitude without refraction",
                  number_text(north).c_str());
    spec.set_meta("nocteva/sky/frame", static_cast<const char*>(text));
    // The site is stored as "latitude,longitude,height".
    const std::string where = number_text(site.latitude) + "," + number_text(site.longitude) + "," +
                              number_text(site.height);
    spec.set_meta("nocteva/sky/site", where.c_str());
    spec.set_meta("nocteva/sky/time", utc.c_str());
    spec.set_meta("nocteva/sky/north", float(north));
}

std::vector<FrameAttribute> frame_attributes(const Vren::ImageSpec& spec) {
    AttributeCollector collect;
    spec.for_each_meta(collect);
    // The store's order follows where its entries happen to lie in memory; by
    // name, a frame's header is the same bytes in every run.
    std::sort(collect.out.begin(), collect.out.end(),
              [](const FrameAttribute& a, const FrameAttribute& b) { return a.name < b.name; });
    // Moved out of the collector so the sorted list is handed back without a copy.
    return std::move(collect.out);
}
