/*
 * Reads the rows of an EXR file's data window into a float RGBA frame through OpenEXR's scanline
 * reader.
 */
#include "lib/plate/exr_reader.h"

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

RgbaFrame read_exr_frame(const std::string& path, Imf::Header* header, float missing) {
    Imf::InputFile in(path.c_str());
    const Imath::Box2i dw = in.header().dataWindow();
    RgbaFrame f;
    f.resize(dw.max.x - dw.min.x + 1, dw.max.y - dw.min.y + 1);
    // Interleaved RGBA, 16 bytes a pixel; row 0 of the file is the top row.
    Imf::FrameBuffer fb;
    const char* names[4] = {"R", "G", "B", "A"};
    // Each channel's slice starts at its component within the first pixel. OpenEXR converts the
    // stored half or float samples to float and fills channels the file lacks with `missing`.
    for (int c = 0; c < 4; ++c)
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(f.rgba.data() + c), 16,
                                       16 * size_t(f.width), 1, 1, missing));
    in.setFrameBuffer(fb);
    in.readPixels(dw.min.y, dw.max.y);
    // The header is copied only after the pixels were read, so a read that throws leaves *header
    // as it was.
    if (header) *header = in.header();
    return f;
}
