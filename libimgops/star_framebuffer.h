#pragma once
// The picture the engine draws into.
//
// A non-owning view of four float planes, possibly interleaved. The sample of a
// channel at pixel (x, y) is channel[y * row_stride + x * pixel_stride]; row 0 is
// the top of the picture.
struct StarFramebuffer {
    float* r;
    float* g;
    float* b;
    float* a;  // occlusion: 0 = open, 1 = fully blocked; only read
    int width;
    int height;
    int row_stride;
    int pixel_stride;
};
