#pragma once
// Typed image metadata: named float, string and 4x4 matrix values attached to an
// ImageSpec, with a one-line text form beginning "ZIZERURE1".
//
// A tag keeps the type it was first given. Once a writer of image files has
// recorded, through a visitor, the file position at which it wrote an entry,
// the entry is frozen: set_meta refuses it and update_meta rewrites it.
#include "base/instring.h"
#include "base/newmatrix.h"
#include "base/ptrmap.h"
#include "base/string.h"
#include "base/types.h"
#include "radavidiviro/core.h"

namespace Vren {

// One stored value.
class MetaInfo {
  public:
    s64 offset;  // where the value was written in a file; 0: never written

    MetaInfo() : offset(0) {}
    virtual const char* type_str() const = 0;
    virtual int type() const = 0;
    // A copy with the same value that counts as never written.
    virtual MetaInfo* copy() const = 0;
    // The value as the text form writes it.
    virtual String stringify() const = 0;
    virtual ~MetaInfo() {}
};

// The type name and number of each value type.
template <typename T>
struct MetaTraits;
template <>
struct MetaTraits<float> {
    static constexpr const char* name = "float";
    static constexpr int number = 0;
};
template <>
struct MetaTraits<String> {
    static constexpr const char* name = "string";
    static constexpr int number = 1;
};
template <>
struct MetaTraits<Matrix4<float>> {
    static constexpr const char* name = "m44f";
    static constexpr int number = 2;
};

template <typename T>
class TypedInfo : public MetaInfo {
  public:
    T value;

    explicit TypedInfo(const T& value) : value(value) {}
    const char* type_str() const override { return MetaTraits<T>::name; }
    int type() const override { return MetaTraits<T>::number; }
    MetaInfo* copy() const override { return new TypedInfo(value); }
    String stringify() const override;
};

// Equal types and equal values; offsets do not count.
bool operator==(const MetaInfo& a, const MetaInfo& b);

// Owns one MetaInfo; copies clone it (and so start unwritten).
class MetaInfoRef {
  public:
    explicit MetaInfoRef(MetaInfo* info) : info(info) {}
    MetaInfoRef(const MetaInfoRef& other) : info(other.info->copy()) {}
    MetaInfoRef& operator=(const MetaInfoRef&) = delete;
    ~MetaInfoRef() { delete info; }

    MetaInfo* get() const { return info; }
    MetaInfo* operator->() const { return info; }
    MetaInfo& operator*() const { return *info; }

  private:
    MetaInfo* info;
};

inline bool operator==(const MetaInfoRef& a, const MetaInfoRef& b) {
    return *a == *b;
}

typedef PtrMap<InString, MetaInfoRef> MetaMap;

// A new TypedInfo<T> holding `value`; `type` must be T's type name.
template <typename T>
MetaInfo* new_MetaInfo(const char* type, const T& value);

// Walks the entries of a store; a non-zero result stops the walk. `offset` is
// the entry's own: a writer of image files records there where it wrote the value.
class ImageSpec::MetaVisitor {
  public:
    virtual int visit_float(const char* type, const char* tag, const float& value, s64& offset) = 0;
    virtual int visit_String(const char* type, const char* tag, const String& value,
                             s64& offset) = 0;
    virtual int visit_m44f(const char* type, const char* tag, const Matrix4<float>& value,
                           s64& offset) = 0;
    virtual ~MetaVisitor() {}
};

// The store: interned tag -> value. Entries are added or changed, never removed;
// the order of a walk depends on the tags' addresses and is promised to nobody.
class ImageSpec::MetaData : public MetaMap {
  public:
    MetaData() : MetaMap(4) {}
    MetaData(const MetaData& other) = default;  // entries copied, all unwritten

    // 0: found, copied to `out`; 1: no such tag; 2: stored under another type
    // name (a warning is written, `out` is unchanged). For float, String, Matrix4<float>.
    template <typename T>
    int get_meta(const char* type, const char* tag, T& out) const;
    // Adds the entry, or changes an unwritten entry of the same type.
    template <typename T>
    void set_meta(const char* type, const char* tag, const T& value);
    void set_meta(const char* type, const char* tag, const char* value) {
        set_meta(type, tag, String(value));
    }
    // Changes an entry already written to a file; returns where it was written.
    // For float only: the other values need not keep their size in a file.
    template <typename T>
    s64 update_meta(const char* type, const char* tag, const T& value);

    void for_each_meta(MetaVisitor& v) const;

    // The one-line text form.
    String stringify() const;
    static bool string_valid(const char* s);
    // Parses the text form and set_meta's every entry; entries already here and
    // absent from the text stay.
    void from_string(const char* s);

    // Walks the entries for for_each_meta.
    class Visitor : public MetaMap::ForEachFunc {
      public:
        explicit Visitor(MetaVisitor& v) : v(v) {}
        int operator()(MetaMap::Entry* e) override;

      private:
        MetaVisitor& v;
    };

    // Appends each entry's text to `out`.
    class Stringifier : public MetaMap::ForEachFunc {
      public:
        explicit Stringifier(String& out) : out(out) {}
        int operator()(MetaMap::Entry* e) override;

      private:
        String& out;
    };

  private:
    MetaInfo* find(const char* tag) const;
};

// The same tags with equal values.
bool operator==(const ImageSpec::MetaData& a, const ImageSpec::MetaData& b);

}  // namespace Vren
