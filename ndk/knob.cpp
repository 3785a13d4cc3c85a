// Knobs as the host records them, and reading and writing the ops' members.
#include "DDImage/Knob.h"

#include <cmath>

#include "DDImage/Knobs.h"
#include "DDImage/Op.h"
#include "ndk/host.h"
#include "ndk/knob_text.h"

namespace DD {
namespace Image {

Knob_Closure::~Knob_Closure() {}

// A null name becomes "", while has_label_ records whether a label was given, so label() can
// return null rather than "".
Knob::Knob(Op* op, int type, int store_type, void* pointer, const char* name, const char* label,
           const void* extra)
    : op_(op),
      type_(type),
      store_(store_type),
      pointer_(pointer),
      name_(name ? name : ""),
      label_(label ? label : ""),
      has_label_(label != nullptr),
      flags_(0),
      has_range_(false),
      min_(0),
      max_(0) {
    // Only enumeration knobs take extra; the labels are copied up to the null entry.
    if (type == ENUMERATION_KNOB && extra)
        for (const char* const* e = static_cast<const char* const*>(extra); *e; ++e)
            menu_.push_back(*e);
}

void Knob::set_range(double minimum, double maximum) {
    has_range_ = true;
    min_ = minimum;
    max_ = maximum;
}

// A format counts 3 values: width, height and pixel aspect. Text knobs count 0.
int Knob::values() const {
    switch (type_) {
        case XY_KNOB:
            return 2;
        case COLOR_KNOB:
        case XYZ_KNOB:
        case FORMAT_KNOB:
            return 3;
        case AXIS_KNOB:
            return 16;
        case STRING_KNOB:
        case FILE_KNOB:
            return 0;
        default:
            return 1;
    }
}

double Knob::get_value(int i) const {
    // Because text knobs count no values, they always read 0 here.
    if (i < 0 || i >= values()) return 0.0;
    switch (store_) {
        case DoublePtr:
            return static_cast<const double*>(pointer_)[i];
        case IntPtr:
            // Ints and bools count one value, so i is always 0 by this point.
            return *static_cast<const int*>(pointer_);
        case BoolPtr:
            return *static_cast<const bool*>(pointer_) ? 1.0 : 0.0;
        case MatrixPtr:
            // Memory order is column by column, so i 12 is a03, the x translation.
            return static_cast<const Matrix4*>(pointer_)->array()[i];
        case FormatPairPtr: {
            const Format* f = static_cast<const FormatPair*>(pointer_)->format();
            if (!f) return 0.0;
            // A pair whose format is still unset reads 0 for every value.
            return i == 0 ? f->width() : i == 1 ? f->height() : f->pixel_aspect();
        }
        default:
            return 0.0;
    }
}

std::string Knob::to_script() const {
    using ndk::format_number;
    switch (type_) {
        case STRING_KNOB:
        case FILE_KNOB: {
            const char* s = *static_cast<const char* const*>(pointer_);
            return s ? s : "";
        }
        case BOOL_KNOB:
            return get_value() != 0 ? "true" : "false";
        case ENUMERATION_KNOB: {
            int v = static_cast<int>(get_value());
            // An index outside the list is written as its number: with 3 entries, 5 gives "5".
            if (v >= 0 && v < static_cast<int>(menu_.size())) return menu_[v];
            return std::to_string(v);
        }
        case FORMAT_KNOB: {
            std::string s = format_number(get_value(0)) + "x" + format_number(get_value(1));
            // The aspect is added after a space only when it differs from 1.
            if (get_value(2) != 1.0) s += " " + format_number(get_value(2));
            return s;
        }
        case AXIS_KNOB: {
            // Row by row, as a matrix is written down.
            const Matrix4& m = *static_cast<const Matrix4*>(pointer_);
            std::string s;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) s += (s.empty() ? "" : " ") + format_number(m.at(r, c));
            return s;
        }
        default: {
            std::string s;
            // Values are separated by single spaces; an int or float knob gives one number.
            for (int i = 0; i < values(); ++i) s += (i ? " " : "") + format_number(get_value(i));
            return s;
        }
    }
}

bool Knob::from_script(const char* text, std::string* why) {
    if (!op_->node()) {
        if (why) *why = "the knob's op belongs to no node";
        return false;
    }
    // The value goes through the node, so every instance of the node receives it; an op without a
    // node fails with a message.
    return op_->node()->set_knob(name(), text, why);
}

void Knob::store(const std::vector<double>& numbers, const std::string& text) {
    switch (store_) {
        case DoublePtr:
            // At most values() numbers are copied. Extra numbers are ignored, and positions with
            // no number keep their old values.
            for (int i = 0; i < values() && i < static_cast<int>(numbers.size()); ++i)
                static_cast<double*>(pointer_)[i] = numbers[i];
            break;
        case IntPtr:
            if (!numbers.empty())
                *static_cast<int*>(pointer_) = static_cast<int>(std::lround(numbers[0]));
            break;
        case BoolPtr:
            // Any nonzero number stores true.
            if (!numbers.empty()) *static_cast<bool*>(pointer_) = numbers[0] != 0.0;
            break;
        case StringPtr:
            // The op's member points into text_storage_. That pointer stays valid only until the
            // next store on this knob or the knob's destruction.
            text_storage_ = text;
            *static_cast<const char**>(pointer_) = text_storage_.c_str();
            break;
        case MatrixPtr:
            // A matrix is written only from exactly 16 numbers, taken in memory order and narrowed
            // to float.
            if (numbers.size() == 16) {
                Matrix4& m = *static_cast<Matrix4*>(pointer_);
                for (int i = 0; i < 16; ++i) m.array()[i] = static_cast<float>(numbers[i]);
            }
            break;
        case FormatPairPtr:
            // Width and height are truncated (1920.7 gives 1920). Both formats of the pair then
            // point at the knob's own storage, so they last only as long as the knob.
            if (numbers.size() == 3) {
                format_storage_ =
                    Format(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), numbers[2]);
                FormatPair& pair = *static_cast<FormatPair*>(pointer_);
                pair.format(&format_storage_);
                pair.fullSizeFormat(&format_storage_);
            }
            break;
        default:
            break;
    }
}

}  // namespace Image
}  // namespace DD
