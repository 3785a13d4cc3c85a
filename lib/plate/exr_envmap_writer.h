#pragma once
// A map's OpenEXR file: tiled 64 × 64, ZIP, half or float red, green and
// blue, MIP-mapped (levels rounded down) unless asked not to, with the
// standard `envmap` attribute. Rows arrive band by band from the top; each
// band of 64 rows is written as soon as it is whole, and each MIP level is
// made from the rows of the level above as they pass, so no level is ever
// held whole.
#include <ImfTiledOutputFile.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/plate/imf_pending_stream.h"

struct ExrEnvmapSpec {
    // The full-size image: a lat-long map (width = 2 × height), or a cube map
    // of six faces stacked from the top (height = 6 × width).
    int width = 0, height = 0;
    bool cube = false;
    bool half = true;
    bool mipmaps = true;
    std::vector<std::pair<std::string, std::string>> strings;  // header attributes
    std::vector<std::pair<std::string, float>> floats;
};

class ExrEnvmapWriter {
  public:
    // Throws UserError naming the file.
    ExrEnvmapWriter(PendingFile& file, const ExrEnvmapSpec& spec);
    ~ExrEnvmapWriter();

    // The next `rows` rows of the full-size image, width × 3 floats each.
    void add_rows(const float* rgb, int rows);
    // Closes the file once every row was given; throws UserError.
    void finish();

    // Half samples beyond the half range, held as ±65504.
    size_t clamped() const { return clamped_; }
    static const int TILE = 64;

  private:
    struct Level {
        int width = 0, height = 0;
        std::vector<float> band;  // up to TILE rows from first_row
        int first_row = 0, rows = 0;
        std::vector<float> pair;  // an even row waiting for the odd one below
        int next_row = 0;
    };
    void push_row(int level, const float* row);
    void flush(int level);

    PendingFile& file_;
    bool half_;
    PendingStream stream_;
    std::unique_ptr<Imf::TiledOutputFile> out_;
    std::vector<Level> levels_;
    std::vector<uint16_t> halves_;
    size_t clamped_ = 0;
};
