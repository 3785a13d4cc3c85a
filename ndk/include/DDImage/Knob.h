#pragma once
// A parameter as the host records it when an op declares its knobs: type and
// storage codes, script name, label, slider range, flags and the address of
// the op's member that receives stored values.
#include <string>
#include <vector>

#include "DDImage/Format.h"

namespace DD {
namespace Image {

class Op;

class Knob {
  public:
    typedef unsigned long long FlagMask;
    static constexpr FlagMask LOG_SLIDER = 0x4;
    static constexpr FlagMask EARLY_STORE = 0x80000000ull;

    Knob(Op* op, int type, int store_type, void* pointer, const char* name, const char* label,
         const void* extra);

    Op* op() const { return op_; }
    int ClassID() const { return type_; }     // knob type code
    int storeType() const { return store_; }  // storage code
    void* pointer() const { return pointer_; }
    const char* name() const { return name_.c_str(); }
    const char* label() const { return has_label_ ? label_.c_str() : nullptr; }

    FlagMask flags() const { return flags_; }
    bool flag(FlagMask f) const { return (flags_ & f) == f; }
    void set_flag(FlagMask f) { flags_ |= f; }

    bool has_range() const { return has_range_; }
    double range_min() const { return min_; }
    double range_max() const { return max_; }
    void set_range(double minimum, double maximum);

    // Entries of an enumeration knob's label list, in index order.
    const std::vector<std::string>& enumeration() const { return menu_; }

    // Number of values the knob holds (3 for a colour, 16 for an axis matrix, ...).
    int values() const;
    // Value i read from the op's member; texts and formats read as 0.
    double get_value(int i = 0) const;
    // The member's current value in the text form that from_script() accepts.
    std::string to_script() const;
    // Sets the knob from script text on its node (every instance of the node
    // receives it); false with a message in *why when the text does not parse.
    bool from_script(const char* text, std::string* why = nullptr);

    // Host side: writes a parsed value (see ndk/host.h) into the op's member.
    // Formats and texts are kept in storage owned by the knob.
    void store(const std::vector<double>& numbers, const std::string& text);

  private:
    Op* op_;
    int type_;
    int store_;
    void* pointer_;
    std::string name_;
    std::string label_;
    bool has_label_;
    std::vector<std::string> menu_;
    FlagMask flags_;
    bool has_range_;
    double min_, max_;
    std::string text_storage_;
    Format format_storage_;
};

}  // namespace Image
}  // namespace DD
