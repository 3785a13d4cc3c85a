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
#include "fuzz/render_inputs.h"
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
    const StarRendererData rd = fuzz_render::settings(in);
    const Array<camera> cams = fuzz_render::cameras(in);
    fuzz_render::Picture picture(in);
    std::string bytes = in.ConsumeRemainingBytesAsString();
    const int fd = memory_file();
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        std::abort();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    try {
        scoped_ptr<StarInput> db(op_stars_file_input(path));
        StarRenderer renderer(rd, picture.fb, *db, cams);
        bool drawn = false;
        for (u32 i = 1; i < db->count; ++i)
            if (!renderer.render_star(drawn)) break;
        if (db->changed()) std::abort();  // nobody shrank it
    } catch (const Xception&) {
        return 0;  // not a database: refused with a message
    }
    picture.require_finite();
    return 0;
}
