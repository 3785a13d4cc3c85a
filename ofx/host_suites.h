#pragma once
// The host's suites, fetched once when the host loads the plug-in and
// forgotten when it unloads it, and the small helpers every action uses to
// read and write properties through them.
#include <string>

#include "ofx/ofx_api.h"

namespace ofx {

struct HostSuites {
    OfxHost* host = nullptr;
    const OfxPropertySuiteV1* property = nullptr;
    const OfxImageEffectSuiteV1* effect = nullptr;
    const OfxParameterSuiteV1* parameter = nullptr;
    const OfxMemorySuiteV1* memory = nullptr;
    const OfxMultiThreadSuiteV1* threads = nullptr;
    const OfxMessageSuiteV1* message = nullptr;
    const OfxMessageSuiteV2* message2 = nullptr;  // optional

    // Fetches every suite; false when one the plug-in needs is missing.
    bool fetch();
    void forget();
};

HostSuites& suites();

// Property access that tolerates what hosts leave out: the fallback when the
// property is absent.
std::string get_string(OfxPropertySetHandle props, const char* name, const std::string& fallback);
double get_double(OfxPropertySetHandle props, const char* name, int index, double fallback);
int get_int(OfxPropertySetHandle props, const char* name, int index, int fallback);

// Tells the user of an instance's state: a persistent message of `type`
// (kMessageError or kMessageWarning) on the node where the host has them,
// else a plain message. Empty text clears it.
void report_message(OfxImageEffectHandle instance, const char* type, const std::string& text);

// Whether the host wants the instance's current render abandoned.
bool host_aborts(OfxImageEffectHandle instance);

}  // namespace ofx
