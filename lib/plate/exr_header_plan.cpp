/*
 * Builds the ExrHeaderPlan for one frame. Size, aspect, compression, pixel type and channels come
 * from the frame and the options, and chromaticities come from the output colour space where it
 * knows them. The caller's attributes follow, then the optional ocio_linear and worldToCamera
 * entries.
 */
#include "lib/plate/exr_header_plan.h"

#include <cstring>
#include <iterator>

#include "lib/plate/color_space.h"

namespace {

// The channels are listed alphabetically, the order OpenEXR keeps, each naming the RGBA component
// it takes; RGB leaves alpha out.
const ExrChannel RGBA_CHANNELS[] = {{"A", 3}, {"B", 2}, {"G", 1}, {"R", 0}};
const ExrChannel RGB_CHANNELS[] = {{"B", 2}, {"G", 1}, {"R", 0}};

// The colour space's double-precision xy pairs are narrowed to the floats the file holds.
void to_float(const double xy[2], float out[2]) {
    out[0] = float(xy[0]);
    out[1] = float(xy[1]);
}

}  // namespace

ExrHeaderPlan plan_exr_header(const RgbaFrame& frame, const std::vector<FrameAttribute>& attributes,
                              const float* world_to_camera, const ExrOptions& options) {
    ExrHeaderPlan plan;
    plan.width = frame.width;
    plan.height = frame.height;
    plan.pixel_aspect = float(frame.pixel_aspect);
    plan.compression = options.compression;
    plan.half = options.pixel_type == ExrPixelType::HALF;
    if (options.channels == ExrChannels::RGBA)
        plan.channels.assign(std::begin(RGBA_CHANNELS), std::end(RGBA_CHANNELS));
    else
        plan.channels.assign(std::begin(RGB_CHANNELS), std::end(RGB_CHANNELS));
    // Opening the output colour can throw UserError for a bad config or space, and then no plan is
    // returned.
    const OutputColor color = OutputColor::open(options);
    const Chromaticities* ch = color.chromaticities();
    plan.has_chromaticities = ch != nullptr;
    if (ch) {
        to_float(ch->red, plan.chromaticities.red);
        to_float(ch->green, plan.chromaticities.green);
        to_float(ch->blue, plan.chromaticities.blue);
        to_float(ch->white, plan.chromaticities.white);
    }
    // Room for the caller's attributes plus the two that may follow them.
    plan.attributes.reserve(attributes.size() + 2);
    plan.attributes.assign(attributes.begin(), attributes.end());
    // A studio config without the exchange through ACES: which of its spaces
    // the plate's linear Rec. 709 was taken to be.
    if (!color.assumed_linear().empty()) {
        FrameAttribute linear;
        linear.type = FrameAttribute::STRING;
        linear.name = "nocteva/ocio_linear";
        linear.s = color.assumed_linear();
        plan.attributes.push_back(linear);
    }
    if (world_to_camera) {
        FrameAttribute w2c;
        w2c.type = FrameAttribute::M44F;
        w2c.name = "worldToCamera";
        std::memcpy(w2c.m, world_to_camera, sizeof w2c.m);
        plan.attributes.push_back(w2c);
    }
    return plan;
}
