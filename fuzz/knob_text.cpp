// Knob values from text, as scripts and command lines give them. Any text is
// either refused with a message or stored; a stored value must save as text
// that loads back to the same value, and saving that gives the same text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "DDImage/Iop.h"
#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"
#include "ndk/host.h"

using namespace DD::Image;

namespace {

// An op with one knob of every kind the host knows.
class AllKnobs : public Iop {
  public:
    double number = 1.5;
    double colour[3] = {0.1, 0.2, 0.3};
    int count = 3;
    int choice = 0;
    bool flag = true;
    const char* path = "";
    FormatPair formats;
    Matrix4 axis;

    explicit AllKnobs(Node* node) : Iop(node) {
        formats.format(&Format::None);
        formats.fullSizeFormat(&Format::None);
    }
    const char* Class() const override { return "AllKnobs"; }
    const char* node_help() const override { return "every kind of knob"; }
    void knobs(Knob_Closure& f) override {
        static const char* const choices[] = {"Alpha", "Beta", "Gamma Delta", nullptr};
        Float_knob(f, &number, "number", "Number");
        Color_knob(f, colour, "colour", "Colour");
        Int_knob(f, &count, "count", "Count");
        Enumeration_knob(f, &choice, choices, "choice", "Choice");
        Bool_knob(f, &flag, "flag", "Flag");
        File_knob(f, &path, "path", "Path");
        Format_knob(f, &formats, "format");
        Axis_knob(f, &axis, "axis");
    }

  protected:
    void _validate(bool) override {}
    void engine(int, int, int, ChannelMask, Row&) override {}
};

Iop* build(Node* node) {
    return new NukeWrapper(new AllKnobs(node));
}
const Op::Description description("AllKnobs", build);

const char* const KNOBS[] = {"number", "colour", "count",  "choice",
                             "flag",   "path",   "format", "axis"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = KNOBS[data[0] % 8];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<Node> first(Node::create("AllKnobs"));
    std::string why;
    if (!first->set_knob(name, text.c_str(), &why)) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::string saved = first->knob(name)->to_script();
    std::unique_ptr<Node> second(Node::create("AllKnobs"));
    if (!second->set_knob(name, saved.c_str(), &why)) std::abort();  // saved text must load
    const Knob* a = first->knob(name);
    const Knob* b = second->knob(name);
    if (b->to_script() != saved || a->values() != b->values()) std::abort();
    for (int i = 0; i < a->values(); ++i) {
        const double x = a->get_value(i), y = b->get_value(i);
        if (!(x == y) && !(x != x && y != y)) std::abort();
    }
    return 0;
}
