/*
 * Declares everything the plug-in and its host exchange across a C boundary. The host gives the
 * plug-in an OfxHost, whose fetchSuite returns tables of function pointers by suite name and
 * version, and then drives the plug-in by calling its entry point with an action string and
 * handles. Opaque handles go back through those suite functions, which read and write properties,
 * parameters, clips and images on the host's side. The static_asserts fix each struct's size, and
 * OfxPlugin's offsets, for 64-bit builds, so adding or dropping a member stops compilation instead
 * of shifting every later call.
 */
#pragma once
// The OpenFX image-effect binary interface (API "OfxImageEffectPluginAPI",
// version 1, as of standard release 1.4), declared here from its published
// description: the entry-point structs, the suites a generator and its host
// exchange, status codes and the property, action and value strings. Hosts
// compare strings byte for byte and find suite functions by their position,
// so both are kept exactly as the interface defines them.
#include <climits>
#include <cstddef>

extern "C" {

// A plain int, so codes from 0 (kStatOK) up to 1000 (kStatErrImageFormat) pass between plug-in and
// host unchanged; the renderer passes kStatErrMemory straight back from clipGetImage and returns
// kStatFailed or kStatErrImageFormat for its own failures.
typedef int OfxStatus;
// Times need not be whole: with time 10, shutter 0.5, 2 blur segments and offset 0, the renderer's
// camera samples fall at 10, 10.25 and 10.5.
typedef double OfxTime;  // in frames

// Blind handles: only pointers cross the interface.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
// The renderer keeps one of these per instance and uses it to reach the parameter set, the output
// clip and the effect's property set, and to poll abort while rows are copied.
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
// The renderer looks up the "Output" clip's handle once, when the instance is built, and asks it
// for an image on each render.
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxMutex* OfxMutexHandle;

typedef struct OfxRangeI {
    int min, max;
} OfxRangeI;
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;
typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
// Half-open: x1 <= x < x2, y1 <= y < y2, with Y up.
typedef struct OfxRectI {
    // Width is x2 - x1 with no +1. Because the fields run x1, y1, x2, y2, propGetIntN with a count
    // of 4 fills all four from &x1. Intersecting window {100,0,300,50} with bounds {0,0,200,1080}
    // gives {100,0,200,50}, 100 columns; disjoint rectangles end with x2 = x1, an empty span
    // rather than a negative one.
    int x1, y1, x2, y2;
} OfxRectI;
typedef struct OfxRectD {
    // The renderer passes null for clipGetImage's region rather than one of these.
    double x1, y1, x2, y2;
} OfxRectD;

typedef struct OfxRGBAColourF {
    float r, g, b, a;
} OfxRGBAColourF;

// A suite is found by its name string and an integer version, and the caller casts the returned
// pointer to the struct of the version it asked for. For example, "OfxMessageSuite" at version 2
// is read as OfxMessageSuiteV2.
typedef struct OfxHost {
    OfxPropertySetHandle host;
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

// The action argument is one of the kAction strings below; inArgs and outArgs are property sets
// that carry each action's inputs and results.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// setHost is how the plug-in receives the OfxHost from which every suite is fetched. pluginApi and
// apiVersion carry kImageEffectPluginApi and kImageEffectPluginApiVersion.
typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

// Each property has a setter and a getter per value type. The index picks one element of a
// multi-valued property, while the N forms move count elements at once. The renderer reads the
// project extent as index 0 and index 1, but reads an image's bounds with one propGetIntN of count
// 4.
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                               const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int value);
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void** value);
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                               char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property,
                                  int* count);
} OfxPropertySuiteV1;

// The renderer's path through this suite runs getParamSet and clipGetHandle at construction, then
// clipGetImage per render. Reading the image's data, bounds and row bytes comes next, then
// clipReleaseImage.
typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                            OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                               OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    // The image comes back as a property set, not a pixel pointer; its data, bounds, row bytes,
    // depth, components and field are all read from that set.
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    // Each image fetched must be given back; the renderer's ImageGuard does this on every return
    // path, including early format errors.
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    // Returns a plain int rather than an OfxStatus; the renderer checks it through host_aborts
    // once per row and stops copying when it is set.
    int (*abort)(OfxImageEffectHandle imageEffect);
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

// Parameters are found by name in a parameter set; values come back through varargs pointers whose
// types the suite cannot check.
typedef struct OfxParameterSuiteV1 {
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet,
                                        OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    // The caller passes one pointer per value, of the parameter's type; for the string parameter
    // "camera_file" the renderer passes a const char** and treats null or an empty string as no
    // file.
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                  int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

// Called once per worker, with threadIndex running from 0 below threadMax. The row copier strides
// on it: with 4 threads and a window starting at row 0, thread 1 copies rows 1, 5, 9 and so on.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

// The renderer hands multiThread the address of a local RowCopy, so it depends on multiThread
// returning only after every worker has finished.
typedef struct OfxMultiThreadSuiteV1 {
    // The renderer spreads rows over this only when more than one CPU is reported, the window is
    // at least 64 rows high and the caller is not already a spawned thread. It uses at most 16
    // threads, and falls back to one pass on the calling thread if the call fails.
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

typedef struct OfxMessageSuiteV1 {
    // format is printf-style, with the arguments following it.
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
} OfxMessageSuiteV1;

// Extends V1 with persistent messages; both versions are fetched by the same kMessageSuite name,
// told apart only by the version passed to fetchSuite.
typedef struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

}  // extern "C"

// The layout every host expects on 64-bit Linux.
static_assert(sizeof(OfxHost) == 16, "OfxHost layout");
// pluginApi takes bytes 0 to 7 and apiVersion 8 to 11, so 4 bytes of padding put pluginIdentifier
// at 16. The two unsigned ints fill 24 to 31, setHost sits at 32 and mainEntry at 40, for 48 in
// all.
static_assert(sizeof(OfxPlugin) == 48 && offsetof(OfxPlugin, pluginIdentifier) == 16 &&
                  offsetof(OfxPlugin, setHost) == 32 && offsetof(OfxPlugin, mainEntry) == 40,
              "OfxPlugin layout");
// Four ints make 16 bytes and four doubles 32, with no padding in either.
static_assert(sizeof(OfxRectI) == 16 && sizeof(OfxRectD) == 32, "rectangle layout");
// Sixteen typed setters and getters, plus propReset and propGetDimension, make 18 pointers of 8
// bytes.
static_assert(sizeof(OfxPropertySuiteV1) == 144, "property suite layout");
// Thirteen pointers of 8 bytes; abort's int return does not change the pointer's size.
static_assert(sizeof(OfxImageEffectSuiteV1) == 104, "image effect suite layout");
// Eighteen pointers of 8 bytes, from paramDefine through paramEditEnd.
static_assert(sizeof(OfxParameterSuiteV1) == 144, "parameter suite layout");
static_assert(sizeof(OfxMemorySuiteV1) == 16, "memory suite layout");
// Nine pointers: three for threading and its queries, one spawned-thread test and five for
// mutexes.
static_assert(sizeof(OfxMultiThreadSuiteV1) == 72, "multi-thread suite layout");
// One pointer for V1 and three for V2, at 8 bytes each.
static_assert(sizeof(OfxMessageSuiteV1) == 8 && sizeof(OfxMessageSuiteV2) == 24,
              "message suite layout");

namespace ofx {

// Status codes.
const OfxStatus kStatOK = 0;
const OfxStatus kStatFailed = 1;
const OfxStatus kStatErrFatal = 2;
const OfxStatus kStatErrUnknown = 3;
const OfxStatus kStatErrMissingHostFeature = 4;
const OfxStatus kStatErrUnsupported = 5;
const OfxStatus kStatErrExists = 6;
const OfxStatus kStatErrFormat = 7;
// The renderer returns this code as it came from clipGetImage and reports no message for it.
const OfxStatus kStatErrMemory = 8;
const OfxStatus kStatErrBadHandle = 9;
const OfxStatus kStatErrBadIndex = 10;
const OfxStatus kStatErrValue = 11;
// The reply codes are answers rather than failures.
const OfxStatus kStatReplyYes = 12;
const OfxStatus kStatReplyNo = 13;
const OfxStatus kStatReplyDefault = 14;
// Stands apart from the 0 to 14 run; the renderer returns it when the output image is not float
// RGBA.
const OfxStatus kStatErrImageFormat = 1000;

const int kFlagInfiniteMin = INT_MIN;
const int kFlagInfiniteMax = INT_MAX;

// The API, suites.
constexpr const char* kImageEffectPluginApi = "OfxImageEffectPluginAPI";
const int kImageEffectPluginApiVersion = 1;
constexpr const char* kPropertySuite = "OfxPropertySuite";
constexpr const char* kImageEffectSuite = "OfxImageEffectSuite";
constexpr const char* kParameterSuite = "OfxParameterSuite";
constexpr const char* kMemorySuite = "OfxMemorySuite";
constexpr const char* kMultiThreadSuite = "OfxMultiThreadSuite";
// Suite names carry no version; V1 and V2 of a suite share one name.
constexpr const char* kMessageSuite = "OfxMessageSuite";

// Actions.
constexpr const char* kActionLoad = "OfxActionLoad";
constexpr const char* kActionUnload = "OfxActionUnload";
constexpr const char* kActionDescribe = "OfxActionDescribe";
// General actions begin "OfxAction" and effect actions "OfxImageEffectAction", so the two families
// cannot be matched by a shared prefix.
constexpr const char* kActionDescribeInContext = "OfxImageEffectActionDescribeInContext";
constexpr const char* kActionCreateInstance = "OfxActionCreateInstance";
constexpr const char* kActionDestroyInstance = "OfxActionDestroyInstance";
constexpr const char* kActionInstanceChanged = "OfxActionInstanceChanged";
constexpr const char* kActionBeginInstanceChanged = "OfxActionBeginInstanceChanged";
constexpr const char* kActionEndInstanceChanged = "OfxActionEndInstanceChanged";
constexpr const char* kActionPurgeCaches = "OfxActionPurgeCaches";
constexpr const char* kActionSyncPrivateData = "OfxActionSyncPrivateData";
constexpr const char* kActionGetRegionOfDefinition = "OfxImageEffectActionGetRegionOfDefinition";
constexpr const char* kActionGetRegionsOfInterest = "OfxImageEffectActionGetRegionsOfInterest";
constexpr const char* kActionGetTimeDomain = "OfxImageEffectActionGetTimeDomain";
constexpr const char* kActionGetClipPreferences = "OfxImageEffectActionGetClipPreferences";
constexpr const char* kActionIsIdentity = "OfxImageEffectActionIsIdentity";
constexpr const char* kActionBeginSequenceRender = "OfxImageEffectActionBeginSequenceRender";
constexpr const char* kActionRender = "OfxImageEffectActionRender";
constexpr const char* kActionEndSequenceRender = "OfxImageEffectActionEndSequenceRender";

// General properties.
constexpr const char* kPropType = "OfxPropType";
constexpr const char* kPropName = "OfxPropName";
constexpr const char* kPropLabel = "OfxPropLabel";
constexpr const char* kPropShortLabel = "OfxPropShortLabel";
constexpr const char* kPropLongLabel = "OfxPropLongLabel";
constexpr const char* kPropTime = "OfxPropTime";
constexpr const char* kPropInstanceData = "OfxPropInstanceData";
constexpr const char* kPropVersion = "OfxPropVersion";
constexpr const char* kPropVersionLabel = "OfxPropVersionLabel";
constexpr const char* kPropPluginDescription = "OfxPropPluginDescription";
constexpr const char* kPropChangeReason = "OfxPropChangeReason";
constexpr const char* kPluginPropFilePath = "OfxPluginPropFilePath";

// Effect descriptor and instance properties.
constexpr const char* kImageEffectPluginPropGrouping = "OfxImageEffectPluginPropGrouping";
constexpr const char* kImageEffectPropSupportedContexts = "OfxImageEffectPropSupportedContexts";
constexpr const char* kImageEffectPropSupportedPixelDepths =
    "OfxImageEffectPropSupportedPixelDepths";
constexpr const char* kImageEffectPropSupportedComponents = "OfxImageEffectPropSupportedComponents";
constexpr const char* kImageEffectPluginRenderThreadSafety =
    "OfxImageEffectPluginRenderThreadSafety";
constexpr const char* kImageEffectPluginPropHostFrameThreading =
    "OfxImageEffectPluginPropHostFrameThreading";
constexpr const char* kImageEffectPluginPropSingleInstance =
    "OfxImageEffectPluginPropSingleInstance";
constexpr const char* kImageEffectPropSupportsMultiResolution =
    "OfxImageEffectPropSupportsMultiResolution";
constexpr const char* kImageEffectPropSupportsTiles = "OfxImageEffectPropSupportsTiles";
constexpr const char* kImageEffectPropTemporalClipAccess = "OfxImageEffectPropTemporalClipAccess";
constexpr const char* kImageEffectPluginPropFieldRenderTwiceAlways =
    "OfxImageEffectPluginPropFieldRenderTwiceAlways";
constexpr const char* kImageEffectInstancePropSequentialRender =
    "OfxImageEffectInstancePropSequentialRender";
constexpr const char* kImageEffectPropContext = "OfxImageEffectPropContext";
constexpr const char* kImageEffectPropClipPreferencesSlaveParam =
    "OfxImageEffectPropClipPreferencesSlaveParam";
// project() reads index 0 as width and index 1 as height, falling back to 1920 and 1080. Pixels
// are ceil(extent * scale / aspect - 1e-6): an extent of 1920 at scale 0.5 and aspect 1 gives 960,
// and so does 1920 at scale 1 with aspect 2.
constexpr const char* kImageEffectPropProjectExtent = "OfxImageEffectPropProjectExtent";
constexpr const char* kImageEffectPropProjectSize = "OfxImageEffectPropProjectSize";
constexpr const char* kImageEffectPropProjectOffset = "OfxImageEffectPropProjectOffset";
// The string has no "Project" in it although the constant's name does; project() reads index 0 and
// replaces a value that is not above zero, NaN included, with 1.0.
constexpr const char* kImageEffectPropProjectPixelAspectRatio =
    "OfxImageEffectPropPixelAspectRatio";
constexpr const char* kImageEffectPropFrameRate = "OfxImageEffectPropFrameRate";
constexpr const char* kImageEffectPropFrameRange = "OfxImageEffectPropFrameRange";
constexpr const char* kImageEffectPropFrameStep = "OfxImageEffectPropFrameStep";
constexpr const char* kPropIsInteractive = "OfxPropIsInteractive";

// Clips, images and action arguments.
constexpr const char* kImageEffectOutputClipName = "Output";
// The renderer accepts only kBitDepthFloat images with kImageComponentRGBA components, which is
// what lets it fix every pixel at 16 bytes.
constexpr const char* kImageEffectPropPixelDepth = "OfxImageEffectPropPixelDepth";
constexpr const char* kImageEffectPropComponents = "OfxImageEffectPropComponents";
constexpr const char* kImageEffectPropPreMultiplication = "OfxImageEffectPropPreMultiplication";
constexpr const char* kImageClipPropOptional = "OfxImageClipPropOptional";
constexpr const char* kImagePropData = "OfxImagePropData";
constexpr const char* kImagePropBounds = "OfxImagePropBounds";
constexpr const char* kImagePropRegionOfDefinition = "OfxImagePropRegionOfDefinition";
// Pixel (x, y) lies at data + (y - bounds.y1) * row bytes + (x - bounds.x1) * 16. With bounds
// starting at (10, 20) and 7680 row bytes, pixel (12, 21) is 7680 + 32 = 7712 bytes in.
constexpr const char* kImagePropRowBytes = "OfxImagePropRowBytes";
constexpr const char* kImagePropPixelAspectRatio = "OfxImagePropPixelAspectRatio";
// The renderer reads this with kImageFieldNone as its default. Lower and upper fields take every
// other frame row, so image row 5 comes from frame row 10 (lower) or 11 (upper); any other value
// maps rows one to one.
constexpr const char* kImagePropField = "OfxImagePropField";
constexpr const char* kImageEffectPropRenderScale = "OfxImageEffectPropRenderScale";
// The renderer clips this window to the image's bounds before copying, so rows and columns outside
// the image are never written.
constexpr const char* kImageEffectPropRenderWindow = "OfxImageEffectPropRenderWindow";
constexpr const char* kImageEffectPropFieldToRender = "OfxImageEffectPropFieldToRender";
constexpr const char* kImageEffectPropRegionOfDefinition = "OfxImageEffectPropRegionOfDefinition";
constexpr const char* kImageEffectFrameVarying = "OfxImageEffectFrameVarying";
constexpr const char* kImageClipPropContinuousSamples = "OfxImageClipPropContinuousSamples";
constexpr const char* kImageClipPropComponentsOutput = "OfxImageClipPropComponents_Output";
constexpr const char* kImageClipPropDepthOutput = "OfxImageClipPropDepth_Output";

// Values.
constexpr const char* kImageEffectContextGenerator = "OfxImageEffectContextGenerator";
constexpr const char* kImageEffectContextGeneral = "OfxImageEffectContextGeneral";
constexpr const char* kBitDepthFloat = "OfxBitDepthFloat";
constexpr const char* kImageComponentRGBA = "OfxImageComponentRGBA";
constexpr const char* kImagePreMultiplied = "OfxImageAlphaPremultiplied";
constexpr const char* kImageEffectRenderInstanceSafe = "OfxImageEffectRenderInstanceSafe";
constexpr const char* kImageEffectRenderFullySafe = "OfxImageEffectRenderFullySafe";
constexpr const char* kTypeImageEffectHost = "OfxTypeImageEffectHost";
constexpr const char* kTypeImageEffect = "OfxTypeImageEffect";
constexpr const char* kTypeImageEffectInstance = "OfxTypeImageEffectInstance";
constexpr const char* kTypeParameter = "OfxTypeParameter";
constexpr const char* kTypeClip = "OfxTypeClip";
constexpr const char* kTypeImage = "OfxTypeImage";
constexpr const char* kImageFieldNone = "OfxFieldNone";
constexpr const char* kImageFieldLower = "OfxFieldLower";
constexpr const char* kImageFieldUpper = "OfxFieldUpper";
constexpr const char* kImageFieldBoth = "OfxFieldBoth";
constexpr const char* kChangeUserEdited = "OfxChangeUserEdited";
constexpr const char* kChangePluginEdited = "OfxChangePluginEdited";
constexpr const char* kChangeTime = "OfxChangeTime";

// Messages.
constexpr const char* kMessageError = "OfxMessageError";
constexpr const char* kMessageWarning = "OfxMessageWarning";
constexpr const char* kMessageLog = "OfxMessageLog";

// Parameters.
constexpr const char* kParamTypeInteger = "OfxParamTypeInteger";
constexpr const char* kParamTypeDouble = "OfxParamTypeDouble";
constexpr const char* kParamTypeDouble2D = "OfxParamTypeDouble2D";
constexpr const char* kParamTypeDouble3D = "OfxParamTypeDouble3D";
constexpr const char* kParamTypeRGB = "OfxParamTypeRGB";
constexpr const char* kParamTypeBoolean = "OfxParamTypeBoolean";
constexpr const char* kParamTypeChoice = "OfxParamTypeChoice";
constexpr const char* kParamTypeString = "OfxParamTypeString";
constexpr const char* kParamTypeGroup = "OfxParamTypeGroup";
constexpr const char* kParamPropType = "OfxParamPropType";
constexpr const char* kParamPropHint = "OfxParamPropHint";
constexpr const char* kParamPropScriptName = "OfxParamPropScriptName";
constexpr const char* kParamPropParent = "OfxParamPropParent";
constexpr const char* kParamPropDefault = "OfxParamPropDefault";
constexpr const char* kParamPropAnimates = "OfxParamPropAnimates";
constexpr const char* kParamPropEvaluateOnChange = "OfxParamPropEvaluateOnChange";
constexpr const char* kParamPropMin = "OfxParamPropMin";
constexpr const char* kParamPropMax = "OfxParamPropMax";
constexpr const char* kParamPropDisplayMin = "OfxParamPropDisplayMin";
constexpr const char* kParamPropDisplayMax = "OfxParamPropDisplayMax";
constexpr const char* kParamPropIncrement = "OfxParamPropIncrement";
constexpr const char* kParamPropDigits = "OfxParamPropDigits";
constexpr const char* kParamPropDoubleType = "OfxParamPropDoubleType";
constexpr const char* kParamPropDimensionLabel = "OfxParamPropDimensionLabel";
constexpr const char* kParamPropChoiceOption = "OfxParamPropChoiceOption";
constexpr const char* kParamPropGroupOpen = "OfxParamPropGroupOpen";
constexpr const char* kParamPropStringMode = "OfxParamPropStringMode";
constexpr const char* kParamPropStringFilePathExists = "OfxParamPropStringFilePathExists";
constexpr const char* kParamStringIsFilePath = "OfxParamStringIsFilePath";
constexpr const char* kParamStringIsMultiLine = "OfxParamStringIsMultiLine";
constexpr const char* kParamDoubleTypePlain = "OfxParamDoubleTypePlain";
constexpr const char* kParamDoubleTypeAngle = "OfxParamDoubleTypeAngle";
constexpr const char* kParamDoubleTypeScale = "OfxParamDoubleTypeScale";
constexpr const char* kParamDoubleTypeTime = "OfxParamDoubleTypeTime";

}  // namespace ofx
