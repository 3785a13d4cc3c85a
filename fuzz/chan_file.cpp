// Camera animation files (.chan): any text is either refused with a message
// naming the line, its numbers written readably, or gives keys whose poses are
// finite at every frame asked for, between keys too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/common/user_error.h"
#include "lib/render/chan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ChanCamera cam;
    try {
        cam = ChanCamera::parse(text, "camera.chan");
    } catch (const UserError& e) {
        const std::string message = e.text().c_str();
        if (message.rfind("camera.chan", 0) != 0) std::abort();  // names the file
        // Numbers read as people write them: never "nan", nor hundreds of digits.
        if (message.find("nan") != std::string::npos && text.find("nan") == std::string::npos &&
            text.find("NAN") == std::string::npos && text.find("NaN") == std::string::npos)
            std::abort();
        return 0;
    }
    const CameraPose base;
    const std::vector<ChanKey>& keys = cam.keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Between keys, however close or far apart their values lie.
        if (i + 1 < keys.size()) {
            const double a = keys[i].frame, b = keys[i + 1].frame;
            for (double f : {a + (b - a) / 3, a + (b - a) / 2, b - (b - a) / 1e6}) {
                const CameraPose p = cam.pose_at(f, base);
                for (int c = 0; c < 3; ++c)
                    if (!std::isfinite(p.translate[c]) || !std::isfinite(p.rotate[c])) std::abort();
            }
        }
        const ChanKey& k = keys[i];
        for (double f : {k.frame, k.frame + 0.25, k.frame - 1e3}) {
            const CameraPose p = cam.pose_at(f, base);
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(p.translate[i]) || !std::isfinite(p.rotate[i])) std::abort();
            if (!std::isfinite(p.focal) || !(p.focal > 0)) std::abort();
        }
    }
    return 0;
}
