#pragma once
// Declaring knobs: an op's knobs() calls the host's closure once per knob with
// the knob's type code, storage code, member address, script name, label and
// extra data, and may follow each with SetRange and SetFlags.
#include "DDImage/Format.h"
#include "DDImage/Knob.h"
#include "DDImage/Matrix4.h"

namespace DD {
namespace Image {

// Knob type codes.
enum {
    STRING_KNOB = 1,
    FILE_KNOB = 2,
    INT_KNOB = 3,
    ENUMERATION_KNOB = 4,
    BOOL_KNOB = 6,
    FLOAT_KNOB = 8,
    XY_KNOB = 11,
    XYZ_KNOB = 12,
    FORMAT_KNOB = 17,
    COLOR_KNOB = 18,
    AXIS_KNOB = 29,
};

// Storage codes: what the member address points at.
enum StoreType {
    DoublePtr = 0,  // one or more doubles (float, colour, xyz)
    MatrixPtr = 1,  // Matrix4
    StringPtr = 2,  // const char*, text owned by the host
    IntPtr = 3,
    BoolPtr = 5,
    FormatPairPtr = 9,
};

class Knob_Closure {
  public:
    virtual ~Knob_Closure();
    virtual Knob* operator()(int type, StoreType datatype, void* pointer, const char* name,
                             const char* label, const void* extra) = 0;
    // Applies to the knob declared last.
    virtual void setRange(double minimum, double maximum) = 0;
    virtual void setFlags(Knob::FlagMask flags) = 0;
    // True while the host is creating knobs rather than storing values.
    virtual bool makeKnobs() const = 0;
};

inline void SetRange(Knob_Closure& f, double minimum, double maximum) {
    f.setRange(minimum, maximum);
}
inline void SetFlags(Knob_Closure& f, Knob::FlagMask flags) {
    f.setFlags(flags);
}

inline Knob* Format_knob(Knob_Closure& f, FormatPair* p, const char* name,
                         const char* label = nullptr) {
    return f(FORMAT_KNOB, FormatPairPtr, p, name, label, nullptr);
}
inline Knob* Float_knob(Knob_Closure& f, double* p, const char* name, const char* label = nullptr) {
    return f(FLOAT_KNOB, DoublePtr, p, name, label, nullptr);
}
inline Knob* Color_knob(Knob_Closure& f, double* p, const char* name, const char* label = nullptr) {
    return f(COLOR_KNOB, DoublePtr, p, name, label, nullptr);
}
inline Knob* XY_knob(Knob_Closure& f, double* p, const char* name, const char* label = nullptr) {
    return f(XY_KNOB, DoublePtr, p, name, label, nullptr);
}
inline Knob* XYZ_knob(Knob_Closure& f, double* p, const char* name, const char* label = nullptr) {
    return f(XYZ_KNOB, DoublePtr, p, name, label, nullptr);
}
inline Knob* Int_knob(Knob_Closure& f, int* p, const char* name, const char* label = nullptr) {
    return f(INT_KNOB, IntPtr, p, name, label, nullptr);
}
// labels: the entries in index order, ended by a null entry.
inline Knob* Enumeration_knob(Knob_Closure& f, int* p, const char* const* labels, const char* name,
                              const char* label = nullptr) {
    return f(ENUMERATION_KNOB, IntPtr, p, name, label, labels);
}
inline Knob* Bool_knob(Knob_Closure& f, bool* p, const char* name, const char* label = nullptr) {
    return f(BOOL_KNOB, BoolPtr, p, name, label, nullptr);
}
inline Knob* File_knob(Knob_Closure& f, const char** p, const char* name,
                       const char* label = nullptr) {
    return f(FILE_KNOB, StringPtr, p, name, label, nullptr);
}
// Text that is not a file path: the value is the text as it stands, lines and all.
inline Knob* String_knob(Knob_Closure& f, const char** p, const char* name,
                         const char* label = nullptr) {
    return f(STRING_KNOB, StringPtr, p, name, label, nullptr);
}
inline Knob* Axis_knob(Knob_Closure& f, Matrix4* p, const char* name, const char* label = nullptr) {
    return f(AXIS_KNOB, MatrixPtr, p, name, label, nullptr);
}

}  // namespace Image
}  // namespace DD
