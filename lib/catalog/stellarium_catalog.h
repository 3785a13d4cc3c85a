#pragma once
// The binary star catalogues of the Stellarium planetarium
// ("stars_L_TvM_m.cat"): a header, a star count for each zone of a level-L
// subdivided icosahedron, then the zones' records, each position given in the
// tangent plane at its zone's centre. Positions are ICRS at epoch J2000.0.
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

// One star as a catalogue file holds it, decoded.
struct StellariumStar {
    u32 zone = 0;
    double ra = 0, dec = 0;  // degrees, ICRS, J2000.0
    double v = 0;            // V magnitude, the middle of its step
    double bv = 0;           // B−V
    double parallax = 0;     // milliarcseconds; 0: unknown
    // The star's own proper motion, µα·cos δ and µδ, in mas/yr (0 where the
    // records carry none).
    double pm_ra = 0, pm_dec = 0;
    s32 hip = 0;  // Hipparcos number; 0: none
    u8 component = 0;
};

// The header of a catalogue file.
struct StellariumHeader {
    u32 type = 0;  // record kind: 0 (28 bytes), 1 (10 bytes), 2 (6 bytes)
    u32 major = 0, minor = 0;
    u32 level = 0;  // 20·4^level zones
    s32 mag_min = 0;
    u32 mag_range = 0, mag_steps = 0;  // millimagnitudes, count
    bool big_endian = false;           // header and zone table
};

// The deepest level read: 20·4^8 zones is far beyond any catalogue shipped.
constexpr u32 STELLARIUM_MAX_LEVEL = 8;

// Decodes the catalogue `bytes` (the whole file, named `name` in messages)
// and hands every star to `each`, zone after zone. Raises UserError naming
// the file, and the zone where one is at fault, for a file that is not such a
// catalogue, is truncated or damaged.
StellariumHeader read_stellarium_catalog(const std::string& name, const std::string& bytes,
                                         const std::function<void(const StellariumStar&)>& each);

// Whether a file's first bytes are a catalogue's magic number.
bool starts_like_stellarium_catalog(const std::string& bytes);

// The catalogue files of a folder, "stars_L_TvM_m.cat", in order of level
// (the brightest stars first); a file path stands for itself. Raises UserError
// when the folder holds none, two files named for one level, or cannot be read.
std::vector<std::string> stellarium_catalog_files(const std::string& path);

// Reads a whole catalogue file, at most MAX_STELLARIUM_FILE_BYTES. Raises
// UserError naming the file.
const size_t MAX_STELLARIUM_FILE_BYTES = size_t(1) << 30;
std::string read_stellarium_file(const std::string& path);
