#pragma once
// One rendered frame as the render command collects it from the node's rows:
// red, green, blue and alpha floats per pixel, interleaved, the top row first.
#include <string>
#include <vector>

struct RgbaFrame {
    int width = 0;
    int height = 0;
    double pixel_aspect = 1.0;
    std::vector<float> rgba;  // width * height * 4

    void resize(int w, int h) {
        width = w;
        height = h;
        rgba.assign(size_t(w) * size_t(h) * 4, 0.0f);
    }
    // The same size without clearing: for buffers that are overwritten whole.
    void reshape(int w, int h) {
        width = w;
        height = h;
        rgba.resize(size_t(w) * size_t(h) * 4);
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
