// Registration, parameters and inputs of the ZozovodAV node.
#include "NK/ZozovodAV.h"

#include <algorithm>

#include "DDImage/AxisOp.h"
#include "DDImage/CameraOp.h"
#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"
#include "libimgops/stars.h"

using namespace DD::Image;

// The menu's entries in index order, ended by the null. The projection knob stores the chosen
// index, so 0 is Perspective and 2 is Azimuthal Equidistant.
static const char* const projection_names[] = {"Perspective", "Hemispherical",
                                               "Azimuthal Equidistant", nullptr};

// Each new node is this operator inside a NukeWrapper, with the wrapper's mix and mask controls
// turned off.
Iop* ZozovodAVCreate(Node* node) {
    return (new NukeWrapper(new ZozovodAV(node)))->noMix()->noMask();
}

// Registers the class name "ZozovodAV" with the factory above, so the host can create the node by
// that name.
const Op::Description ZozovodAV::d("ZozovodAV", ZozovodAVCreate);

ZozovodAV::ZozovodAV(Node* node)
    : Iop(node),
      // The look knobs' defaults are the engine's default look.
      brightness(star_defaults::kBrightness),
      bias(star_defaults::kBias),
      saturation(star_defaults::kSaturation),
      tint_strength(star_defaults::kTintStrength),
      tint_color{star_defaults::kTintColor[0], star_defaults::kTintColor[1],
                 star_defaults::kTintColor[2]},
      lum_max(star_defaults::kLumMax),
      lum_threshold(star_defaults::kLumThreshold),
      star_size(star_defaults::kStarSize),
      star_aspect(star_defaults::kStarAspect),
      blur_segs(1),
      shutter(0.5),
      shutter_offset(0.0),
      projection(star_defaults::kProjection),  // the menu lists the projections in their order
      threed(star_defaults::kThreeD),
      parallax(star_defaults::kParallax),
      anamorphic_dof(false),
      faint_light(false),
      starfile(""),
      bodies(""),
      atmosphere(false),
      refraction_a(star_air_defaults::kRefractionA),
      refraction_b(star_air_defaults::kRefractionB),
      extinction{star_air_defaults::kExtinction[0], star_air_defaults::kExtinction[1],
                 star_air_defaults::kExtinction[2]},
      horizon(star_air_defaults::kHorizon),
      twinkle(0),
      render_data(),
      image(),
      star_input(),
      knobs_render(true) {
    // Both formats start as Format::None until the format knob is set, so a fresh node's format
    // knob reads "0x0".
    formats.format(&Format::None);
    formats.fullSizeFormat(&Format::None);
    // Input 0 is the parent axis and input 1 is the camera. test_input and input_label rely on
    // this numbering.
    inputs(2);
    // An identity transform leaves the catalogue's world as it is until the transform knob is
    // changed.
    transform.makeIdentity();
}

ZozovodAV::~ZozovodAV() {}

void ZozovodAV::knobs(Knob_Closure& f) {
    Format_knob(f, &formats, "format");
    Float_knob(f, &brightness, "brightness", "Star Brightness");
    SetRange(f, 0, 20);
    Float_knob(f, &bias, "bias", "Brightness Bias");
    SetRange(f, 0, 5);
    Float_knob(f, &saturation, "saturation", "Star Saturation");
    SetRange(f, 0, 1);
    SetFlags(f, Knob::LOG_SLIDER);
    Float_knob(f, &tint_strength, "tint_strength", "Tint Strength");
    SetRange(f, 0, 1);
    SetFlags(f, Knob::LOG_SLIDER);
    Color_knob(f, tint_color, "tint_color", "Tint Color");
    Float_knob(f, &lum_max, "lum_max", "Maximum Luminance");
    SetRange(f, 0, 2);
    Float_knob(f, &lum_threshold, "lum_threshold", "Luminance Threshold");
    SetRange(f, 0, 0.1);
    // Off by default: pictures made before it stay as they were.
    Bool_knob(f, &faint_light, "faint_light", "Keep Faint Light");
    Float_knob(f, &star_size, "star_size", "Star Spot Size");
    SetRange(f, 0, 10);
    Float_knob(f, &star_aspect, "star_aspect", "Star Aspect Ratio");
    SetRange(f, 0, 4);
    SetFlags(f, Knob::LOG_SLIDER);
    // The time samples come from these three before inputs are evaluated.
    Int_knob(f, &blur_segs, "blur_segs", "Motion Blur Segments");
    SetRange(f, 0, 10);
    // The three shutter knobs are stored early because split_input and inputContext read them
    // before the inputs are evaluated.
    SetFlags(f, Knob::EARLY_STORE);
    Float_knob(f, &shutter, "shutter", "Shutter Duration");
    SetRange(f, 0, 2);
    SetFlags(f, Knob::EARLY_STORE);
    Float_knob(f, &shutter_offset, "shutter_offset", "Shutter Open Offset");
    SetRange(f, -1, 1);
    SetFlags(f, Knob::EARLY_STORE);
    Enumeration_knob(f, &projection, projection_names, "projection", "Projection");
    Bool_knob(f, &threed, "threed", "Enable 3D Stars");
    Float_knob(f, &parallax, "parallax", "Parallax Crush");
    SetRange(f, 0, 100);
    SetFlags(f, Knob::LOG_SLIDER);
    Bool_knob(f, &anamorphic_dof, "anamorphic_dof", "Anamorphic DOF");
    File_knob(f, &starfile, "starfile", "Star Database File");
    String_knob(f, &bodies, "bodies", "Solar System Bodies");
    Axis_knob(f, &transform, "transform");
    // The air between the camera and the stars, over the local scene the
    // transform knob carries (+Y the zenith). Off by default: pictures made
    // before it stay as they were.
    Bool_knob(f, &atmosphere, "atmosphere", "Atmosphere");
    Float_knob(f, &refraction_a, "refraction_a", "Refraction A");
    SetRange(f, 0, star_air_limits::kMaxRefractionA);
    Float_knob(f, &refraction_b, "refraction_b", "Refraction B");
    SetRange(f, -star_air_limits::kMaxRefractionB, star_air_limits::kMaxRefractionB);
    Color_knob(f, extinction, "extinction", "Extinction");
    Float_knob(f, &horizon, "horizon", "Horizon");
    SetRange(f, -5, 30);
    Float_knob(f, &twinkle, "twinkle", "Twinkle");
    SetRange(f, 0, 0.2);
}

const char* ZozovodAV::node_help() const {
    return "Nocteva: Renders realistic star fields.\n"
           "------------------------------------------\n";
}

const char* ZozovodAV::input_label(int n, char* buffer) const {
    switch (n) {
        case 0:
            return "parent";
        case 1:
            return "cam";
        default:
            return Op::input_label(n, buffer);
    }
}

const char* ZozovodAV::Class() const {
    return "ZozovodAV";
}

bool ZozovodAV::test_input(int n, Op* op) const {
    switch (n) {
        case 0:
            // An unconnected input is allowed. Otherwise input 0 takes only an AxisOp and input 1
            // only a CameraOp, whatever else the base class would accept.
            return op == nullptr || dynamic_cast<AxisOp*>(op) != nullptr;
        case 1:
            return op == nullptr || dynamic_cast<CameraOp*>(op) != nullptr;
        default:
            return Iop::test_input(n, op);
    }
}

// Unconnected inputs stay null instead of getting a default op, so the render can tell that there
// is no camera.
Op* ZozovodAV::default_input(int) const {
    return nullptr;
}

// Only the camera input is split, into one copy per time sample. For example, blur_segs 2 gives 3
// copies, and blur_segs 0 or below gives 1.
int ZozovodAV::split_input(int n) const {
    return n == 1 ? time_samples() : 1;
}

// Camera sample k sits k/blur_segs of the way through the shutter interval.
const OutputContext& ZozovodAV::inputContext(int n, int k, OutputContext& ctx) const {
    ctx = outputContext();
    // With fewer than one segment the camera keeps the output frame and shutter_offset is ignored.
    // Example: at frame 10 with shutter 0.5, offset 0 and blur_segs 2, samples k = 0, 1, 2 land on
    // frames 10, 10.25 and 10.5.
    if (n == 1 && blur_segs >= 1)
        ctx.setFrame(((k * shutter) / blur_segs + ctx.frame()) + shutter_offset);
    return ctx;
}

void ZozovodAV::append(Hash& hash) {
    Op::append(hash);
    // The frame is hashed so that each frame renders anew, for instance with its own twinkle seed.
    hash.append(outputContext().frame());
    // All 16 entries of the transform matrix go into the hash, so any change of view forces a new
    // render.
    for (int i = 0; i < 16; ++i) hash.append(transform.array()[i]);
    // A database written since the last render renders again.
    const FileStamp database = FileStamp::of(starfile);
    // The file's stamp is hashed only when the file exists. A rewrite or a replacement under the
    // same path changes the hash, while a missing file adds nothing.
    if (database.exists) hash.append(database.fields, sizeof database.fields);
}

// No image rows are requested from the inputs. They are an axis and a camera, and the whole frame
// is rendered at open.
void ZozovodAV::_request(int, int, int, int, const ChannelSet&, int) {}
