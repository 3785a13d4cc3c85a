// The host runtime driving a small test op: knobs from text, numbers and
// booleans, keys, per-split input contexts, cameras, errors, rows and bounding
// boxes.
#include "ndk/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DDImage/CameraOp.h"
#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"

using namespace DD::Image;

namespace {

// An image op with one knob of every kind, one camera input evaluated at three
// times, and rows whose pixels are x + 1000 y (erased rows when number is 0).
class Probe : public Iop {
  public:
    // The value drawn into red depends on this only through the test against 0: zero makes engine
    // erase the row instead. The default 1.5 and the test's accepted 2.25 both lie outside the
    // knob's -1..1 range, so that range does not bound the values set.
    double number = 1.5;
    double colour[3] = {0.1, 0.2, 0.3};
    int count = 3;
    int choice = 0;
    bool flag = true;
    // _validate reads path[0], so this must point at a string, never null. A leading '!' makes
    // validation report an error.
    const char* path = "";
    // The constructor points both formats at Format::None, because _validate dereferences them
    // before any format text is set; setting the knob to "640x480 2" points both at the same
    // Format.
    FormatPair formats;
    Matrix4 axis;
    // Counts each call of _validate on this op.
    int validations = 0;

    explicit Probe(Node* node) : Iop(node) {
        // One input only, so set_input refuses input 3 with "Probe has no input 3".
        inputs(1);
        formats.format(&Format::None);
        formats.fullSizeFormat(&Format::None);
    }
    const char* Class() const override { return "Probe"; }
    const char* node_help() const override { return "probe"; }
    // SetRange and SetFlags apply to the knob declared just before them. The format and axis knobs
    // get no label, so the format knob's label() is null.
    void knobs(Knob_Closure& f) override {
        static const char* const choices[] = {"Alpha", "Beta", "Gamma", nullptr};
        Float_knob(f, &number, "number", "Number");
        SetRange(f, -1, 1);
        SetFlags(f, Knob::LOG_SLIDER);
        Color_knob(f, colour, "colour", "Colour");
        Int_knob(f, &count, "count", "Count");
        SetFlags(f, Knob::EARLY_STORE);
        Enumeration_knob(f, &choice, choices, "choice", "Choice");
        Bool_knob(f, &flag, "flag", "Flag");
        File_knob(f, &path, "path", "Path");
        Format_knob(f, &formats, "format");
        Axis_knob(f, &axis, "axis");
    }
    // Accepts null so that set_input(0, nullptr) disconnects, and accepts any camera. An Axis node
    // is refused because its op is not a CameraOp.
    bool test_input(int, Op* op) const override {
        return op == nullptr || dynamic_cast<CameraOp*>(op);
    }
    // The count knob sets how many splits input 0 has: the default 3 gives three camera ops, while
    // 1 leaves input(0, 1) null after the next validate.
    int split_input(int) const override { return count; }
    // Split k runs half a frame after split k - 1. At frame 10.5 the three splits see 10.5, 11 and
    // 11.5.
    const OutputContext& inputContext(int, int k, OutputContext& ctx) const override {
        ctx = outputContext();
        ctx.setFrame(ctx.frame() + 0.5 * k);
        return ctx;
    }

  protected:
    // info_.set copies the format's rectangle into the bounding box, so a "4x3" format gives rows
    // 0..2 and pixels 0..3. The error is recorded, and validation still completes.
    void _validate(bool) override {
        ++validations;
        info_.format(*formats.format());
        info_.full_size_format(*formats.fullSizeFormat());
        info_.channels(Mask_RGBA);
        info_.set(*formats.format());
        if (path[0] == '!') error("bad path '%s'", path);
    }
    // Only red is written, and green, blue and alpha are left as the row holds them; the tests
    // expect alpha 0. With number 0 all four channels are erased, which marks them as known zero.
    void engine(int y, int x, int r, ChannelMask, Row& row) override {
        if (number == 0) {
            // Known black: said so by erasing.
            for (Channel c : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha}) row.erase(c);
            return;
        }
        float* red = row.writable(Chan_Red);
        // At y = 1 and X = 2 the red value is 2 + 1000 = 1002.
        for (int X = x; X < r; ++X) red[X] = static_cast<float>(X + 1000 * y);
    }
};

// The node's op is the wrapper, not the Probe. noMix turns off the mix control and leaves the mask
// enabled, as the first test checks.
Iop* build_probe(Node* node) {
    return (new NukeWrapper(new Probe(node)))->noMix();
}
// A namespace-scope Description is built before the tests run, so Node::create("Probe") can find
// the class by name.
const Op::Description probe_description("Probe", build_probe);

// Holds null when Node::create refuses the class name, which ASSERT_TRUE(probe) checks.
struct NodePtr : std::unique_ptr<Node> {
    explicit NodePtr(const char* cls) : std::unique_ptr<Node>(Node::create(cls)) {}
};

// Unchecked casts: valid only for a Probe node, whose op build_probe wraps in a NukeWrapper.
Probe* probe_of(Node* n) {
    return static_cast<Probe*>(static_cast<NukeWrapper*>(n->op())->wrapped_iop());
}

// The refusal of an unknown class lists the registered names, which include "Probe".
TEST(Host, CreatesRegisteredClassesAndNamesTheUnknown) {
    NodePtr probe("Probe");
    ASSERT_TRUE(probe);
    EXPECT_STREQ(probe->op()->Class(), "Probe");
    auto* w = dynamic_cast<NukeWrapper*>(probe->op());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->mixEnabled());
    EXPECT_TRUE(w->maskEnabled());
    EXPECT_NE(Op::Description::find("Camera"), nullptr);

    std::string why;
    EXPECT_EQ(Node::create("NoSuchOp", &why), nullptr);
    EXPECT_NE(why.find("unknown node class \"NoSuchOp\""), std::string::npos) << why;
    EXPECT_NE(why.find("Probe"), std::string::npos) << why;

    EXPECT_FALSE(ndk::load_plugin("/nonexistent/plugin.so", &why));
    EXPECT_NE(why.find("/nonexistent/plugin.so"), std::string::npos) << why;
}

TEST(Host, RecordsKnobsWithCodesRangesAndFlags) {
    NodePtr n("Probe");
    Knob* k = n->knob("number");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->ClassID(), FLOAT_KNOB);
    EXPECT_EQ(k->storeType(), DoublePtr);
    EXPECT_STREQ(k->label(), "Number");
    EXPECT_TRUE(k->has_range());
    EXPECT_EQ(k->range_min(), -1);
    EXPECT_EQ(k->range_max(), 1);
    EXPECT_EQ(k->flags(), Knob::LOG_SLIDER);
    EXPECT_EQ(n->knob("count")->flags(), Knob::EARLY_STORE);
    EXPECT_EQ(n->knob("format")->label(), nullptr);
    EXPECT_EQ(n->knob("choice")->enumeration(),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(n->knob("nope"), nullptr);
    // Defaults read back from the members.
    EXPECT_EQ(n->knob("colour")->to_script(), "0.1 0.2 0.3");
    EXPECT_EQ(n->knob("flag")->to_script(), "true");
    EXPECT_EQ(n->knob("format")->to_script(), "0x0");
    EXPECT_EQ(n->knob("axis")->to_script(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
}

// A refused text must leave a reason that names the knob. Numbers are trimmed, a path is kept with
// its leading space, and an enumeration index past the labels ("7") is kept as the number.
TEST(Host, SetsKnobsFromText) {
    struct Case {
        const char* knob;
        const char* text;
        const char* stored;  // to_script() afterwards; null when the text is refused
    };
    const Case cases[] = {
        {"number", "2.25", "2.25"},
        {"number", " -7e-3 ", "-0.007"},
        {"number", "abc", nullptr},
        {"number", "1 2", nullptr},
        {"number", "nan", nullptr},
        {"colour", "1,0.5,0.25", "1 0.5 0.25"},
        {"colour", "1 2 3", "1 2 3"},
        {"colour", "0.5", "0.5 0.5 0.5"},
        {"colour", "1,2", nullptr},
        {"count", "7", "7"},
        {"count", "2.5", nullptr},
        {"choice", "2", "Gamma"},
        {"choice", "beta", "Beta"},
        {"choice", "7", "7"},
        {"choice", "Delta", nullptr},
        {"flag", "off", "false"},
        {"flag", "1", "true"},
        {"flag", "maybe", nullptr},
        {"path", " /tmp/a b.db", " /tmp/a b.db"},
        {"format", "1920x1080", "1920x1080"},
        {"format", "1024x1024 2", "1024x1024 2"},
        {"format", "0x10", nullptr},
        {"format", "1920", nullptr},
        {"format", "10x10 -1", nullptr},
        {"axis", "1 0 0 4  0 1 0 5  0 0 1 6  0 0 0 1", "1 0 0 4 0 1 0 5 0 0 1 6 0 0 0 1"},
        {"axis", "translate 4 5 6", "1 0 0 4 0 1 0 5 0 0 1 6 0 0 0 1"},
        {"axis", "1 2 3", nullptr},
        // Single-precision matrices: values that overflow them could not be saved.
        {"axis", "translate 0 1e39 0", nullptr},
        {"axis", "1 0 0 0  0 1 0 0  0 0 1 0  0 0 -1e300 1", nullptr},
    };
    for (const Case& c : cases) {
        NodePtr n("Probe");
        std::string why;
        bool ok = n->set_knob(c.knob, c.text, &why);
        if (c.stored) {
            EXPECT_TRUE(ok) << c.knob << " = " << c.text << ": " << why;
            EXPECT_EQ(n->knob(c.knob)->to_script(), c.stored) << c.knob << " = " << c.text;
        } else {
            EXPECT_FALSE(ok) << c.knob << " = " << c.text;
            EXPECT_NE(why.find(std::string("knob \"") + c.knob + "\""), std::string::npos) << why;
        }
    }
    // One Format set by text serves as both format and full-size format, with the same pointer.
    NodePtr n("Probe");
    n->set_knob("format", "640x480 2");
    const Format* f = probe_of(n.get())->formats.format();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width(), 640);
    EXPECT_EQ(f->height(), 480);
    EXPECT_EQ(f->pixel_aspect(), 2.0);
    EXPECT_EQ(probe_of(n.get())->formats.fullSizeFormat(), f);
    std::string why;
    EXPECT_FALSE(n->set_knob("missing", "1", &why));
    EXPECT_EQ(why, "no knob \"missing\" on Probe");
    // A boolean knob cannot be keyed.
    EXPECT_FALSE(n->set_key("flag", 1, "true", &why));
    // from_script writes straight through to the op's member.
    EXPECT_TRUE(n->knob("number")->from_script("0.75"));
    EXPECT_EQ(probe_of(n.get())->number, 0.75);
}

// Knobs set from numbers or a boolean hold what their text gives, and are
// refused as their text is, the numbers quoted as text.
TEST(Host, SetsKnobsFromNumbersAsFromText) {
    // Each accepted list of numbers must give the same script text and the same op hash as its
    // text form on a fresh node.
    struct Case {
        const char* knob;
        std::vector<double> numbers;
        const char* text;  // the same value as text; null when the numbers are refused
        const char* why;   // the refusal
    };
    const Case cases[] = {
        {"number", {2.25}, "2.25", nullptr},
        {"number", {1, 2}, nullptr, "knob \"number\": expected a number, got \"1 2\""},
        {"number", {INFINITY}, nullptr, "knob \"number\": expected a number, got \"inf\""},
        {"colour", {1, 0.5, 0.25}, "1 0.5 0.25", nullptr},
        {"colour", {0.5}, "0.5", nullptr},
        {"colour", {1, 2}, nullptr, "knob \"colour\": expected three numbers, got \"1 2\""},
        {"count", {7}, "7", nullptr},
        {"count", {2.5}, nullptr, "knob \"count\": expected an integer, got \"2.5\""},
        {"choice", {2}, "Gamma", nullptr},
        {"choice", {7}, "7", nullptr},
        {"choice",
         {1.5},
         nullptr,
         "knob \"choice\": expected an index or one of \"Alpha\", \"Beta\", \"Gamma\", got "
         "\"1.5\""},
        {"flag", {0}, "false", nullptr},
        {"flag", {1}, "true", nullptr},
        {"flag", {2}, nullptr, "knob \"flag\": expected true or false, got \"2\""},
        {"format", {640, 480, 2}, "640x480 2", nullptr},
        {"format", {1920, 1080}, "1920x1080", nullptr},
        {"format",
         {0, 10},
         nullptr,
         "knob \"format\": expected a format \"WxH\" with an optional pixel aspect, got \"0 10\""},
        {"format",
         {10, 10, -1},
         nullptr,
         "knob \"format\": expected a format \"WxH\" with an optional pixel aspect, got \"10 10 "
         "-1\""},
        {"axis",
         {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1},
         "1 0 0 4  0 1 0 5  0 0 1 6  0 0 0 1",
         nullptr},
        {"axis",
         {1, 2, 3},
         nullptr,
         "knob \"axis\": expected 16 numbers or \"translate x y z rotate x y z scaling x y z\", "
         "got \"1 2 3\""},
        {"axis",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1e300, 1},
         nullptr,
         "knob \"axis\": expected 16 numbers"},
        {"path", {1}, nullptr, "knob \"path\": expected a file path as text, got \"1\""},
        {"missing", {1}, nullptr, "no knob \"missing\" on Probe"},
    };
    for (const Case& c : cases) {
        NodePtr numbers("Probe"), text("Probe");
        std::string why;
        const bool ok = numbers->set_knob(c.knob, c.numbers, &why);
        if (c.text) {
            ASSERT_TRUE(ok) << c.knob << ": " << why;
            ASSERT_TRUE(text->set_knob(c.knob, c.text, &why)) << why;
            EXPECT_EQ(numbers->knob(c.knob)->to_script(), text->knob(c.knob)->to_script())
                << c.knob << " = " << c.text;
            EXPECT_EQ(numbers->op()->hash(), text->op()->hash()) << c.knob << " = " << c.text;
        } else {
            EXPECT_FALSE(ok) << c.knob;
            // rfind(prefix, 0) == 0 checks only that the reason starts with the expected text. For
            // an axis that is not finite as floats, only the start of the message is fixed.
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        }
    }
    // Booleans set boolean knobs; any other knob refuses them as it refuses
    // their text.
    NodePtr n("Probe");
    std::string why;
    ASSERT_TRUE(n->set_knob("flag", false, &why)) << why;
    EXPECT_FALSE(probe_of(n.get())->flag);
    ASSERT_TRUE(n->set_knob("flag", true, &why)) << why;
    EXPECT_TRUE(probe_of(n.get())->flag);
    EXPECT_FALSE(n->set_knob("number", true, &why));
    EXPECT_EQ(why, "knob \"number\": expected a number, got \"true\"");
    EXPECT_FALSE(n->set_knob("path", false, &why));
    EXPECT_EQ(why, "knob \"path\": expected a file path as text, got \"false\"");
    // A value replaces the knob's keys.
    ASSERT_TRUE(n->set_key("number", 1, std::vector<double>{5}));
    ASSERT_TRUE(n->set_knob("number", std::vector<double>{0.5}));
    n->set_frame(1);
    n->validate();
    EXPECT_EQ(probe_of(n.get())->number, 0.5);
}

// Keys given as numbers are the keys their text gives, checked alike.
TEST(Host, KeysAsNumbersAreKeysAsText) {
    NodePtr text("Camera"), numbers("Camera");
    ASSERT_TRUE(text->set_key("translate", 10, "1 2 3"));
    ASSERT_TRUE(text->set_key("translate", 12, "4"));
    ASSERT_TRUE(text->set_key("focal", 10, "20"));
    ASSERT_TRUE(text->set_key("focal", 14, "0.1"));
    ASSERT_TRUE(numbers->set_key("translate", 10, std::vector<double>{1, 2, 3}));
    ASSERT_TRUE(numbers->set_key("translate", 12, std::vector<double>{4}));
    ASSERT_TRUE(numbers->set_key("focal", 10, std::vector<double>{20}));
    ASSERT_TRUE(numbers->set_key("focal", 14, std::vector<double>{0.1}));
    // Frame 9 comes before both keys, 11 and 11.3 fall between the translate keys, and 13 lies
    // past them. A key of one number ("4") spreads to all three.
    for (double frame : {9.0, 11.0, 11.3, 13.0}) {
        for (Node* n : {text.get(), numbers.get()}) {
            n->set_frame(frame);
            n->validate();
        }
        for (const char* k : {"translate", "focal"})
            EXPECT_EQ(text->knob(k)->to_script(), numbers->knob(k)->to_script()) << frame;
    }
    struct Case {
        const char* node;
        const char* knob;
        std::vector<double> numbers;
        const char* why;
    } cases[] = {
        {"Probe", "number", {1, 2}, "knob \"number\": expected a number, got \"1 2\""},
        {"Probe", "count", {2.5}, "knob \"count\": expected an integer, got \"2.5\""},
        {"Probe", "flag", {1}, "knob \"flag\" cannot be animated"},
        {"Probe", "missing", {1}, "no knob \"missing\" on Probe"},
        {"Camera", "translate", {1, 2}, "knob \"translate\": expected three numbers, got \"1 2\""},
        {"Camera", "focal", {NAN}, "knob \"focal\": expected a number"},
        {"Camera", "focal", {}, "knob \"focal\": expected a number"},
    };
    for (const Case& c : cases) {
        NodePtr n(c.node);
        std::string why;
        // Each refusal of a key must give the same reason that the text form gives.
        EXPECT_FALSE(n->set_key(c.knob, 1, c.numbers, &why)) << c.why;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
}

// An axis knob's keys are interpolated element by element, from text and from
// numbers (row by row) alike.
TEST(Host, KeysAnAxisKnobElementByElement) {
    // At frame 11, halfway from 10 to 12, element a03 goes 0 to 4 and gives 2, and a11 goes 1 to 2
    // and gives 1.5.
    NodePtr text("Probe"), numbers("Probe");
    ASSERT_TRUE(text->set_key("axis", 10, "translate 0 0 0"));
    ASSERT_TRUE(text->set_key("axis", 12, "1 0 0 4  0 2 0 0  0 0 1 0  0 0 0 1"));
    ASSERT_TRUE(numbers->set_key(
        "axis", 10, std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(numbers->set_key(
        "axis", 12, std::vector<double>{1, 0, 0, 4, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    const char* expected[] = {"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
                              "1 0 0 2 0 1.5 0 0 0 0 1 0 0 0 0 1",
                              "1 0 0 4 0 2 0 0 0 0 1 0 0 0 0 1"};
    for (int i = 0; i < 3; ++i)
        for (Node* n : {text.get(), numbers.get()}) {
            // Frames 9, 11 and 13.
            n->set_frame(9 + 2 * i);  // before the first key, between, after the last
            n->validate();
            EXPECT_EQ(n->knob("axis")->to_script(), expected[i]) << i;
        }
    std::string why;
    EXPECT_FALSE(numbers->set_key("axis", 1, std::vector<double>{1, 2}, &why));
    EXPECT_EQ(why.rfind("knob \"axis\": expected 16 numbers", 0), 0u) << why;
}

// Translate z runs 0 to 8 over frames 10..12, so 4 per frame: 2, 4 and 6 at 10.5, 11 and 11.5.
// Focal runs 20 to 40 over 10..20, so 2 per frame: 21, 22 and 23, which is 21 + k.
TEST(Host, EvaluatesCamerasAtFractionalFramesPerSplit) {
    NodePtr probe("Probe"), cam("Camera");
    ASSERT_TRUE(cam->set_key("translate", 10, "0 0 0"));
    ASSERT_TRUE(cam->set_key("translate", 12, "0 0 8"));
    ASSERT_TRUE(cam->set_key("focal", 10, "20"));
    ASSERT_TRUE(cam->set_key("focal", 20, "40"));
    ASSERT_TRUE(cam->set_knob("haperture", "36"));
    ASSERT_TRUE(probe->set_input(0, cam.get()));
    probe->set_frame(10.5);
    probe->validate();

    Probe* p = probe_of(probe.get());
    const double expected_z[3] = {2, 4, 6};  // frames 10.5, 11, 11.5
    for (int k = 0; k < 3; ++k) {
        auto* c = dynamic_cast<CameraOp*>(p->input(0, k));
        ASSERT_NE(c, nullptr) << k;
        // Each split's camera is validated here before its transform and lens are read.
        c->validate();
        EXPECT_EQ(c->outputContext().frame(), 10.5 + 0.5 * k);
        EXPECT_DOUBLE_EQ(c->worldTransform().a23, expected_z[k]) << k;
        EXPECT_DOUBLE_EQ(c->focal_length(), 21 + k) << k;
        EXPECT_EQ(c->film_width(), 36);
        EXPECT_EQ(c->film_height(), 18.672);
    }
    // Before the first key and after the last the end values hold.
    probe->set_frame(0);
    probe->validate();
    auto* c0 = dynamic_cast<CameraOp*>(p->input(0, 2));
    c0->validate();
    EXPECT_EQ(c0->worldTransform().a23, 0.0);

    // Fewer splits leave the extra ones unused.
    probe->set_knob("count", "1");
    probe->validate();
    EXPECT_NE(p->input(0, 0), nullptr);
    EXPECT_EQ(p->input(0, 1), nullptr);
}

// Column j is the world image of axis j, so at(2, 0) = -1 means +X turned to -Z, and at(0, 2) = 1
// means +Z turned to +X.
TEST(Host, CameraRotationsTurnInZXYOrderInDegrees) {
    NodePtr cam("Camera");
    cam->set_knob("rotate", "0 90 0");
    cam->set_knob("translate", "1 2 3");
    cam->validate();
    auto* c = dynamic_cast<CameraOp*>(cam->op());
    const Matrix4d& w = c->worldTransform();
    // A turn of 90 degrees about Y takes +X to -Z; the translation is column 3.
    EXPECT_NEAR(w.at(2, 0), -1.0, 1e-15);
    EXPECT_NEAR(w.at(0, 2), 1.0, 1e-15);
    EXPECT_EQ(w.a03, 1.0);
    EXPECT_EQ(w.a13, 2.0);
    EXPECT_EQ(w.a23, 3.0);

    // Z first, then X: +Y turned 90 about Z lands on -X, which X leaves alone.
    cam->set_knob("rotate", "90 0 90");
    cam->validate();
    EXPECT_NEAR(c->worldTransform().at(0, 1), -1.0, 1e-15);
}

// The reason names the input, the consumer's class and the refused class.
TEST(Host, RefusesInputsTheOpRejects) {
    NodePtr probe("Probe"), other("Probe"), axis("Axis");
    std::string why;
    EXPECT_FALSE(probe->set_input(0, other.get(), &why));
    EXPECT_EQ(why, "input 0 of Probe does not accept a Probe");
    EXPECT_FALSE(probe->set_input(0, axis.get(), &why));
    EXPECT_FALSE(probe->set_input(3, nullptr, &why));
    EXPECT_EQ(why, "Probe has no input 3");
    EXPECT_TRUE(probe->set_input(0, nullptr));
}

// Deleting an input node must clear the consumer's input, or the next validate would reach a
// deleted node.
TEST(Host, DisconnectsWhenAnInputNodeGoes) {
    NodePtr probe("Probe");
    Node* cam = Node::create("Camera");
    ASSERT_TRUE(probe->set_input(0, cam));
    probe->validate();
    delete cam;
    EXPECT_EQ(probe->input(0), nullptr);
    probe->validate();
    EXPECT_EQ(probe_of(probe.get())->input(0, 0), nullptr);
}

// has_error covers only the last validate, errors() keeps every message since creation, and
// clear_errors empties the list.
TEST(Host, RecordsErrorsPerValidation) {
    NodePtr n("Probe");
    n->set_knob("path", "!x");
    n->validate();
    EXPECT_TRUE(n->has_error());
    EXPECT_TRUE(n->op()->hasError());
    n->set_knob("path", "ok");
    n->validate();
    EXPECT_FALSE(n->has_error());
    EXPECT_EQ(n->errors(), std::vector<std::string>{"bad path '!x'"});
    n->clear_errors();
    EXPECT_TRUE(n->errors().empty());
}

// Format 4x3 puts the box at x 0..3 and y 0..2. Row 1 from -2 to 5 is zero outside the box and
// 1000..1003 inside, and row 3 lies wholly above.
TEST(Host, RowsOutsideTheBoxAreBlack) {
    NodePtr n("Probe");
    n->set_knob("format", "4x3");
    n->validate();
    n->open();
    Row row(-2, 6);
    n->get(1, -2, 6, Mask_RGBA, row);
    const float expected[8] = {0, 0, 1000, 1001, 1002, 1003, 0, 0};
    for (int x = -2; x < 6; ++x) {
        EXPECT_EQ(row[Chan_Red][x], expected[x + 2]) << x;
        EXPECT_EQ(row[Chan_Alpha][x], 0) << x;
    }
    Row above(0, 4);
    n->get(3, 0, 4, Mask_RGBA, above);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(above[Chan_Red][x], 0);
    n->close();
    EXPECT_FALSE(n->op()->opened());
}

// A row the op erased is known to be zero until the op asks for it writable
// again; one it drew is not, nor is one only read.
TEST(Host, RowsTellWhatTheOpErased) {
    // A fresh row is not known zero, even though its pixels may read as 0.
    Row row(0, 4);
    const Channel rgba[] = {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};
    for (Channel c : rgba) EXPECT_FALSE(row.is_zero(c));
    row.writable(Chan_Red)[1] = 5;
    row.erase(Chan_Red);
    EXPECT_TRUE(row.is_zero(Chan_Red));
    EXPECT_EQ(row[Chan_Red][1], 0);
    EXPECT_FALSE(row.is_zero(Chan_Green));
    EXPECT_FALSE(row.is_zero(Chan_Z));
    EXPECT_TRUE(row.is_zero(Chan_Red));  // reading leaves it known
    row.writable(Chan_Red);
    EXPECT_FALSE(row.is_zero(Chan_Red));

    // Number 0 makes engine erase every channel, so all four come back known zero. Number 1 draws
    // red, which clears that mark.
    NodePtr n("Probe");
    n->set_knob("format", "4x3");
    n->set_knob("number", std::vector<double>{0});
    n->validate();
    n->get(1, 0, 4, Mask_RGBA, row);
    for (Channel c : rgba) EXPECT_TRUE(row.is_zero(c)) << c;
    n->set_knob("number", std::vector<double>{1});
    n->validate();
    n->get(1, 0, 4, Mask_RGBA, row);
    EXPECT_FALSE(row.is_zero(Chan_Red));
    EXPECT_EQ(row[Chan_Red][2], 1002);
}

// The hash follows a knob value as soon as it is set, with no validate, and goes back when the
// value does. A connected input changes it once validated.
TEST(Host, HashFollowsKnobsAndInputs) {
    NodePtr a("Probe"), b("Probe"), cam("Camera");
    a->validate();
    b->validate();
    EXPECT_EQ(a->op()->hash(), b->op()->hash());
    b->set_knob("number", "0.5");
    EXPECT_NE(a->op()->hash(), b->op()->hash());
    b->set_knob("number", "1.5");
    EXPECT_EQ(a->op()->hash(), b->op()->hash());
    b->set_input(0, cam.get());
    b->validate();
    EXPECT_NE(a->op()->hash(), b->op()->hash());
}

}  // namespace
