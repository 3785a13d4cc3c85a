#pragma once
// One rendered frame as the render command collects it from the node's rows:
// red, green, blue and alpha floats per pixel, interleaved, the top row first.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/plate/zero_page_allocator.h"

// A frame's floats: a new buffer is zeros without a page written.
using FrameFloats = std::vector<float, ZeroPageAllocator<float>>;

struct RgbaFrame {
    int width = 0;
    int height = 0;
    double pixel_aspect = 1.0;
    FrameFloats rgba;  // width * height * 4
    // Rows known to hold only +0.0 floats, a flag a row; empty: nothing is
    // known. The render host keeps them as it fills the frame, so that a
    // black row is neither written again nor converted; whoever else writes
    // into rgba must clear them.
    std::vector<char> black_rows;

    void resize(int w, int h) {
        width = w;
        height = h;
        rgba.assign(size_t(w) * size_t(h) * 4, 0.0f);
        black_rows.clear();
    }
    // The same size without clearing: for buffers that are overwritten whole.
    // Of another size, a fresh buffer, every row of it known black.
    void reshape(int w, int h) {
        const size_t floats = size_t(w) * size_t(h) * 4;
        if (w != width || h != height || rgba.size() != floats) {
            FrameFloats fresh(floats);
            rgba.swap(fresh);
            black_rows.assign(size_t(std::max(h, 0)), 1);
        }
        width = w;
        height = h;
    }
    bool known_black(int y) const {
        return y >= 0 && size_t(y) < black_rows.size() && black_rows[size_t(y)];
    }
    float* row(int y) { return rgba.data() + size_t(y) * size_t(width) * 4; }
    const float* row(int y) const { return rgba.data() + size_t(y) * size_t(width) * 4; }
};

// A typed header entry for the image files: float, string or 4×4 float matrix
// (row-major, as the metadata store keeps it).
struct FrameAttribute {
    enum Type { FLOAT, STRING, M44F } type = FLOAT;
    std::string name;
    float f = 0;
    std::string s;
    float m[16] = {};
};
