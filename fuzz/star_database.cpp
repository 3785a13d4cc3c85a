// Star databases of any bytes, mapped from a file as the node maps them and
// rendered through random cameras: nothing may crash, and no sample of the
// picture may be anything but a finite number.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/xception.h"
#include "libimgops/stars.h"

namespace {

// One in-memory file, reopened by path for every input like a database on disk.
int memory_file() {
    static int fd = memfd_create("stars", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    StarRendererData rd = {};
    rd.left = -in.ConsumeFloatingPointInRange(0.1, 4.0);
    rd.right = -rd.left * in.ConsumeFloatingPointInRange(0.5, 2.0);
    rd.bottom = -in.ConsumeFloatingPointInRange(0.1, 4.0);
    rd.top = -rd.bottom;
    rd.star_size_y = in.ConsumeFloatingPointInRange(0.0, 50.0);
    rd.star_size_x = rd.star_size_y * in.ConsumeFloatingPointInRange(0.01, 4.0);
    rd.lum_threshold = in.ConsumeFloatingPointInRange(0.0, 0.1);
    rd.lum_max = in.ConsumeFloatingPointInRange(0.0, 10.0);
    rd.brightness = in.ConsumeFloatingPointInRange(-20.0, 20.0);
    rd.saturation = in.ConsumeFloatingPointInRange(-2.0, 2.0);
    const double bias = in.ConsumeFloatingPointInRange(0.01, 5.0);
    rd.inv_bias = 1 / bias;
    rd.tint_strength = in.ConsumeFloatingPointInRange(-1.0, 2.0);
    rd.parallax = in.ConsumeFloatingPointInRange(0.0, 100.0);
    for (int i = 0; i < 3; ++i) rd.tint_color[i] = in.ConsumeFloatingPointInRange(0.0f, 2.0f);
    rd.projection = op_stars_projection(in.ConsumeIntegralInRange(0, 2));
    rd.lines = op_stars_lines(in.ConsumeIntegralInRange(0, 2));
    rd.threed = in.ConsumeBool();

    Array<camera> cams;
    const int samples = in.ConsumeIntegralInRange(1, 4);
    for (int k = 0; k < samples; ++k) {
        camera& c = cams.append();
        double angles[3];
        for (double& a : angles) a = in.ConsumeFloatingPointInRange(-360.0, 360.0);
        c.view = DblMatrix4::from_euler_angles(angles);
        for (int i = 12; i < 15; ++i) c.view.v[i] = in.ConsumeFloatingPointInRange(-100.0, 100.0);
        c.focal = in.ConsumeFloatingPointInRange(0.05, 20.0);
        c.znear = 0.1;
        c.zfar = in.ConsumeBool() ? -1.0 : in.ConsumeFloatingPointInRange(1.0, 1e6);
    }

    const int width = in.ConsumeIntegralInRange(1, 48), height = in.ConsumeIntegralInRange(1, 32);
    std::string bytes = in.ConsumeRemainingBytesAsString();
    const int fd = memory_file();
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        std::abort();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    std::vector<float> pixels(size_t(width) * size_t(height) * 4, 0.0f);
    StarFramebuffer fb = {&pixels[1], &pixels[2], &pixels[3], &pixels[0],
                          width,      height,     width * 4,  4};
    try {
        scoped_ptr<StarInput> db(op_stars_file_input(path));
        StarRenderer renderer(rd, fb, *db, cams);
        bool drawn = false;
        for (u32 i = 1; i < db->count; ++i)
            if (!renderer.render_star(drawn)) break;
        if (db->changed()) std::abort();  // nobody shrank it
    } catch (const Xception&) {
        return 0;  // not a database: refused with a message
    }
    for (float v : pixels)
        if (!std::isfinite(v)) std::abort();
    return 0;
}
