#pragma once
// Test helpers: an in-memory star database and a small interleaved framebuffer.
#include <cstring>
#include <vector>

#include "libimgops/star_database.h"
#include "libimgops/star_streak.h"

// Records in memory, header first, read through the same protocol as a file.
class MemoryStars : public StarInput {
  public:
    std::vector<star> records;
    size_t cursor = 0;
    int next_calls = 0;

    explicit MemoryStars(const char* magic = "DUZOROV1") {
        star header;
        std::memset(&header, 0, sizeof header);
        std::memcpy(&header, magic, std::strlen(magic) < 8 ? std::strlen(magic) : 8);
        records.push_back(header);
        count = 1;
    }
    star& add(double longitude, double latitude, float luminance, unsigned char r = 255,
              unsigned char g = 255, unsigned char b = 255, double distance = -1) {
        star s;
        std::memset(&s, 0, sizeof s);
        s.longitude = longitude;
        s.latitude = latitude;
        s.luminance = luminance;
        s.color[0] = r, s.color[1] = g, s.color[2] = b;
        s.distance = distance;
        records.push_back(s);
        count = (u32)records.size();
        return records.back();
    }
    const star* next() override {
        next_calls++;
        return &records[cursor++];
    }
    void reset() override { cursor = 0; }
};

// Occlusion, red, green, blue per pixel, as the node lays its image out; or,
// planar, four separate planes with rows padded by three pixels.
struct TestFrame {
    int w, h;
    std::vector<float> px;
    StarFramebuffer fb;

    TestFrame(int w, int h, bool planar = false)
        : w(w), h(h), px(size_t(w + (planar ? 3 : 0)) * h * 4, 0.0f) {
        if (planar) {
            const size_t plane = size_t(w + 3) * h;
            fb = {&px[plane], &px[2 * plane], &px[3 * plane], &px[0], w, h, w + 3, 1};
        } else {
            fb = {&px[1], &px[2], &px[3], &px[0], w, h, w * 4, 4};
        }
    }
    float chan(int x, int y, int c) const {
        const float* p = c == 0 ? fb.r : c == 1 ? fb.g : fb.b;
        return p[(long)y * fb.row_stride + (long)x * fb.pixel_stride];
    }
    float& occlusion(int x, int y) {
        return fb.a[(long)y * fb.row_stride + (long)x * fb.pixel_stride];
    }
    bool empty() const {
        for (float v : px)
            if (v != 0) return false;
        return true;
    }
    bool same_bits(const TestFrame& o) const {
        return px.size() == o.px.size() &&
               std::memcmp(px.data(), o.px.data(), px.size() * sizeof(float)) == 0;
    }
};
