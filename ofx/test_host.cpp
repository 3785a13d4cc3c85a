/*
 * Stands in for an OpenFX host so that tests can load a plug-in bundle in the same process, run
 * its actions and read back rendered pixels. Property sets, parameters, parameter sets, clips and
 * effects are plain C++ objects whose addresses are cast to and from the opaque API handles, and
 * the suite tables below expose them through fetchSuite. Host loads the library, runs load and
 * describe, and describes each context once, on first use. Instance copies a context description,
 * gives each parameter its default and creates the instance. Each render hands the plug-in one
 * NaN-filled output image, and frame can split a frame into tiles rendered forward or backward.
 */
#include "ofx/test_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ofx_test {
namespace {

// Set by the Host constructor once dlopen succeeds and cleared by its destructor. The suite
// functions read it for messages, image options and abort counting, and skip those host-specific
// steps while it is null.
Host* g_host = nullptr;  // the one host of the process

// Property set handles are the addresses of PropertySet objects, so this cast is only meaningful
// on handles this host issued.
PropertySet* set_of(OfxPropertySetHandle h) {
    return reinterpret_cast<PropertySet*>(h);
}

// --- properties ---------------------------------------------------------

template <typename T>
OfxStatus put(OfxPropertySetHandle h, const char* name, int index, Property::Type type,
              std::vector<T> Property::*field, T value) {
    // Shared setter behind the four typed setters; the pointer to member picks which of the
    // Property's four vectors is written. A property with no values yet takes the type of its
    // first write, and a later write of another type fails with kStatErrValue. Writing index 3 of
    // a one-element property grows it to four, with the new middle entries value-initialised.
    if (!h || !name) return ofx::kStatErrBadHandle;
    if (index < 0) return ofx::kStatErrBadIndex;
    Property& p = set_of(h)->props[name];
    if ((p.*field).empty() && p.ints.empty() && p.doubles.empty() && p.strings.empty() &&
        p.pointers.empty())
        p.type = type;
    if (p.type != type) return ofx::kStatErrValue;
    if (size_t(index) >= (p.*field).size()) (p.*field).resize(size_t(index) + 1);
    (p.*field)[size_t(index)] = value;
    return ofx::kStatOK;
}

template <typename T>
OfxStatus fetch(OfxPropertySetHandle h, const char* name, int index, Property::Type type,
                std::vector<T> Property::*field, T* value) {
    // Shared getter: a missing property and a type mismatch both report kStatErrUnknown, and an
    // index past the end reports kStatErrBadIndex; *value is left untouched on every failure.
    if (!h || !name || !value) return ofx::kStatErrBadHandle;
    const Property* p = set_of(h)->find(name);
    if (!p || p->type != type) return ofx::kStatErrUnknown;
    if (index < 0 || size_t(index) >= (p->*field).size()) return ofx::kStatErrBadIndex;
    *value = (p->*field)[size_t(index)];
    return ofx::kStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
    return put(h, n, i, Property::POINTER, &Property::pointers, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
    // A null string is stored as an empty string.
    return put(h, n, i, Property::STRING, &Property::strings, std::string(v ? v : ""));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
    return put(h, n, i, Property::DOUBLE, &Property::doubles, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
    return put(h, n, i, Property::INT, &Property::ints, v);
}
// The N variants handle indices 0 to c-1 one at a time and stop at the first failing status, so
// the earlier indices stay written; a count of zero or less does nothing and succeeds.
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propSetPointer(h, n, i, v[i])) return s;
    return ofx::kStatOK;
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propSetString(h, n, i, v[i])) return s;
    return ofx::kStatOK;
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propSetDouble(h, n, i, v[i])) return s;
    return ofx::kStatOK;
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propSetInt(h, n, i, v[i])) return s;
    return ofx::kStatOK;
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
    return fetch(h, n, i, Property::POINTER, &Property::pointers, v);
}
// Hands out a pointer into the stored std::string rather than a copy, so it stays valid only until
// that property is rewritten or reset, or its set is destroyed.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
    if (!h || !n || !v) return ofx::kStatErrBadHandle;
    const Property* p = set_of(h)->find(n);
    if (!p || p->type != Property::STRING) return ofx::kStatErrUnknown;
    if (i < 0 || size_t(i) >= p->strings.size()) return ofx::kStatErrBadIndex;
    *v = const_cast<char*>(p->strings[size_t(i)].c_str());
    return ofx::kStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
    return fetch(h, n, i, Property::DOUBLE, &Property::doubles, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
    return fetch(h, n, i, Property::INT, &Property::ints, v);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetPointer(h, n, i, v + i)) return s;
    return ofx::kStatOK;
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetString(h, n, i, v + i)) return s;
    return ofx::kStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetDouble(h, n, i, v + i)) return s;
    return ofx::kStatOK;
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetInt(h, n, i, v + i)) return s;
    return ofx::kStatOK;
}
// Removes the property outright, so later reads of it report kStatErrUnknown.
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
    if (!h || !n) return ofx::kStatErrBadHandle;
    return set_of(h)->props.erase(n) ? ofx::kStatOK : ofx::kStatErrUnknown;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
    if (!h || !n || !count) return ofx::kStatErrBadHandle;
    const Property* p = set_of(h)->find(n);
    if (!p) return ofx::kStatErrUnknown;
    *count = int(p->ints.size() + p->doubles.size() + p->strings.size() + p->pointers.size());
    return ofx::kStatOK;
}

// The initialisers follow the suite struct's member order, so each function lands in its own slot;
// reordering them would swap entries of the same signature.
const OfxPropertySuiteV1 property_suite = {
    propSetPointer, propSetString,  propSetDouble,   propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,     propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN, propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension};

// --- parameters ---------------------------------------------------------

Param* param_of(OfxParamHandle h) {
    // Like property sets, parameter and parameter-set handles are the addresses of Param and
    // ParamSet objects.
    return reinterpret_cast<Param*>(h);
}
ParamSet* param_set_of(OfxParamSetHandle h) {
    return reinterpret_cast<ParamSet*>(h);
}

// The types whose values travel as doubles through the varargs calls; every other numeric type
// travels as int.
bool is_double_type(const std::string& t) {
    return t == ofx::kParamTypeDouble || t == ofx::kParamTypeDouble2D ||
           t == ofx::kParamTypeDouble3D || t == ofx::kParamTypeRGB;
}
// The number of components read or written: 2 for 2D doubles, 3 for 3D doubles and RGB, and 1 for
// every other type.
int dimension_of(const std::string& t) {
    if (t == ofx::kParamTypeDouble2D) return 2;
    return t == ofx::kParamTypeDouble3D || t == ofx::kParamTypeRGB ? 3 : 1;
}

// Names are unique within a set: a second define under the same name fails with kStatErrExists and
// leaves the first parameter in place. The new parameter's property set already holds its name and
// type, and it is handed back so that describe code can add labels, defaults and ranges.
OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
    ParamSet* s = param_set_of(set);
    if (!s || !type || !name) return ofx::kStatErrBadHandle;
    if (s->find(name)) return ofx::kStatErrExists;
    // Params are held by unique_ptr, so each address, and therefore each handle, stays fixed while
    // the vector grows.
    std::unique_ptr<Param> p(new Param);
    p->name = name;
    p->type = type;
    p->props.set_string(ofx::kPropName, {name});
    p->props.set_string(ofx::kParamPropType, {type});
    if (props) *props = p->props.handle();
    s->params.push_back(std::move(p));
    return ofx::kStatOK;
}

// Both outputs are optional, and either may be null.
OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    ParamSet* s = param_set_of(set);
    if (!s || !name) return ofx::kStatErrBadHandle;
    Param* p = s->find(name);
    if (!p) return ofx::kStatErrUnknown;
    if (param) *param = reinterpret_cast<OfxParamHandle>(p);
    if (props) *props = p->props.handle();
    return ofx::kStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* props) {
    if (!set || !props) return ofx::kStatErrBadHandle;
    *props = param_set_of(set)->props.handle();
    return ofx::kStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
    if (!param || !props) return ofx::kStatErrBadHandle;
    *props = param_of(param)->props.handle();
    return ofx::kStatOK;
}

// Shared reader for both value getters. A string parameter writes a pointer to its stored text,
// which stays valid until the text is next set. A numeric parameter takes its value at `time` from
// Param::at. It then writes one double per component for double types, or only the first component
// cast to int for other types. The caller must pass that many pointers of the matching type. A
// parameter with neither a value nor keys reports kStatErrUnsupported.
OfxStatus get_at(OfxParamHandle h, double time, va_list ap) {
    Param* p = param_of(h);
    if (!p) return ofx::kStatErrBadHandle;
    if (p->type == ofx::kParamTypeString) {
        *va_arg(ap, const char**) = p->text.c_str();
        return ofx::kStatOK;
    }
    const std::vector<double> v = p->at(time);
    if (v.empty()) return ofx::kStatErrUnsupported;
    if (is_double_type(p->type)) {
        for (double x : v) *va_arg(ap, double*) = x;
    } else {
        *va_arg(ap, int*) = int(v[0]);
    }
    return ofx::kStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
    va_list ap;
    va_start(ap, h);
    // The untimed getter always reads at time 0, so for an animated parameter it returns the
    // interpolated value at 0.
    OfxStatus s = get_at(h, 0.0, ap);
    va_end(ap);
    return s;
}
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    OfxStatus s = get_at(h, time, ap);
    va_end(ap);
    return s;
}
// Derivatives, integrals, key indices and copies are not provided; the plug-in gets a failing
// status from each.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) {
    return ofx::kStatErrUnsupported;
}
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
    return ofx::kStatErrUnsupported;
}

// Pulls exactly dimension_of(type) varargs: doubles for double types, and ints widened to double
// for the rest. A 2D double, for example, consumes two doubles.
std::vector<double> values_from(const Param& p, va_list ap) {
    std::vector<double> v;
    for (int i = 0; i < dimension_of(p.type); ++i)
        v.push_back(is_double_type(p.type) ? va_arg(ap, double) : double(va_arg(ap, int)));
    return v;
}

// A plain set replaces the static value and drops every key, so the parameter stops animating. A
// string parameter only stores its text, with a null pointer stored as empty.
OfxStatus paramSetValue(OfxParamHandle h, ...) {
    Param* p = param_of(h);
    if (!p) return ofx::kStatErrBadHandle;
    va_list ap;
    va_start(ap, h);
    if (p->type == ofx::kParamTypeString) {
        const char* t = va_arg(ap, const char*);
        p->text = t ? t : "";
    } else {
        p->value = values_from(*p, ap);
        p->keys.clear();
    }
    va_end(ap);
    return ofx::kStatOK;
}
// Adds or replaces the key at exactly this time. Keys live in a map ordered by time, which is what
// lets Param::at search them. String parameters cannot be keyed.
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    Param* p = param_of(h);
    if (!p || p->type == ofx::kParamTypeString) return ofx::kStatErrBadHandle;
    va_list ap;
    va_start(ap, time);
    p->keys[time] = values_from(*p, ap);
    va_end(ap);
    return ofx::kStatOK;
}
OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
    if (!h || !n) return ofx::kStatErrBadHandle;
    *n = unsigned(param_of(h)->keys.size());
    return ofx::kStatOK;
}
// Keys are counted in ascending time order, so nth 0 is the earliest key.
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
    if (!h || !time) return ofx::kStatErrBadHandle;
    const auto& keys = param_of(h)->keys;
    if (nth >= keys.size()) return ofx::kStatErrBadIndex;
    *time = std::next(keys.begin(), long(nth))->first;
    return ofx::kStatOK;
}
// Always fails and reports index -1.
OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int* index) {
    if (index) *index = -1;
    return ofx::kStatFailed;
}
OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
    if (!h) return ofx::kStatErrBadHandle;
    return param_of(h)->keys.erase(time) ? ofx::kStatOK : ofx::kStatErrBadIndex;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
    if (!h) return ofx::kStatErrBadHandle;
    param_of(h)->keys.clear();
    return ofx::kStatOK;
}
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
    return ofx::kStatErrUnsupported;
}
// Edit brackets are accepted and ignored.
OfxStatus paramEditBegin(OfxParamSetHandle, const char*) {
    return ofx::kStatOK;
}
OfxStatus paramEditEnd(OfxParamSetHandle) {
    return ofx::kStatOK;
}

const OfxParameterSuiteV1 parameter_suite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd};

// --- image effects ------------------------------------------------------

Effect* effect_of(OfxImageEffectHandle h) {
    return reinterpret_cast<Effect*>(h);
}
Clip* clip_of(OfxImageClipHandle h) {
    return reinterpret_cast<Clip*>(h);
}

OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* props) {
    if (!e || !props) return ofx::kStatErrBadHandle;
    *props = effect_of(e)->props.handle();
    return ofx::kStatOK;
}
OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* set) {
    if (!e || !set) return ofx::kStatErrBadHandle;
    *set = reinterpret_cast<OfxParamSetHandle>(&effect_of(e)->params);
    return ofx::kStatOK;
}
OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* props) {
    if (!e || !name) return ofx::kStatErrBadHandle;
    // operator[] inserts an empty slot first, so a non-null pointer here means the name was
    // already defined.
    std::unique_ptr<Clip>& c = effect_of(e)->clips[name];
    if (c) return ofx::kStatErrExists;
    c.reset(new Clip);
    c->props.set_string(ofx::kPropName, {name});
    c->props.set_string(ofx::kPropType, {ofx::kTypeClip});
    if (props) *props = c->props.handle();
    return ofx::kStatOK;
}
OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    if (!e || !name) return ofx::kStatErrBadHandle;
    auto it = effect_of(e)->clips.find(name);
    if (it == effect_of(e)->clips.end()) return ofx::kStatErrUnknown;
    if (clip) *clip = reinterpret_cast<OfxImageClipHandle>(it->second.get());
    if (props) *props = it->second->props.handle();
    return ofx::kStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
    if (!clip || !props) return ofx::kStatErrBadHandle;
    *props = clip_of(clip)->props.handle();
    return ofx::kStatOK;
}

// Images are allocated over the clip's next bounds, rows padded by 3 pixels
// and stored top row first (negative row bytes), filled with NaN, which no
// render may leave behind.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* handle) {
    if (!clip || !handle) return ofx::kStatErrBadHandle;
    Clip& c = *clip_of(clip);
    std::unique_ptr<Image> image(new Image);
    // For example, bounds 0..10 by 0..4 give w 10 and h 4, so each row holds (10+3)*4 = 52 floats
    // and the image 208 floats. An h of zero still allocates one row, so data() points at a real
    // buffer.
    const int w = c.bounds.x2 - c.bounds.x1, h = c.bounds.y2 - c.bounds.y1;
    const int row_floats = (w + 3) * 4;
    const size_t floats = size_t(row_floats) * size_t(std::max(h, 1));
    // When poison_images is off, the spare image from the previous render is reused if its storage
    // is exactly the same size; that skips the NaN fill, and the storage keeps the last render's
    // pixels. In every other case all floats start as NaN.
    if (g_host && !g_host->poison_images && c.spare && c.spare->storage.size() == floats)
        image->storage.swap(c.spare->storage);
    else
        image->storage.assign(floats, std::nanf(""));
    // bottom points at the start of the last stored row, which is row y1; each step by the
    // negative row_bytes moves up one row. With h 4 and 52-float rows, bottom is data+156 floats
    // and row y1+1 starts at data+104.
    image->bottom = reinterpret_cast<char*>(image->storage.data() +
                                            size_t(row_floats) * size_t(std::max(h - 1, 0)));
    image->row_bytes = -long(row_floats) * long(sizeof(float));
    PropertySet& p = image->props;
    p.set_string(ofx::kPropType, {ofx::kTypeImage});
    // The data pointer is written straight into the map as a POINTER property.
    p.props[ofx::kImagePropData].type = Property::POINTER;
    p.props[ofx::kImagePropData].pointers = {image->bottom};
    p.set_int(ofx::kImagePropBounds, {c.bounds.x1, c.bounds.y1, c.bounds.x2, c.bounds.y2});
    p.set_int(ofx::kImagePropRowBytes, {int(image->row_bytes)});
    p.set_string(ofx::kImageEffectPropPixelDepth, {ofx::kBitDepthFloat});
    p.set_string(ofx::kImageEffectPropComponents, {ofx::kImageComponentRGBA});
    // The field comes from the host's image_field when a host exists, and is none otherwise.
    p.set_string(ofx::kImagePropField, {g_host ? g_host->image_field : ofx::kImageFieldNone});
    *handle = p.handle();
    // The clip keeps ownership. The image stays alive until the next render clears clip.images,
    // and that render first checks that exactly one image was fetched and released.
    c.images.push_back(std::move(image));
    return ofx::kStatOK;
}
OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
    if (!handle) return ofx::kStatErrBadHandle;
    Image* image = reinterpret_cast<Image*>(handle);
    // Release only flags the image, and its memory lives on in the clip; releasing the same image
    // twice reports kStatErrBadHandle.
    if (image->released) return ofx::kStatErrBadHandle;
    image->released = true;
    return ofx::kStatOK;
}
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle, OfxTime, OfxRectD*) {
    return ofx::kStatErrUnsupported;
}
// Each call takes the next number from abort_calls, and the plug-in is told to abort once that
// number reaches a non-negative abort_from. With abort_from 2 the first two checks pass and the
// third and all later checks abort. A negative abort_from never aborts.
int abort_render(OfxImageEffectHandle) {
    if (!g_host) return 0;
    const long call = g_host->abort_calls.fetch_add(1);
    const long from = g_host->abort_from.load();
    return from >= 0 && call >= from ? 1 : 0;
}
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* h) {
    // A zero-byte request allocates one byte, so success never yields a null handle. Memory
    // handles are the raw malloc pointers, so lock returns the same pointer and unlock does
    // nothing.
    void* p = std::malloc(n ? n : 1);
    if (!p) return ofx::kStatErrMemory;
    *h = reinterpret_cast<OfxImageMemoryHandle>(p);
    return ofx::kStatOK;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
    std::free(h);
    return ofx::kStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** p) {
    *p = h;
    return ofx::kStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) {
    return ofx::kStatOK;
}

const OfxImageEffectSuiteV1 effect_suite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abort_render,       imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock};

// --- memory, threads, messages ------------------------------------------

OfxStatus memoryAlloc(void*, size_t n, void** p) {
    *p = std::malloc(n ? n : 1);
    return *p ? ofx::kStatOK : ofx::kStatErrMemory;
}
OfxStatus memoryFree(void* p) {
    std::free(p);
    return ofx::kStatOK;
}
const OfxMemorySuiteV1 memory_suite = {memoryAlloc, memoryFree};

// Per-thread state for the threading suite: the index given to the current worker, and whether
// multiThread spawned it. Every other thread reads index 0 and not spawned.
thread_local unsigned thread_index = 0;
thread_local bool spawned = false;

// Runs func on n new threads, each with its own index, and returns only after all of them have
// joined. A call from inside a worker is refused with kStatErrExists, so work is never spawned
// from a spawned thread. An n of zero runs nothing and succeeds.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned n, void* arg) {
    if (spawned) return ofx::kStatErrExists;
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < n; ++i)
        pool.emplace_back([=] {
            thread_index = i;
            spawned = true;
            func(i, n, arg);
        });
    for (std::thread& t : pool) t.join();
    return ofx::kStatOK;
}
OfxStatus multiThreadNumCPUs(unsigned* n) {
    *n = std::max(1u, std::thread::hardware_concurrency());
    return ofx::kStatOK;
}
OfxStatus multiThreadIndex(unsigned* i) {
    *i = thread_index;
    return ofx::kStatOK;
}
int multiThreadIsSpawnedThread() {
    return spawned ? 1 : 0;
}
OfxStatus mutexCreate(OfxMutexHandle* m, int count) {
    // The recursive mutex lets one thread lock it repeatedly, and count is the number of locks the
    // creating thread takes at the start.
    auto* mutex = new std::recursive_mutex;
    for (int i = 0; i < count; ++i) mutex->lock();
    *m = reinterpret_cast<OfxMutexHandle>(mutex);
    return ofx::kStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle m) {
    delete reinterpret_cast<std::recursive_mutex*>(m);
    return ofx::kStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle m) {
    reinterpret_cast<std::recursive_mutex*>(m)->lock();
    return ofx::kStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle m) {
    reinterpret_cast<std::recursive_mutex*>(m)->unlock();
    return ofx::kStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle m) {
    return reinterpret_cast<std::recursive_mutex*>(m)->try_lock() ? ofx::kStatOK : ofx::kStatFailed;
}
const OfxMultiThreadSuiteV1 thread_suite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock};

void post(const char* type, bool persistent, const char* format, va_list ap) {
    // Formats into a 4096-byte buffer, so longer messages are cut short. A message is recorded
    // only while a host exists.
    char text[4096];
    std::vsnprintf(text, sizeof text, format ? format : "", ap);
    if (g_host) g_host->post({type ? type : "", text, persistent});
}
OfxStatus message(void*, const char* type, const char*, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    post(type, false, format, ap);
    va_end(ap);
    return ofx::kStatOK;
}
OfxStatus setPersistentMessage(void* handle, const char* type, const char*, const char* format,
                               ...) {
    // Unlike plain messages, persistent ones need a non-null handle.
    if (!handle) return ofx::kStatErrBadHandle;
    va_list ap;
    va_start(ap, format);
    post(type, true, format, ap);
    va_end(ap);
    return ofx::kStatOK;
}
OfxStatus clearPersistentMessage(void* handle) {
    if (!handle) return ofx::kStatErrBadHandle;
    // A clear is logged as a persistent message of type "clear" with empty text, so tests see
    // clears in the same message log.
    if (g_host) g_host->post({"clear", "", true});
    return ofx::kStatOK;
}
const OfxMessageSuiteV1 message_suite_v1 = {message};
const OfxMessageSuiteV2 message_suite_v2 = {message, setPersistentMessage, clearPersistentMessage};

// Serves only these exact name and version pairs and returns null for any other request; the
// message suite is offered at both version 1 and version 2.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
    const std::string n = name ? name : "";
    if (n == ofx::kPropertySuite && version == 1) return &property_suite;
    if (n == ofx::kImageEffectSuite && version == 1) return &effect_suite;
    if (n == ofx::kParameterSuite && version == 1) return &parameter_suite;
    if (n == ofx::kMemorySuite && version == 1) return &memory_suite;
    if (n == ofx::kMultiThreadSuite && version == 1) return &thread_suite;
    if (n == ofx::kMessageSuite && version == 1) return &message_suite_v1;
    if (n == ofx::kMessageSuite && version == 2) return &message_suite_v2;
    return nullptr;
}

void check(OfxStatus s, const std::string& what) {
    // kStatReplyDefault counts as success because an action may return it when the plug-in leaves
    // the host's default behaviour in place.
    if (s != ofx::kStatOK && s != ofx::kStatReplyDefault)
        throw std::runtime_error(what + " failed with status " + std::to_string(s));
}

}  // namespace

// These setters replace the whole value list and force the type, whereas put refuses a change of
// type.
void PropertySet::set_int(const std::string& name, std::vector<int> v) {
    Property& p = props[name];
    p.type = Property::INT;
    p.ints = std::move(v);
}
void PropertySet::set_double(const std::string& name, std::vector<double> v) {
    Property& p = props[name];
    p.type = Property::DOUBLE;
    p.doubles = std::move(v);
}
void PropertySet::set_string(const std::string& name, std::vector<std::string> v) {
    Property& p = props[name];
    p.type = Property::STRING;
    p.strings = std::move(v);
}
const Property* PropertySet::find(const std::string& name) const {
    auto it = props.find(name);
    return it == props.end() ? nullptr : &it->second;
}

// With no keys the static value applies. Before the first key and after the last, the nearest
// key's value holds; between two keys each component is interpolated linearly. For example, keys 0
// → {2} and 10 → {6} give t 0.5 at time 5, so the value is 2 + 4*0.5 = {4}.
std::vector<double> Param::at(double time) const {
    if (keys.empty()) return value;
    auto hi = keys.lower_bound(time);
    // lower_bound finds the first key at or after `time`, so begin means `time` falls at or before
    // the first key.
    if (hi == keys.begin()) return hi->second;
    if (hi == keys.end()) return std::prev(hi)->second;
    if (hi->first == time) return hi->second;
    auto lo = std::prev(hi);
    const double t = (time - lo->first) / (hi->first - lo->first);
    std::vector<double> v(lo->second.size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = lo->second[i] + (hi->second[i] - lo->second[i]) * t;
    return v;
}

Param* ParamSet::find(const std::string& name) const {
    // Linear search by name over the definition order, which is also the order in which Instance
    // copies parameters.
    for (const auto& p : params)
        if (p->name == name) return p.get();
    return nullptr;
}

// --- the host -----------------------------------------------------------

Host::Host(const std::string& bundle) {
    // The global pointer allows one host at a time, so a second construction throws before loading
    // anything.
    if (g_host) throw std::logic_error("one test host at a time");
    // The library path follows the bundle layout and requires a path ending in ".bundle" with no
    // trailing slash. For "a/Foo.bundle" the name is "Foo" and the binary is
    // "a/Foo.bundle/Contents/Linux-x86-64/Foo".
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    name = name.substr(0, name.size() - std::strlen(".bundle"));
    const std::string binary = bundle + "/Contents/Linux-x86-64/" + name;
    library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    // g_host is set before any plug-in call, so messages posted during load or describe are
    // recorded.
    g_host = this;
    auto count = reinterpret_cast<int (*)()>(dlsym(library_, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(library_, "OfxGetPlugin"));
    // Only the library's first plug-in is used.
    if (!count || !get || count() < 1 || !(plugin_ = get(0)))
        throw std::runtime_error("no OpenFX plug-in in " + binary);
    host_props.set_string(ofx::kPropType, {ofx::kTypeImageEffectHost});
    host_props.set_string(ofx::kPropName, {"com.nocteva.testhost"});
    host_props.set_int("OfxPropAPIVersion", {1, 4});
    host_props.set_string(ofx::kImageEffectPropSupportedContexts,
                          {ofx::kImageEffectContextGenerator, ofx::kImageEffectContextGeneral});
    host_props.set_string(ofx::kImageEffectPropSupportedPixelDepths, {ofx::kBitDepthFloat});
    host_props.set_int(ofx::kImageEffectPropSupportsTiles, {1});
    // The host properties and fetchSuite are handed over through setHost before load, so the
    // plug-in can fetch suites from its load action onward.
    ofx_host.host = host_props.handle();
    ofx_host.fetchSuite = fetchSuite;
    plugin_->setHost(&ofx_host);
    check(action(ofx::kActionLoad, nullptr, nullptr, nullptr), "load");
    descriptor_.props.set_string(ofx::kPropType, {ofx::kTypeImageEffect});
    descriptor_.props.set_string(ofx::kPluginPropFilePath, {bundle});
    // Describe runs once per host on descriptor_; each context is described later, starting from a
    // copy of these properties.
    check(action(ofx::kActionDescribe, &descriptor_, nullptr, nullptr), "describe");
}

Host::~Host() {
    // Teardown order: context descriptors are freed, the plug-in is unloaded, the library is
    // closed, and finally the global pointer is cleared so that a new host can be built. Every
    // Instance must be gone before this runs, since its destructor calls back into the host.
    contexts_.clear();
    if (plugin_) action(ofx::kActionUnload, nullptr, nullptr, nullptr);
    if (library_) dlclose(library_);
    g_host = nullptr;
}

OfxStatus Host::action(const char* name, void* handle, PropertySet* in, PropertySet* out) {
    // Effect objects are passed as the action's handle, which is what the effect suite casts back
    // in getPropertySet and getParamSet.
    return plugin_->mainEntry(name, handle, in ? in->handle() : nullptr,
                              out ? out->handle() : nullptr);
}

Effect* Host::context_descriptor(const std::string& context) {
    // Each context is described once and cached, so later calls, including those from new
    // instances, reuse the same Effect and its parameter definitions.
    std::unique_ptr<Effect>& e = contexts_[context];
    if (!e) {
        e.reset(new Effect);
        e->props = descriptor_.props;
        PropertySet in;
        in.set_string(ofx::kImageEffectPropContext, {context});
        check(action(ofx::kActionDescribeInContext, e.get(), &in, nullptr), "describe in context");
    }
    return e.get();
}

std::unique_ptr<Instance> Host::create(const std::string& context, double width, double height,
                                       double pixel_aspect) {
    // After the instance is created, clip preferences run with float RGBA already in the out set;
    // a kStatReplyDefault reply is accepted, and nothing the plug-in writes there is read back.
    std::unique_ptr<Instance> i(new Instance(*this, context, width, height, pixel_aspect));
    PropertySet out;
    out.set_string(ofx::kImageClipPropDepthOutput, {ofx::kBitDepthFloat});
    out.set_string(ofx::kImageClipPropComponentsOutput, {ofx::kImageComponentRGBA});
    check(action(ofx::kActionGetClipPreferences, &i->effect_, nullptr, &out), "clip preferences");
    return i;
}

std::vector<Message> Host::messages() const {
    // Returns a copy taken under the lock, since worker threads may post while a test is reading.
    std::lock_guard<std::mutex> hold(messages_lock_);
    return messages_;
}
void Host::clear_messages() {
    std::lock_guard<std::mutex> hold(messages_lock_);
    messages_.clear();
}
void Host::post(const Message& m) {
    std::lock_guard<std::mutex> hold(messages_lock_);
    messages_.push_back(m);
}

Instance::Instance(Host& host, const std::string& context, double width, double height,
                   double pixel_aspect)
    : host_(host), pixel_aspect_(pixel_aspect), width_(width), height_(height) {
    // Project extent and size are both width by height at zero offset, at 24 frames per second and
    // non-interactive.
    Effect* described = host.context_descriptor(context);
    effect_.props.set_string(ofx::kPropType, {ofx::kTypeImageEffectInstance});
    effect_.props.set_string(ofx::kImageEffectPropContext, {context});
    effect_.props.set_double(ofx::kImageEffectPropProjectExtent, {width, height});
    effect_.props.set_double(ofx::kImageEffectPropProjectSize, {width, height});
    effect_.props.set_double(ofx::kImageEffectPropProjectOffset, {0, 0});
    effect_.props.set_double(ofx::kImageEffectPropProjectPixelAspectRatio, {pixel_aspect});
    effect_.props.set_double(ofx::kImageEffectPropFrameRate, {24});
    effect_.props.set_int(ofx::kPropIsInteractive, {0});
    // Parameters take their defaults, clips the described properties.
    for (const auto& d : described->params.params) {
        // Each definition is copied, then its value comes from kParamPropDefault: text from the
        // first string, doubles as given, and ints converted to doubles. A parameter without a
        // default keeps whatever value its descriptor held.
        std::unique_ptr<Param> p(new Param(*d));
        if (const Property* def = d->props.find(ofx::kParamPropDefault)) {
            if (def->type == Property::STRING)
                p->text = def->strings.empty() ? "" : def->strings[0];
            else if (def->type == Property::DOUBLE)
                p->value = def->doubles;
            else
                p->value.assign(def->ints.begin(), def->ints.end());
        }
        effect_.params.params.push_back(std::move(p));
    }
    // Every described clip becomes connected float RGBA at the project pixel aspect; the output
    // clip's bounds are set later, by render.
    for (const auto& c : described->clips) {
        std::unique_ptr<Clip> clip(new Clip);
        clip->props = c.second->props;
        clip->props.set_string(ofx::kImageEffectPropPixelDepth, {ofx::kBitDepthFloat});
        clip->props.set_string(ofx::kImageEffectPropComponents, {ofx::kImageComponentRGBA});
        clip->props.set_double(ofx::kImagePropPixelAspectRatio, {pixel_aspect});
        clip->props.set_int("OfxImageClipPropConnected", {1});
        effect_.clips[c.first] = std::move(clip);
    }
    check(host.action(ofx::kActionCreateInstance, &effect_, nullptr, nullptr), "create instance");
}

Instance::~Instance() {
    // The host must still be alive when an instance is destroyed.
    host_.action(ofx::kActionDestroyInstance, &effect_, nullptr, nullptr);
}

void Instance::set(const std::string& name, std::vector<double> value) {
    Param* p = effect_.params.find(name);
    if (!p) throw std::runtime_error("no parameter " + name);
    // Like paramSetValue, this replaces the static value and drops all keys; set_key instead adds
    // or replaces a single key, after which Param::at ignores the static value.
    p->value = std::move(value);
    p->keys.clear();
}
void Instance::set_text(const std::string& name, const std::string& text) {
    Param* p = effect_.params.find(name);
    if (!p) throw std::runtime_error("no parameter " + name);
    p->text = text;
}
void Instance::set_key(const std::string& name, double time, std::vector<double> value) {
    Param* p = effect_.params.find(name);
    if (!p) throw std::runtime_error("no parameter " + name);
    p->keys[time] = std::move(value);
}

OfxStatus Instance::region_of_definition(double time, OfxRectD& rod) {
    PropertySet in, out;
    in.set_double(ofx::kPropTime, {time});
    in.set_double(ofx::kImageEffectPropRenderScale, {1, 1});
    // out starts as all zeros, so a plug-in that leaves the region unwritten yields an empty
    // rectangle. The action's status is returned to the caller rather than checked.
    out.set_double(ofx::kImageEffectPropRegionOfDefinition, {0, 0, 0, 0});
    OfxStatus s = host_.action(ofx::kActionGetRegionOfDefinition, &effect_, &in, &out);
    const auto& v = out.props[ofx::kImageEffectPropRegionOfDefinition].doubles;
    rod = {v.at(0), v.at(1), v.at(2), v.at(3)};
    return s;
}

OfxStatus Instance::render(double time, const OfxRectI& window, double scale, Pixels& out) {
    Clip& clip = *effect_.clips.at(ofx::kImageEffectOutputClipName);
    // The output clip's bounds become the window, so the image the plug-in fetches covers exactly
    // the area it is asked to render.
    clip.bounds = window;
    PropertySet in;
    in.set_double(ofx::kPropTime, {time});
    in.set_int(ofx::kImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.set_double(ofx::kImageEffectPropRenderScale, {scale, scale});
    in.set_string(ofx::kImageEffectPropFieldToRender, {ofx::kImageFieldNone});
    in.set_int("OfxImageEffectPropSequentialRenderStatus", {0});
    in.set_int("OfxImageEffectPropInteractiveRenderStatus", {0});
    // The last image of the previous render becomes the spare, letting clipGetImage reuse its
    // storage when the window is the same size.
    if (!clip.images.empty()) clip.spare = std::move(clip.images.back());
    clip.images.clear();
    const OfxStatus s = host_.action(ofx::kActionRender, &effect_, &in, nullptr);
    // A render must fetch exactly one image and release it; otherwise this throws, even when the
    // action itself succeeded.
    if (clip.images.size() != 1 || !clip.images[0]->released)
        throw std::runtime_error("the render fetched " + std::to_string(clip.images.size()) +
                                 " images, or kept one");
    const Image& image = *clip.images[0];
    out.window = window;
    // Without copy_pixels only the window is filled in, and rgba is left as it was.
    if (!host_.copy_pixels) return s;
    const int w = window.x2 - window.x1, h = window.y2 - window.y1;
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    // Output row y is window row y1+y, read by stepping from bottom by y*row_bytes; each row
    // copies w RGBA floats at 16 bytes per pixel and skips the three padding pixels.
    for (int y = 0; y < h; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * size_t(w) * 4,
                    image.bottom + std::ptrdiff_t(y) * image.row_bytes, size_t(w) * 16);
    return s;
}

Pixels Instance::frame(double time, double scale, int tile, bool reverse) {
    // Frame size in render pixels: width divided by the pixel aspect, both sides scaled, rounded
    // up after shaving 1e-6 so float error cannot add a column. For example, width 1920 at scale
    // 0.5 and aspect 2 gives 480 columns, and height 1080 at 0.5 gives 540 rows.
    const int w = int(std::ceil(width_ * scale / pixel_aspect_ - 1e-6));
    const int h = int(std::ceil(height_ * scale - 1e-6));
    Pixels all;
    // A tile size of zero or less renders the whole frame in a single call.
    if (tile <= 0) {
        check(render(time, {0, 0, w, h}, scale, all), "render");
        return all;
    }
    all.window = {0, 0, w, h};
    all.rgba.assign(size_t(w) * size_t(h) * 4, 0.0f);
    std::vector<OfxRectI> tiles;
    // Tiles cover the frame row by row from the bottom-left, with the edge tiles clipped: a
    // 10-wide frame with tile 4 gives columns 0-4, 4-8 and 8-10. With reverse set, the same tiles
    // render from last to first.
    for (int y = 0; y < h; y += tile)
        for (int x = 0; x < w; x += tile)
            tiles.push_back({x, y, std::min(w, x + tile), std::min(h, y + tile)});
    if (reverse) std::reverse(tiles.begin(), tiles.end());
    for (const OfxRectI& t : tiles) {
        Pixels part;
        check(render(time, t, scale, part), "render");
        // Each tile's rows are copied into the full buffer at the same frame coordinates, with
        // Pixels::at resolving each coordinate within that buffer's own window.
        for (int y = t.y1; y < t.y2; ++y)
            std::memcpy(const_cast<float*>(all.at(t.x1, y)), part.at(t.x1, y),
                        size_t(t.x2 - t.x1) * 16);
    }
    return all;
}

}  // namespace ofx_test
