#pragma once
// The effect's parameters: every knob of the star-field node under its own
// script name, label, default and slider range, the camera the node looks
// through, and the node's extra transform. Defined once in a table that the
// describe action declares and the render reads at any time.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"

namespace ofx {

enum class ParamKind {
    DOUBLE,
    INT,
    BOOL,
    CHOICE,
    COLOUR,
    DOUBLE2,
    DOUBLE3,
    FILE_PATH,
    TEXT,
    GROUP
};

struct ParamSpec {
    const char* name;  // script name, and the node's knob name where `knob` is set
    const char* label;
    ParamKind kind;
    const char* parent;  // group, or "" at the top
    bool knob;           // set on the node under the same name
    std::array<double, 3> defaults;
    double display_min, display_max;
    const char* double_type;     // null: plain
    const char* const* options;  // choices, null-terminated
    const char* hint;

    ParamSpec(const char* name, const char* label, ParamKind kind, const char* parent, bool knob,
              std::array<double, 3> defaults, double display_min, double display_max,
              const char* double_type = nullptr, const char* const* options = nullptr,
              const char* hint = nullptr)
        : name(name),
          label(label),
          kind(kind),
          parent(parent),
          knob(knob),
          defaults(defaults),
          display_min(display_min),
          display_max(display_max),
          double_type(double_type),
          options(options),
          hint(hint) {}
};

// Every parameter, groups before their members, in panel order.
const std::vector<ParamSpec>& star_parameters();

// Declares the parameters in a context descriptor's parameter set.
void define_star_parameters(OfxParamSetHandle params);

// Values at one time: numbers for numeric, boolean and choice parameters,
// text for files and texts.
struct ParamValues {
    std::map<std::string, std::vector<double>> numbers;
    std::map<std::string, std::string> texts;

    double number(const std::string& name, size_t i = 0) const;
    const std::vector<double>& list(const std::string& name) const;
    const std::string& text(const std::string& name) const;
};

// Handles of an instance's parameters, fetched once when it is created.
class ParamHandles {
  public:
    explicit ParamHandles(OfxParamSetHandle params);
    // Every parameter's value at `time`; `only`, when not empty, limits the
    // read to those names.
    ParamValues at(double time, const std::vector<std::string>& only = {}) const;

  private:
    std::map<std::string, OfxParamHandle> handles_;
};

// The camera's parameters, read at every motion-blur sample.
const std::vector<std::string>& camera_parameter_names();

}  // namespace ofx
