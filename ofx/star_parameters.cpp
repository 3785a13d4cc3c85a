/*
 * Builds the star effect's parameter table, defines each entry with the OFX host, and reads the
 * values back at a render time. star_parameters() holds one ParamSpec per parameter;
 * define_star_parameters() walks it in order, setting the label, script name, hint, parent group
 * and the kind's own properties. ParamHandles, built from the same table, fetches one handle for
 * each non-group entry, and at() uses those handles to read values into a ParamValues: numbers as
 * lists of doubles and strings as texts. Each group entry comes before the parameters that name it
 * as parent. A host refusal of a definition, handle or value read throws std::runtime_error naming
 * the parameter.
 */
#include "ofx/star_parameters.h"

#include <cfloat>
#include <climits>
#include <stdexcept>

#include "DDImage/AxisOp.h"
#include "libimgops/stars.h"
#include "ofx/host_suites.h"

namespace ofx {
namespace {

// Choice labels in index order, closed by nullptr because the CHOICE case of
// define_star_parameters copies options until it meets a null entry; index 0..2 here matches the
// display range 0..2 and the stored default index.
const char* const projection_options[] = {"Perspective", "Hemispherical", "Azimuthal Equidistant",
                                          nullptr};
// Used as the option list of both rotation-order choices; the CHOICE case walks it until its first
// null entry.
const char* const* rotation_orders = DD::Image::AxisOp::rotation_orders;
// Kept as a double because ParamSpec defaults are doubles; it is cast back to int when defined and
// when read.
const double ZXY = 4;  // the index of the default rotation order

using K = ParamKind;
namespace d = star_defaults;

}  // namespace

// The table is a function-local static, built once on the first call, and every caller shares it.
// Its order is the order in which parameters are defined, their handles are fetched and their
// values are read. For GROUP entries, defaults[0] is the open state, so "air" starts closed (0)
// and "camera" starts open (1). For FILE_PATH and TEXT entries the {0} default is never read,
// since their default is set to "".
const std::vector<ParamSpec>& star_parameters() {
    static const std::vector<ParamSpec> table = {
        {"brightness", "Star Brightness", K::DOUBLE, "", true, {d::kBrightness}, 0, 20},
        {"bias", "Brightness Bias", K::DOUBLE, "", true, {d::kBias}, 0, 5},
        {"saturation", "Star Saturation", K::DOUBLE, "", true, {d::kSaturation}, 0, 1},
        {"tint_strength", "Tint Strength", K::DOUBLE, "", true, {d::kTintStrength}, 0, 1},
        {"tint_color",
         "Tint Color",
         K::COLOUR,
         "",
         true,
         {d::kTintColor[0], d::kTintColor[1], d::kTintColor[2]},
         0,
         1},
        {"lum_max", "Maximum Luminance", K::DOUBLE, "", true, {d::kLumMax}, 0, 2},
        {"lum_threshold", "Luminance Threshold", K::DOUBLE, "", true, {d::kLumThreshold}, 0, 0.1},
        {"faint_light",
         "Keep Faint Light",
         K::BOOL,
         "",
         true,
         {0},
         0,
         1,
         nullptr,
         nullptr,
         "Stars under the threshold light a smooth background, so the frame keeps their light"},
        {"star_size",
         "Star Spot Size",
         K::DOUBLE,
         "",
         true,
         {d::kStarSize},
         0,
         10,
         nullptr,
         nullptr,
         "Spot size in pixels of the full-size frame"},
        {"star_aspect", "Star Aspect Ratio", K::DOUBLE, "", true, {d::kStarAspect}, 0, 4},
        {"blur_segs",
         "Motion Blur Segments",
         K::INT,
         "",
         true,
         {1},
         0,
         10,
         nullptr,
         nullptr,
         "Camera samples over the shutter, less one; 0 turns motion blur off"},
        {"shutter",
         "Shutter Duration",
         K::DOUBLE,
         "",
         true,
         {0.5},
         0,
         2,
         kParamDoubleTypeTime,
         nullptr,
         "How long the shutter is open, in frames"},
        {"shutter_offset",
         "Shutter Open Offset",
         K::DOUBLE,
         "",
         true,
         {0.0},
         -1,
         1,
         kParamDoubleTypeTime,
         nullptr,
         "When the shutter opens, in frames from the frame's time"},
        {"projection",
         "Projection",
         K::CHOICE,
         "",
         true,
         {double(d::kProjection)},
         0,
         2,
         nullptr,
         projection_options},
        {"threed", "Enable 3D Stars", K::BOOL, "", true, {d::kThreeD ? 1.0 : 0.0}, 0, 1},
        {"parallax", "Parallax Crush", K::DOUBLE, "", true, {d::kParallax}, 0, 100},
        {"anamorphic_dof", "Anamorphic DOF", K::BOOL, "", true, {0}, 0, 1},
        {"starfile",
         "Star Database File",
         K::FILE_PATH,
         "",
         true,
         {0},
         0,
         0,
         nullptr,
         nullptr,
         "A star database (.nsd) made by nocteva db"},
        {"bodies",
         "Solar System Bodies",
         K::TEXT,
         "",
         true,
         {0},
         0,
         0,
         nullptr,
         nullptr,
         "Lights drawn after the database's stars, one a line: RA DEC LUMINANCE R G B "
         "(nocteva render fills it for the Moon and the planets)"},

        // The air over the local scene the transform carries (+Y the zenith).
        {"air", "Atmosphere", K::GROUP, "", false, {0}, 0, 0},
        {"atmosphere",
         "Atmosphere",
         K::BOOL,
         "air",
         true,
         {0},
         0,
         1,
         nullptr,
         nullptr,
         "See the stars through the air: refraction, extinction, the horizon, twinkling"},
        {"refraction_a",
         "Refraction A",
         K::DOUBLE,
         "air",
         true,
         {star_air_defaults::kRefractionA},
         0,
         star_air_limits::kMaxRefractionA,
         nullptr,
         nullptr,
         "Radians: the lift is A tan z + B tan^3 z (nocteva render works it out from the weather)"},
        {"refraction_b",
         "Refraction B",
         K::DOUBLE,
         "air",
         true,
         {star_air_defaults::kRefractionB},
         -star_air_limits::kMaxRefractionB,
         star_air_limits::kMaxRefractionB},
        {"extinction",
         "Extinction",
         K::DOUBLE3,
         "air",
         true,
         {star_air_defaults::kExtinction[0], star_air_defaults::kExtinction[1],
          star_air_defaults::kExtinction[2]},
         0,
         1,
         nullptr,
         nullptr,
         "Magnitudes per airmass in red, green and blue"},
        {"horizon",
         "Horizon",
         K::DOUBLE,
         "air",
         true,
         {star_air_defaults::kHorizon},
         -5,
         30,
         kParamDoubleTypeAngle,
         nullptr,
         "Degrees of apparent altitude: nothing below it is drawn"},
        {"twinkle",
         "Twinkle",
         K::DOUBLE,
         "air",
         true,
         {0},
         0,
         0.2,
         nullptr,
         nullptr,
         "Relative rms flicker of a star at the zenith; 0: none"},

        {"camera", "Camera", K::GROUP, "", false, {1}, 0, 0},
        {"translate",
         "Translate",
         K::DOUBLE3,
         "camera",
         false,
         {0, 0, 0},
         -10,
         10,
         nullptr,
         nullptr,
         "The camera's position"},
        {"rotate",
         "Rotate",
         K::DOUBLE3,
         "camera",
         false,
         {0, 0, 0},
         -180,
         180,
         kParamDoubleTypeAngle,
         nullptr,
         "The camera's rotation in degrees"},
        {"rot_order",
         "Rotation Order",
         K::CHOICE,
         "camera",
         false,
         {ZXY},
         0,
         5,
         nullptr,
         rotation_orders,
         "The order the rotations turn in (ZXY: Z first, then X, then Y)"},
        {"focal",
         "Focal Length",
         K::DOUBLE,
         "camera",
         false,
         {50},
         5,
         200,
         nullptr,
         nullptr,
         "In millimetres"},
        {"haperture",
         "Horizontal Aperture",
         K::DOUBLE,
         "camera",
         false,
         {24.576},
         0.1,
         50,
         nullptr,
         nullptr,
         "The film back's width in millimetres"},
        {"vaperture",
         "Vertical Aperture",
         K::DOUBLE,
         "camera",
         false,
         {0},
         0,
         50,
         nullptr,
         nullptr,
         "The film back's height in millimetres; 0 fits it to the project's frame "
         "(horizontal aperture x height / width)"},
        {"win_translate",
         "Window Translate",
         K::DOUBLE2,
         "camera",
         false,
         {0, 0},
         -2,
         2,
         nullptr,
         nullptr,
         "Moves the picture by half its width and height a unit"},
        {"win_scale",
         "Window Scale",
         K::DOUBLE2,
         "camera",
         false,
         {1, 1},
         0.1,
         10,
         kParamDoubleTypeScale,
         nullptr,
         "Enlarges the picture about its centre"},
        {"winroll",
         "Window Roll",
         K::DOUBLE,
         "camera",
         false,
         {0},
         -45,
         45,
         kParamDoubleTypeAngle,
         nullptr,
         "Turns the picture counter-clockwise about its centre, in degrees"},
        {"camera_file",
         "Camera File (.chan)",
         K::FILE_PATH,
         "camera",
         false,
         {0},
         0,
         0,
         nullptr,
         nullptr,
         "Optional: a .chan file (frame tx ty tz rx ry rz [vertical fov]) that drives the "
         "camera's position, rotation and, with a field of view, focal length"},

        {"transform", "Transform", K::GROUP, "", false, {0}, 0, 0},
        {"transform_translate", "Translate", K::DOUBLE3, "transform", false, {0, 0, 0}, -10, 10},
        {"transform_rotate",
         "Rotate",
         K::DOUBLE3,
         "transform",
         false,
         {0, 0, 0},
         -180,
         180,
         kParamDoubleTypeAngle},
        {"transform_scale",
         "Scale",
         K::DOUBLE3,
         "transform",
         false,
         {1, 1, 1},
         0,
         2,
         kParamDoubleTypeScale},
        {"transform_rot_order",
         "Rotation Order",
         K::CHOICE,
         "transform",
         false,
         {ZXY},
         0,
         5,
         nullptr,
         rotation_orders},
    };
    // A reference to the static, so it stays valid for the whole program.
    return table;
}

// Names passed as the `only` filter of ParamHandles::at to read just the camera values. A name
// here that matches no table entry is simply never read, and a later list() or number() on it
// throws.
const std::vector<std::string>& camera_parameter_names() {
    static const std::vector<std::string> names = {"translate",     "rotate",    "rot_order",
                                                   "focal",         "haperture", "vaperture",
                                                   "win_translate", "win_scale", "winroll"};
    return names;
}

namespace {

// FILE_PATH and TEXT share the string type and are told apart only by the string mode set in
// define_star_parameters.
const char* type_of(ParamKind kind) {
    switch (kind) {
        case K::DOUBLE:
            return kParamTypeDouble;
        case K::INT:
            return kParamTypeInteger;
        case K::BOOL:
            return kParamTypeBoolean;
        case K::CHOICE:
            return kParamTypeChoice;
        case K::COLOUR:
            return kParamTypeRGB;
        case K::DOUBLE2:
            return kParamTypeDouble2D;
        case K::DOUBLE3:
            return kParamTypeDouble3D;
        case K::FILE_PATH:
        case K::TEXT:
            return kParamTypeString;
        case K::GROUP:
            return kParamTypeGroup;
    }
    // Reached only for a value outside the enumerators the switch covers.
    return kParamTypeDouble;
}

// The number of components: DOUBLE2 gives 2, COLOUR and DOUBLE3 give 3, and every other kind gives
// 1. The defaults of an entry must have at least this many values, because the define loop and
// at() index them this far.
int dimension(ParamKind kind) {
    if (kind == K::DOUBLE2) return 2;
    return kind == K::COLOUR || kind == K::DOUBLE3 ? 3 : 1;
}

// Turns a failing status into an exception whose text looks like "the host refused defining of
// parameter 'bias' (status N)". Only the define, handle and value calls go through it; the
// property setters below are not checked.
void check(OfxStatus status, const char* what, const char* name) {
    if (status != kStatOK)
        throw std::runtime_error(std::string("the host refused ") + what + " of parameter '" +
                                 name + "' (status " + std::to_string(status) + ")");
}

}  // namespace

// Called with the effect's parameter set at describe time. A refused paramDefine throws, so the
// entries after it are not defined.
void define_star_parameters(OfxParamSetHandle params) {
    const OfxPropertySuiteV1& p = *suites().property;
    for (const ParamSpec& s : star_parameters()) {
        OfxPropertySetHandle props = nullptr;
        check(suites().parameter->paramDefine(params, type_of(s.kind), s.name, &props), "defining",
              s.name);
        p.propSetString(props, kPropLabel, 0, s.label);
        p.propSetString(props, kParamPropScriptName, 0, s.name);
        if (s.hint) p.propSetString(props, kParamPropHint, 0, s.hint);
        // An empty parent string means top level. Only the first character is tested, so parent
        // must never be null.
        if (*s.parent) p.propSetString(props, kParamPropParent, 0, s.parent);
        const int n = dimension(s.kind);
        switch (s.kind) {
            case K::GROUP:
                // Groups have no value; defaults[0] of 0 or 1 only sets whether the group starts
                // open.
                p.propSetInt(props, kParamPropGroupOpen, 0, int(s.defaults[0]));
                break;
            case K::FILE_PATH:
                p.propSetString(props, kParamPropStringMode, 0, kParamStringIsFilePath);
                // The host is told that the path names a file that exists; the value has no
                // default and does not animate, so at() reads the same path at every time.
                p.propSetInt(props, kParamPropStringFilePathExists, 0, 1);
                p.propSetString(props, kParamPropDefault, 0, "");
                p.propSetInt(props, kParamPropAnimates, 0, 0);
                break;
            case K::TEXT:
                // Multi-line so that the bodies list can hold one light per line; unlike file
                // paths, it is left animatable.
                p.propSetString(props, kParamPropStringMode, 0, kParamStringIsMultiLine);
                p.propSetString(props, kParamPropDefault, 0, "");
                break;
            case K::BOOL:
                p.propSetInt(props, kParamPropDefault, 0, int(s.defaults[0]));
                break;
            case K::CHOICE:
                // Options take consecutive indices from 0, so the stored default, such as ZXY = 4,
                // picks the fifth label.
                for (int i = 0; s.options[i]; ++i)
                    p.propSetString(props, kParamPropChoiceOption, i, s.options[i]);
                p.propSetInt(props, kParamPropDefault, 0, int(s.defaults[0]));
                break;
            case K::INT:
                // Values beyond the slider are the node's to judge, as in the
                // compositor: it reports the ones it cannot render.
                p.propSetInt(props, kParamPropMin, 0, INT_MIN);
                p.propSetInt(props, kParamPropMax, 0, INT_MAX);
                p.propSetInt(props, kParamPropDisplayMin, 0, int(s.display_min));
                p.propSetInt(props, kParamPropDisplayMax, 0, int(s.display_max));
                p.propSetInt(props, kParamPropDefault, 0, int(s.defaults[0]));
                break;
            case K::DOUBLE:
            case K::COLOUR:
            case K::DOUBLE2:
            case K::DOUBLE3:
                // Hard limits are opened to the full double range so that, as with INT, only the
                // display range limits the slider and the value is not clamped by the host.
                for (int i = 0; i < n; ++i) {
                    p.propSetDouble(props, kParamPropMin, i, -DBL_MAX);
                    p.propSetDouble(props, kParamPropMax, i, DBL_MAX);
                }
                // Display limits and defaults are set per component, so for a DOUBLE3 such as
                // transform_scale all three components get the range 0..2 and the defaults 1, 1,
                // 1.
                for (int i = 0; i < n; ++i) {
                    p.propSetDouble(props, kParamPropDisplayMin, i, s.display_min);
                    p.propSetDouble(props, kParamPropDisplayMax, i, s.display_max);
                    p.propSetDouble(props, kParamPropDefault, i, s.defaults[i]);
                }
                // Colours skip the double type, digits and increment; these are set only on
                // component 0.
                if (s.kind != K::COLOUR) {
                    p.propSetString(props, kParamPropDoubleType, 0,
                                    s.double_type ? s.double_type : kParamDoubleTypePlain);
                    // Narrow ranges get more digits: lum_threshold, with a display maximum of 0.1,
                    // shows 5 digits, while brightness, with 20, shows 3.
                    p.propSetInt(props, kParamPropDigits, 0, s.display_max <= 0.1 ? 5 : 3);
                    // The step is a hundredth of the display range, so brightness (0..20) steps by
                    // 0.2 and shutter_offset (-1..1) by 0.02.
                    p.propSetDouble(props, kParamPropIncrement, 0,
                                    (s.display_max - s.display_min) / 100.0);
                }
                break;
        }
    }
}

// Throws std::logic_error from list() when the name was not read, and std::out_of_range when i is
// past its components, for example i = 3 on a DOUBLE3.
double ParamValues::number(const std::string& name, size_t i) const {
    return list(name).at(i);
}

const std::vector<double>& ParamValues::list(const std::string& name) const {
    auto it = numbers.find(name);
    // Happens when at() was called with an `only` list that left this name out.
    if (it == numbers.end()) throw std::logic_error("parameter '" + name + "' not read");
    return it->second;
}

// Unlike list(), a name that was not read gives an empty string instead of throwing. The static
// empty string keeps the returned reference valid.
const std::string& ParamValues::text(const std::string& name) const {
    static const std::string none;
    auto it = texts.find(name);
    return it == texts.end() ? none : it->second;
}

// Groups are skipped because they hold no value. A missing handle throws, so a built ParamHandles
// has a handle for every valued entry.
ParamHandles::ParamHandles(OfxParamSetHandle params) {
    for (const ParamSpec& s : star_parameters()) {
        if (s.kind == K::GROUP) continue;
        OfxParamHandle h = nullptr;
        check(suites().parameter->paramGetHandle(params, s.name, &h, nullptr), "the handle",
              s.name);
        handles_[s.name] = h;
    }
}

// Reads each valued parameter at `time`. An empty `only` reads all of them; otherwise only the
// names listed are read, each checked by a linear scan of `only`.
ParamValues ParamHandles::at(double time, const std::vector<std::string>& only) const {
    const OfxParameterSuiteV1& p = *suites().parameter;
    ParamValues v;
    for (const ParamSpec& s : star_parameters()) {
        if (s.kind == K::GROUP) continue;
        if (!only.empty()) {
            bool wanted = false;
            for (const std::string& o : only) wanted = wanted || o == s.name;
            if (!wanted) continue;
        }
        // Cannot miss, because the constructor stored a handle for every non-group entry of the
        // same table.
        OfxParamHandle h = handles_.at(s.name);
        switch (s.kind) {
            case K::DOUBLE: {
                // Starts from the default, but a refused read throws, so the default is never
                // stored in place of a value.
                double x = s.defaults[0];
                check(p.paramGetValueAtTime(h, time, &x), "the value", s.name);
                v.numbers[s.name] = {x};
                break;
            }
            case K::INT:
            case K::BOOL:
            case K::CHOICE: {
                // INT, BOOL and CHOICE are read as int and stored as double, so a rotation order
                // of index 4 is kept as 4.0.
                int x = int(s.defaults[0]);
                check(p.paramGetValueAtTime(h, time, &x), "the value", s.name);
                v.numbers[s.name] = {double(x)};
                break;
            }
            case K::DOUBLE2: {
                double x = s.defaults[0], y = s.defaults[1];
                check(p.paramGetValueAtTime(h, time, &x, &y), "the value", s.name);
                v.numbers[s.name] = {x, y};
                break;
            }
            case K::COLOUR:
            case K::DOUBLE3: {
                double x = s.defaults[0], y = s.defaults[1], z = s.defaults[2];
                check(p.paramGetValueAtTime(h, time, &x, &y, &z), "the value", s.name);
                v.numbers[s.name] = {x, y, z};
                break;
            }
            case K::FILE_PATH:
            case K::TEXT: {
                const char* text = nullptr;
                check(p.paramGetValueAtTime(h, time, &text), "the value", s.name);
                // A null string from the host is stored as "".
                v.texts[s.name] = text ? text : "";  // copied before the next suite call
                break;
            }
            // Unreachable, because groups are skipped at the top of the loop.
            case K::GROUP:
                break;
        }
    }
    return v;
}

}  // namespace ofx
