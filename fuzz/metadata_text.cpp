// Image metadata in its one-line text form. Any text either fails cleanly or
// reads into a store; a store that reads must write, and what it writes must
// read back into a store of the same entries and values (floats as far as
// their six-digit text tells).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/xception.h"
#include "radavidiviro/metadata.h"

namespace {

using Vren::ImageSpec;

// Every entry of one store must be in the other with the value it wrote.
class SameValues : public ImageSpec::MetaVisitor {
  public:
    explicit SameValues(const ImageSpec::MetaData& other) : other(other) {}
    int visit_float(const char* type, const char* tag, const float& value, s64&) override {
        // Floats are written with six digits: equal as far as their text tells.
        float back = 0;
        if (other.get_meta(type, tag, back) != 0 ||
            String::fmt("%g", back) != String::fmt("%g", value))
            std::abort();
        return 0;
    }
    int visit_String(const char* type, const char* tag, const String& value, s64&) override {
        String back;
        if (other.get_meta(type, tag, back) != 0 || back != value) std::abort();
        return 0;
    }
    int visit_m44f(const char* type, const char* tag, const Matrix4<float>& value, s64&) override {
        Matrix4<float> back;
        if (other.get_meta(type, tag, back) != 0) std::abort();
        for (int i = 0; i < 16; ++i)
            if (!(back.v[i] == value.v[i]) && value.v[i] == value.v[i]) std::abort();
        return 0;
    }

  private:
    const ImageSpec::MetaData& other;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ImageSpec::MetaData read;
    try {
        read.from_string(text.c_str());
    } catch (const Xception&) {
        return 0;  // refused with a message
    }
    String written;
    try {
        written = read.stringify();
    } catch (const StrXception&) {
        return 0;  // a tag with a blank or '=' cannot be written, as documented
    }
    ImageSpec::MetaData again;
    try {
        again.from_string(written.c_str());
    } catch (const Xception& e) {
        e.print();
        std::abort();  // what we wrote does not read
    }
    // The same entries both ways (the order of entries is promised to nobody).
    SameValues in_again(again), in_read(read);
    read.for_each_meta(in_again);
    again.for_each_meta(in_read);
    return 0;
}
