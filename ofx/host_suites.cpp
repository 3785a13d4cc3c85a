/*
 * Keeps one process-wide table of the host's suite pointers. fetch fills the table from the host
 * given at startup, and forget empties it. Wraps the property, message and abort calls that the
 * actions make. When a property or suite is absent, these wrappers return a fallback or do nothing
 * instead of failing.
 */
#include "ofx/host_suites.h"

namespace ofx {

// A function-local static, so the table is built on first use and every caller shares the same
// instance.
HostSuites& suites() {
    static HostSuites s;
    return s;
}

// Returns false with every pointer left as it was when no host or fetch function has been set yet.
// Otherwise each suite is asked for by name and version, and any the host lacks stays null.
bool HostSuites::fetch() {
    if (!host || !host->fetchSuite) return false;
    auto get = [&](const char* name, int version) {
        return host->fetchSuite(host->host, name, version);
    };
    property = static_cast<const OfxPropertySuiteV1*>(get(kPropertySuite, 1));
    effect = static_cast<const OfxImageEffectSuiteV1*>(get(kImageEffectSuite, 1));
    parameter = static_cast<const OfxParameterSuiteV1*>(get(kParameterSuite, 1));
    memory = static_cast<const OfxMemorySuiteV1*>(get(kMemorySuite, 1));
    threads = static_cast<const OfxMultiThreadSuiteV1*>(get(kMultiThreadSuite, 1));
    message = static_cast<const OfxMessageSuiteV1*>(get(kMessageSuite, 1));
    message2 = static_cast<const OfxMessageSuiteV2*>(get(kMessageSuite, 2));
    // The memory and thread suites are conveniences; the rest is the effect.
    return property && effect && parameter;
}

// Nulls every suite but keeps the host pointer, so a later load action can fetch again from the
// same host.
void HostSuites::forget() {
    OfxHost* h = host;
    *this = HostSuites();
    host = h;
}

// Falls back on a null set, a failing status or a null string. The host's string is copied into
// the returned std::string.
std::string get_string(OfxPropertySetHandle props, const char* name, const std::string& fallback) {
    char* value = nullptr;
    if (!props || suites().property->propGetString(props, name, 0, &value) != kStatOK || !value)
        return fallback;
    return value;
}

// Returns the fallback on any failing status, even if the host wrote to value before failing.
double get_double(OfxPropertySetHandle props, const char* name, int index, double fallback) {
    double value = fallback;
    if (!props || suites().property->propGetDouble(props, name, index, &value) != kStatOK)
        return fallback;
    return value;
}

int get_int(OfxPropertySetHandle props, const char* name, int index, int fallback) {
    int value = fallback;
    if (!props || suites().property->propGetInt(props, name, index, &value) != kStatOK)
        return fallback;
    return value;
}

// The V2 suite is used only when it offers both set and clear. Through V1, which has no clear,
// empty text is simply dropped.
void report_message(OfxImageEffectHandle instance, const char* type, const std::string& text) {
    const HostSuites& s = suites();
    if (s.message2 && s.message2->setPersistentMessage && s.message2->clearPersistentMessage) {
        if (text.empty())
            s.message2->clearPersistentMessage(instance);
        else
            s.message2->setPersistentMessage(instance, type, "", "%s", text.c_str());
        return;
    }
    // Text from files and paths is never a format.
    if (!text.empty() && s.message && s.message->message)
        s.message->message(instance, type, "", "%s", text.c_str());
}

// True only when the suite, its abort function and a reply of exactly 1 are all present.
bool host_aborts(OfxImageEffectHandle instance) {
    const OfxImageEffectSuiteV1* effect = suites().effect;
    return effect && effect->abort && effect->abort(instance) == 1;
}

}  // namespace ofx
