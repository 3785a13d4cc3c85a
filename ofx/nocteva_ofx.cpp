// The plug-in's entry points: the one effect it holds, and the actions the
// host sends it. Nothing thrown below may reach the host: every action turns
// a failure into a status, with a message where the user can act on it.
#include <cstring>
#include <new>
#include <string>

#include "ofx/host_suites.h"
#include "ofx/ofx_api.h"
#include "ofx/star_instance.h"
#include "ofx/star_parameters.h"

namespace ofx {
namespace {

// The identifier the host knows the effect by; the tests compare it as given.
const char* const PLUGIN_ID = "com.nocteva.ZozovodAV";
// Reported twice: in the OfxPlugin record and as the 3-element kPropVersion {1, 0, 0} in describe.
const unsigned VERSION_MAJOR = 1, VERSION_MINOR = 0;

// The status is not checked, so props stays null when the host supplies no set.
OfxPropertySetHandle properties_of(OfxImageEffectHandle effect) {
    OfxPropertySetHandle props = nullptr;
    suites().effect->getPropertySet(effect, &props);
    return props;
}

// Reads back the pointer create_instance stored. It is null before that action and again after
// destroy_instance clears it.
StarInstance* instance_of(OfxImageEffectHandle effect) {
    void* data = nullptr;
    suites().property->propGetPointer(properties_of(effect), kPropInstanceData, 0, &data);
    return static_cast<StarInstance*>(data);
}

// Fills the plug-in's single descriptor. Contexts are written as indices 0 and 1 of one property,
// and float is the only pixel depth offered.
OfxStatus describe(OfxImageEffectHandle effect) {
    const OfxPropertySuiteV1& p = *suites().property;
    OfxPropertySetHandle props = properties_of(effect);
    p.propSetString(props, kPropLabel, 0, "Nocteva Stars");
    p.propSetString(props, kImageEffectPluginPropGrouping, 0, "Draw/Sky");
    p.propSetString(props, kPropPluginDescription, 0,
                    "Nocteva: Renders realistic star fields from a star database, through an "
                    "animated camera, with the node's own motion blur.");
    const int version[3] = {int(VERSION_MAJOR), int(VERSION_MINOR), 0};
    p.propSetIntN(props, kPropVersion, 3, version);
    p.propSetString(props, kImageEffectPropSupportedContexts, 0, kImageEffectContextGenerator);
    p.propSetString(props, kImageEffectPropSupportedContexts, 1, kImageEffectContextGeneral);
    p.propSetString(props, kImageEffectPropSupportedPixelDepths, 0, kBitDepthFloat);
    // Each instance drives its own node, one render at a time.
    p.propSetString(props, kImageEffectPluginRenderThreadSafety, 0, kImageEffectRenderInstanceSafe);
    p.propSetInt(props, kImageEffectPluginPropHostFrameThreading, 0, 0);
    p.propSetInt(props, kImageEffectPluginPropSingleInstance, 0, 0);
    p.propSetInt(props, kImageEffectPropSupportsMultiResolution, 0, 1);
    p.propSetInt(props, kImageEffectPropSupportsTiles, 0, 1);
    p.propSetInt(props, kImageEffectPropTemporalClipAccess, 0, 0);
    p.propSetInt(props, kImageEffectPluginPropFieldRenderTwiceAlways, 0, 0);
    p.propSetInt(props, kImageEffectInstancePropSequentialRender, 0, 0);
    // Makes the host ask for clip preferences again whenever camera_file changes, so FrameVarying
    // follows whether a camera file is set.
    p.propSetString(props, kImageEffectPropClipPreferencesSlaveParam, 0, "camera_file");
    return kStatOK;
}

// Both supported contexts get the same definition: one RGBA output clip that accepts tiles, and
// the knobs from define_star_parameters. The general context is never given an input clip.
OfxStatus describe_in_context(OfxImageEffectHandle effect) {
    OfxPropertySetHandle clip = nullptr;
    if (suites().effect->clipDefine(effect, kImageEffectOutputClipName, &clip) != kStatOK)
        return kStatFailed;
    suites().property->propSetString(clip, kImageEffectPropSupportedComponents, 0,
                                     kImageComponentRGBA);
    suites().property->propSetInt(clip, kImageEffectPropSupportsTiles, 0, 1);
    OfxParamSetHandle params = nullptr;
    if (suites().effect->getParamSet(effect, &params) != kStatOK) return kStatFailed;
    define_star_parameters(params);
    return kStatOK;
}

// If new throws bad_alloc, main_entry turns it into kStatErrMemory. The host holds the only
// reference, through the instance-data property.
OfxStatus create_instance(OfxImageEffectHandle effect) {
    StarInstance* instance = new StarInstance(effect);
    suites().property->propSetPointer(properties_of(effect), kPropInstanceData, 0, instance);
    return kStatOK;
}

// The stored pointer is cleared after the delete, so a later lookup gets null rather than freed
// memory.
OfxStatus destroy_instance(OfxImageEffectHandle effect) {
    delete instance_of(effect);
    suites().property->propSetPointer(properties_of(effect), kPropInstanceData, 0, nullptr);
    return kStatOK;
}

// With no instance attached, FrameVarying is reported as 0; the other two preferences are set
// regardless.
OfxStatus clip_preferences(OfxImageEffectHandle effect, OfxPropertySetHandle out) {
    StarInstance* instance = instance_of(effect);
    const OfxPropertySuiteV1& p = *suites().property;
    // Stars are light over transparent black.
    p.propSetString(out, kImageEffectPropPreMultiplication, 0, kImagePreMultiplied);
    // The camera's motion blur samples the shutter between frames.
    p.propSetInt(out, kImageClipPropContinuousSamples, 0, 1);
    // A camera file moves the camera from frame to frame with no parameter animated.
    p.propSetInt(out, kImageEffectFrameVarying, 0, instance && instance->moves_by_itself() ? 1 : 0);
    return kStatOK;
}

// Without an instance, the host's default region is used. Otherwise the region spans 0,0 to the
// project's extent, e.g. 960 x 270 for a 480 x 270 frame whose pixels are twice as wide as tall.
OfxStatus region_of_definition(OfxImageEffectHandle effect, OfxPropertySetHandle out) {
    StarInstance* instance = instance_of(effect);
    if (!instance) return kStatReplyDefault;
    const ProjectFrame f = instance->project();
    const double rod[4] = {0, 0, f.extent_x, f.extent_y};
    suites().property->propSetDoubleN(out, kImageEffectPropRegionOfDefinition, 4, rod);
    return kStatOK;
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    StarInstance* instance = instance_of(effect);
    if (!instance) return kStatFailed;
    RenderRequest r;
    r.time = get_double(in, kPropTime, 0, 0.0);
    // Reads four ints starting at window.x1, so RenderRequest must keep x1, y1, x2, y2 next to
    // each other in that order.
    suites().property->propGetIntN(in, kImageEffectPropRenderWindow, 4, &r.window.x1);
    r.scale_x = get_double(in, kImageEffectPropRenderScale, 0, 1.0);
    // A host that gives only one scale value gets it on both axes, e.g. {0.5} becomes 0.5 x 0.5.
    r.scale_y = get_double(in, kImageEffectPropRenderScale, 1, r.scale_x);
    // The negated comparison also catches NaN. If either axis is zero, negative or NaN, both axes
    // reset to 1.
    if (!(r.scale_x > 0) || !(r.scale_y > 0)) r.scale_x = r.scale_y = 1.0;
    return instance->render(r);
}

// Load and unload are handled before the suites are checked, because load is what fetches them.
// Every other action needs the property suite. Actions not listed here, such as begin and end
// sequence render, get kStatReplyDefault.
OfxStatus dispatch(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle in,
                   OfxPropertySetHandle out) {
    // Fails the load when the property, effect or parameter suite is missing.
    if (!std::strcmp(action, kActionLoad)) return suites().fetch() ? kStatOK : kStatFailed;
    if (!std::strcmp(action, kActionUnload)) {
        suites().forget();
        return kStatOK;
    }
    if (!suites().property) return kStatFailed;  // the host skipped load
    if (!std::strcmp(action, kActionDescribe)) return describe(effect);
    if (!std::strcmp(action, kActionDescribeInContext)) return describe_in_context(effect);
    if (!std::strcmp(action, kActionCreateInstance)) return create_instance(effect);
    if (!std::strcmp(action, kActionDestroyInstance)) return destroy_instance(effect);
    if (!std::strcmp(action, kActionGetClipPreferences)) return clip_preferences(effect, out);
    if (!std::strcmp(action, kActionGetRegionOfDefinition))
        return region_of_definition(effect, out);
    if (!std::strcmp(action, kActionRender)) return render(effect, in);
    return kStatReplyDefault;
}

// The host passes the handle as const void*; it is the effect handle every action works on. Any
// exception becomes a status here, so none unwinds into the host.
OfxStatus main_entry(const char* action, const void* handle, OfxPropertySetHandle in,
                     OfxPropertySetHandle out) {
    if (!action) return kStatErrUnknown;
    try {
        return dispatch(action, static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), in,
                        out);
    } catch (const std::bad_alloc&) {
        return kStatErrMemory;
    } catch (...) {
        return kStatFailed;
    }
}

// The host calls this before the load action, and fetch reads the host stored here. forget leaves
// it in place.
void set_host(OfxHost* host) {
    suites().host = host;
}

// The record handed to the host: API name and version, identifier, version numbers, then the two
// entry functions.
OfxPlugin plugin = {kImageEffectPluginApi,
                    kImageEffectPluginApiVersion,
                    PLUGIN_ID,
                    VERSION_MAJOR,
                    VERSION_MINOR,
                    set_host,
                    main_entry};

}  // namespace
}  // namespace ofx

extern "C" {

// Together with OfxGetPlugin, the only exported symbols, which ExportsOnlyTheEntryPoints checks.
__attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) {
    return 1;
}

// Index 0 is the only effect; any other index gets null.
__attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
    return nth == 0 ? &ofx::plugin : nullptr;
}
}
