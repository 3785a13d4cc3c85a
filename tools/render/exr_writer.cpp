#include "tools/render/exr_writer.h"

#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfMatrixAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "tools/render/pending_file.h"
#include "tools/render/render_error.h"

namespace {

// OpenEXR's output stream over the pending file's descriptor.
class PendingStream : public Imf::OStream {
public:
    explicit PendingStream(PendingFile& file) : Imf::OStream(file.temp_path().c_str()), file_(file) {}

    void write(const char c[], int n) override {
        file_.write(c, size_t(n));
        pos_ += uint64_t(n);
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t pos) override {
        if (lseek(file_.fd(), off_t(pos), SEEK_SET) < 0)
            throw RenderError("cannot seek in '" + file_.temp_path() + "': " + std::strerror(errno));
        pos_ = pos;
    }

private:
    PendingFile& file_;
    uint64_t pos_ = 0;
};

Imath::M44f to_m44f(const float* m) {
    return Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                       m[12], m[13], m[14], m[15]);
}

}  // namespace

void set_exr_threads(int threads) { Imf::setGlobalThreadCount(threads); }

void write_exr(const std::string& path, const RgbaFrame& frame,
               const std::vector<FrameAttribute>& attributes, const float* world_to_camera) {
    PendingFile file(path);
    try {
        Imf::Header header(frame.width, frame.height, float(frame.pixel_aspect),
                           Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
        for (const FrameAttribute& a : attributes) {
            switch (a.type) {
            case FrameAttribute::FLOAT: header.insert(a.name, Imf::FloatAttribute(a.f)); break;
            case FrameAttribute::STRING: header.insert(a.name, Imf::StringAttribute(a.s)); break;
            case FrameAttribute::M44F: header.insert(a.name, Imf::M44fAttribute(to_m44f(a.m))); break;
            }
        }
        if (world_to_camera) Imf::addWorldToCamera(header, to_m44f(world_to_camera));
        const char* names[4] = {"R", "G", "B", "A"};
        Imf::FrameBuffer fb;
        const size_t xs = 4 * sizeof(float), ys = xs * size_t(frame.width);
        for (int c = 0; c < 4; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
            fb.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)(frame.rgba.data() + c), xs, ys));
        }
        PendingStream stream(file);
        Imf::OutputFile out(stream, header);
        out.setFrameBuffer(fb);
        out.writePixels(frame.height);
    } catch (const RenderError&) {
        throw;
    } catch (const std::exception& e) {
        throw RenderError("cannot write '" + path + "': " + e.what());
    }
    file.commit();
}
