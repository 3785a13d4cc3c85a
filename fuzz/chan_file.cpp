// Camera animation files (.chan): any text is either refused with a message
// naming the line or gives keys whose poses are finite at every frame asked for.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/common/user_error.h"
#include "tools/render/chan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ChanCamera cam;
    try {
        cam = ChanCamera::parse(text, "camera.chan");
    } catch (const UserError& e) {
        if (std::string(e.text().c_str()).rfind("camera.chan", 0) != 0)
            std::abort();  // names the file
        return 0;
    }
    const CameraPose base;
    for (const ChanKey& k : cam.keys())
        for (double f : {k.frame, k.frame + 0.25, k.frame - 1e3}) {
            const CameraPose p = cam.pose_at(f, base);
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(p.translate[i]) || !std::isfinite(p.rotate[i])) std::abort();
            if (!std::isfinite(p.focal) || !(p.focal > 0)) std::abort();
        }
    return 0;
}
