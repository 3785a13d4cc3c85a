// Zone indexes of any shape beside a small database, rendered through random
// cameras, with the faint light on or off: nothing may crash and every sample
// must come out finite. Half the inputs are indexes whose structure and
// checksum are right but whose bounds, counts, luminances and zone light are
// whatever the fuzzer says (and whose records are not brightest first),
// which the renderer trusts and must still walk safely. A quarter are raw
// index bytes, which the renderer must refuse; a quarter are entries and
// light tables of any bytes under a header that names the database and sums
// them right (version 2 or 3), whose structure the renderer must check before
// it trusts them.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/xception.h"
#include "fuzz/render_inputs.h"
#include "libimgops/star_zone_index.h"

namespace {

const u32 kStars = 300;

// A version-2 database of kStars stars in a folder of its own, made once and
// removed with its index at exit.
struct Folder {
    std::string dir, path;
    ~Folder() {
        ::unlink((path + STAR_ZONE_SUFFIX).c_str());
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
};

const std::string& database() {
    static Folder folder;
    std::string& path = folder.path;
    if (!path.empty()) return path;
    char dir[] = "/tmp/nocteva-fuzz-zones-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder.dir = dir;
    path = folder.dir + "/sky.nsd";
    std::vector<u8> bytes((kStars + 1) * STAR_RECORD_SIZE);
    encode_star_header(2, bytes.data());
    for (u32 i = 1; i <= kStars; ++i) {
        star s = {};
        s.longitude = i * 137.5 - 400, s.latitude = (i * 7.0) - 95;
        s.luminance = float(i % 13) * 0.05f;
        s.color[0] = s.color[1] = s.color[2] = u8(i);
        s.distance = i % 3 ? 0.2 * i : -1;
        encode_star_record(s, true, bytes.data() + i * STAR_RECORD_SIZE);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

// An index whose parents hold their children's records, as the renderer
// checks, and whose every other field comes from the fuzzer.
std::string shaped_index(FuzzedDataProvider& in, const MMAPStarFile& db) {
    const u32 level = in.ConsumeIntegralInRange<u32>(0, 1);
    std::vector<StarZoneEntry> e(star_zone_entry_count(level));
    for (StarZoneEntry& z : e) {
        z.brightest = in.ConsumeFloatingPoint<float>();
        z.radius = in.ConsumeFloatingPoint<float>();
        for (float& c : z.center) c = in.ConsumeFloatingPoint<float>();
        z.nearest = in.ConsumeFloatingPoint<float>();
    }
    StarZoneEntry* leaf = e.data() + star_zone_level_start(level);
    u32 next = 1;
    for (u64 z = 0; z < star_zone_count(level); ++z) {
        leaf[z].first_record = next;
        leaf[z].record_count = in.ConsumeIntegralInRange<u32>(0, kStars + 1 - next);
        next += leaf[z].record_count;
    }
    for (u32 l = level; l-- > 0;) {
        StarZoneEntry* up = e.data() + star_zone_level_start(l);
        const StarZoneEntry* down = e.data() + star_zone_level_start(l + 1);
        for (u64 p = 0; p < star_zone_count(l); ++p) {
            up[p].first_record = down[4 * p].first_record;
            up[p].record_count = down[4 * p].record_count + down[4 * p + 1].record_count +
                                 down[4 * p + 2].record_count + down[4 * p + 3].record_count;
        }
    }
    // The light of the current version, whatever its values; or none, as in
    // version 2.
    const bool lit = in.ConsumeBool();
    std::vector<StarZoneLight> light(e.size());
    for (StarZoneLight& z : light) {
        z.luminance = in.ConsumeFloatingPoint<float>();
        for (float& c : z.colored) c = in.ConsumeFloatingPoint<float>();
    }
    StarZoneHeader h =
        star_zone_header(db, level, next, e.data(), lit ? light.data() : nullptr, e.size());
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    // Written by the version before, whose header was shorter: always stale.
    if (in.ConsumeBool()) {
        h.version = 1;
        h.checksum = star_zone_checksum(h, e.data(), nullptr, e.size());
        bytes.assign(reinterpret_cast<const char*>(&h), 64);
    }
    bytes.append(reinterpret_cast<const char*>(e.data()), e.size() * sizeof e[0]);
    if (lit) {
        bytes.append(reinterpret_cast<const char*>(light.data()), light.size() * sizeof light[0]);
        const std::vector<u64> parts = star_zone_part_checksums(e.data(), light.data(), e.size());
        bytes.append(reinterpret_cast<const char*>(parts.data()), parts.size() * sizeof parts[0]);
    }
    return bytes;
}

// An index whose header names the database and whose checksum is right, over
// entries and (for version 3) light of whatever bytes the fuzzer gives.
std::string summed_index(FuzzedDataProvider& in, const MMAPStarFile& db) {
    const u32 level = in.ConsumeIntegralInRange<u32>(0, 1);
    const bool lit = in.ConsumeBool();
    const u32 zoned_end = in.ConsumeIntegralInRange<u32>(0, kStars + 2);
    const u64 count = star_zone_entry_count(level);
    std::vector<StarZoneEntry> e(count);
    std::vector<StarZoneLight> light(count);
    const std::string raw = in.ConsumeRemainingBytesAsString();
    std::memcpy(e.data(), raw.data(), std::min(raw.size(), e.size() * sizeof e[0]));
    if (raw.size() > e.size() * sizeof e[0])
        std::memcpy(light.data(), raw.data() + e.size() * sizeof e[0],
                    std::min(raw.size() - e.size() * sizeof e[0], light.size() * sizeof light[0]));
    const StarZoneHeader h =
        star_zone_header(db, level, zoned_end, e.data(), lit ? light.data() : nullptr, count);
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char*>(e.data()), e.size() * sizeof e[0]);
    if (lit) {
        bytes.append(reinterpret_cast<const char*>(light.data()), light.size() * sizeof light[0]);
        const std::vector<u64> parts = star_zone_part_checksums(e.data(), light.data(), e.size());
        bytes.append(reinterpret_cast<const char*>(parts.data()), parts.size() * sizeof parts[0]);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    StarRendererData rd = fuzz_render::settings(in);
    rd.faint_light = in.ConsumeBool();  // reads the zones' light
    const Array<camera> cams = fuzz_render::cameras(in);
    fuzz_render::Picture picture(in);
    const std::string& path = database();
    const bool shaped = in.ConsumeBool();
    std::string index;
    {
        MMAPStarFile db(path.c_str());
        if (shaped)
            index = shaped_index(in, db);
        else if (in.ConsumeBool())
            index = summed_index(in, db);
        else
            index = in.ConsumeRemainingBytesAsString();
    }
    FILE* f = std::fopen((path + STAR_ZONE_SUFFIX).c_str(), "wb");
    if (!f || std::fwrite(index.data(), 1, index.size(), f) != index.size()) std::abort();
    std::fclose(f);

    try {
        scoped_ptr<StarInput> db(op_stars_file_input(path.c_str()));
        const StarZoneIndex& zones = *static_cast<MMAPStarFile&>(*db).zones;
        // Built to be accepted, unless of the old version.
        const bool old = index.size() >= 12 && index[8] == 1;
        if (shaped && zones.valid() == old) std::abort();
        StarRenderer(rd, picture.fb, *db, cams).render_frame(1);
    } catch (const Xception&) {
        return 0;  // settings the renderer refuses with a message
    }
    picture.require_finite();
    return 0;
}
