#pragma once
// A small OpenFX host for the tests, written from the same description of the
// interface as the plug-in: it opens a bundle with dlopen as hosts do, sends
// the actions in a host's order, and supplies the property, parameter, image
// effect, memory, multi-thread and message suites. Parameters hold values or
// keys (interpolated linearly); the output image of a render covers exactly
// the render window, with rows padded and stored bottom up.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"

namespace ofx_test {

struct Property {
    enum Type { INT, DOUBLE, STRING, POINTER } type = INT;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<void*> pointers;
};

struct PropertySet {
    std::map<std::string, Property> props;

    void set_int(const std::string& name, std::vector<int> v);
    void set_double(const std::string& name, std::vector<double> v);
    void set_string(const std::string& name, std::vector<std::string> v);
    const Property* find(const std::string& name) const;
    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
};

struct Param {
    std::string name, type;
    PropertySet props;
    std::vector<double> value;  // numbers; empty for strings and groups
    std::string text;
    std::map<double, std::vector<double>> keys;

    std::vector<double> at(double time) const;
};

struct ParamSet {
    PropertySet props;
    std::vector<std::unique_ptr<Param>> params;  // in definition order
    Param* find(const std::string& name) const;
};

struct Image {
    PropertySet props;  // first: its address is the image's handle
    std::vector<float> storage;
    char* bottom = nullptr;  // the pixel at (bounds.x1, bounds.y1)
    long row_bytes = 0;
    bool released = false;
};

struct Clip {
    PropertySet props;
    OfxRectI bounds = {0, 0, 0, 0};              // of the next image
    std::vector<std::unique_ptr<Image>> images;  // fetched during the last render
    std::unique_ptr<Image> spare;                // an earlier render's, for its memory
};

// An effect descriptor, context descriptor or instance.
struct Effect {
    PropertySet props;
    ParamSet params;
    std::map<std::string, std::unique_ptr<Clip>> clips;
    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

// A message the plug-in posted.
struct Message {
    std::string type, text;
    bool persistent = false;
};

// Pixels of a render window, bottom row first, RGBA.
struct Pixels {
    OfxRectI window = {0, 0, 0, 0};
    std::vector<float> rgba;
    const float* at(int x, int y) const {
        return rgba.data() +
               (size_t(y - window.y1) * size_t(window.x2 - window.x1) + size_t(x - window.x1)) * 4;
    }
};

class Host;

class Instance {
  public:
    ~Instance();  // destroys the instance
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Sets a parameter's value (removing its keys), or a key of it.
    void set(const std::string& name, std::vector<double> value);
    void set_text(const std::string& name, const std::string& text);
    void set_key(const std::string& name, double time, std::vector<double> value);

    OfxStatus region_of_definition(double time, OfxRectD& rod);
    // Renders a window at a time and scale, with the status of the action.
    // Throws when the plug-in fetched no image, more than one, or did not
    // release it.
    OfxStatus render(double time, const OfxRectI& window, double scale, Pixels& out);
    // The whole frame at a scale, in one render call or in tiles of the given
    // size (in the order given by `reverse`).
    Pixels frame(double time, double scale = 1.0, int tile = 0, bool reverse = false);

    Effect& effect() { return effect_; }

  private:
    friend class Host;
    Instance(Host& host, const std::string& context, double width, double height,
             double pixel_aspect);

    Host& host_;
    Effect effect_;
    double pixel_aspect_;
    double width_, height_;
};

class Host {
  public:
    // Opens the bundle's binary and sends load and describe; throws on failure.
    explicit Host(const std::string& bundle);
    ~Host();  // sends unload and closes the binary

    OfxPlugin* plugin() const { return plugin_; }
    Effect& descriptor() { return descriptor_; }
    // Describes the context (once) and creates an instance of a project of
    // width x height canonical units with the pixel aspect.
    std::unique_ptr<Instance> create(const std::string& context, double width, double height,
                                     double pixel_aspect = 1.0);
    Effect* context_descriptor(const std::string& context);

    OfxStatus action(const char* name, void* handle, PropertySet* in, PropertySet* out);

    std::vector<Message> messages() const;
    void clear_messages();
    void post(const Message& m);

    PropertySet host_props;
    OfxHost ofx_host;
    // Output images start as NaN, which no render may leave behind; a
    // benchmark turns that off and has the host reuse one image's memory.
    bool poison_images = true;
    // Whether a render's pixels are copied out of the image for the caller.
    bool copy_pixels = true;
    // The field each output image holds: a fielded host's renders.
    std::string image_field = "OfxFieldNone";
    // abort() answers 1 from its call number `abort_from` on (counting from
    // 0); -1 never. `abort_calls` counts the calls.
    std::atomic<long> abort_from{-1};
    std::atomic<long> abort_calls{0};

  private:
    void* library_ = nullptr;
    OfxPlugin* plugin_ = nullptr;
    Effect descriptor_;
    std::map<std::string, std::unique_ptr<Effect>> contexts_;
    mutable std::mutex messages_lock_;
    std::vector<Message> messages_;
};

}  // namespace ofx_test
