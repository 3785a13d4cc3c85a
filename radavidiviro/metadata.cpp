/*
 * Implements the three value types of image metadata (float, String and Matrix4<float>), the
 * store's typed get, set and update keyed by interned tag, walks over its entries, and a text form
 * of the whole store. Entries carry a file offset that is zero until a visitor sets it; set_meta
 * refuses written entries and update_meta accepts only them. The text form is a fixed
 * nine-character prefix followed by " type:tag=value" for each entry, and from_string reads it
 * back through set_meta.
 */
#include "radavidiviro/metadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/array.h"
#include "base/xception.h"

namespace Vren {

namespace {

// Quoted form of a string value: a backslash before each double quote and each
// backslash, which the reader takes as escapes.
String quoted(const String& s) {
    String out('"');
    for (const char* p = s.c_str(); *p; p++) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
    return out;
}

// A bare value ends at a blank, an empty one at the end of the text would read
// as missing, and a leading double quote would open a quoted value: those are
// written quoted. A quoted value reads backslashes as escapes, so every
// backslash in it is escaped.
bool needs_quotes(const String& s) {
    // find gives a non-negative position when the character is present.
    return s.empty() || s[0] == '"' || s.find(' ') >= 0;
}

}  // namespace

template <>
String TypedInfo<float>::stringify() const {
    // %g keeps six significant digits: 1.5 gives 1.5 and 1.0 gives 1.
    return String::fmt("%g", value);
}

template <>
String TypedInfo<String>::stringify() const {
    return needs_quotes(value) ? quoted(value) : value;
}

template <>
String TypedInfo<Matrix4<float>>::stringify() const {
    // The matrix is always quoted, so the reader's quoted branch takes all sixteen blank-separated
    // %.9e values as one value for sscanf.
    String out('"');
    for (int i = 0; i < 16; i++) out += String::fmt(i ? " %.9e" : "%.9e", value.v[i]);
    out += '"';
    return out;
}

// Explicit instantiations for the three value types, so callers outside this file link against
// them.
template class TypedInfo<float>;
template class TypedInfo<String>;
template class TypedInfo<Matrix4<float>>;

bool operator==(const MetaInfo& a, const MetaInfo& b) {
    // type() numbers 0, 1 and 2 stand for float, String and the matrix, as the casts show; file
    // offsets are not compared.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case 0:
            return static_cast<const TypedInfo<float>&>(a).value ==
                   static_cast<const TypedInfo<float>&>(b).value;
        case 1:
            return static_cast<const TypedInfo<String>&>(a).value ==
                   static_cast<const TypedInfo<String>&>(b).value;
        case 2:
            return static_cast<const TypedInfo<Matrix4<float>>&>(a).value ==
                   static_cast<const TypedInfo<Matrix4<float>>&>(b).value;
    }
    return false;
}

template <typename T>
MetaInfo* new_MetaInfo(const char* type, const T& value) {
    // ret holds the new entry until release hands it to the caller.
    scoped_ptr<MetaInfo> ret(new TypedInfo<T>(value));
    XASSERT(!strcmp(type, ret->type_str()));
    return ret.release();
}

template MetaInfo* new_MetaInfo(const char*, const float&);
template MetaInfo* new_MetaInfo(const char*, const String&);
template MetaInfo* new_MetaInfo(const char*, const Matrix4<float>&);

MetaInfo* ImageSpec::MetaData::find(const char* tag) const {
    const MetaInfoRef* ref = lookup(InString::intern(tag));
    return ref ? ref->get() : nullptr;
}

template <typename T>
int ImageSpec::MetaData::get_meta(const char* type, const char* tag, T& out) const {
    MetaInfo* info = find(tag);
    // Absent gives 1; a different stored type warns and gives 2 with out untouched.
    if (!info) return 1;
    if (strcmp(type, info->type_str())) {
        XWARN("metadata type mismatch; wanted %s got %s", type, info->type_str());
        return 2;
    }
    // The name matched the stored type; it must also be T's, or the value
    // would be read as the wrong type.
    XASSERT(!strcmp(type, MetaTraits<T>::name));
    out = static_cast<TypedInfo<T>*>(info)->value;
    return 0;
}

template <typename T>
void ImageSpec::MetaData::set_meta(const char* type, const char* tag, const T& value) {
    InString* key = InString::intern(tag);
    MetaInfoRef* ref = lookup(key);
    if (!ref) {
        MetaInfoRef built(new_MetaInfo<T>(type, value));
        insert(key, built);  // stores a clone
        return;
    }
    MetaInfo* info = ref->get();
    if (strcmp(type, info->type_str()))
        XTHROW("metadata tag '%s' already present but with type '%s' not '%s'", tag,
               info->type_str(), type);
    // A non-zero offset means the entry was written to a file; only update_meta may change it
    // then.
    if (info->offset != 0) XTHROW("no updates allowed after writing to file, use update_meta");
    XASSERT(!strcmp(type, MetaTraits<T>::name));
    static_cast<TypedInfo<T>*>(info)->value = value;
}

template <typename T>
s64 ImageSpec::MetaData::update_meta(const char* type, const char* tag, const T& value) {
    MetaInfo* info = find(tag);
    if (!info) XTHROW("metadata tag '%s' does not exist", tag);
    if (info->offset == 0) XTHROW("metadata tag '%s' was never written to file", tag);
    if (strcmp(type, info->type_str()))
        XTHROW("metadata tag '%s' already present but with type '%s' not '%s'", tag,
               info->type_str(), type);
    XASSERT(!strcmp(type, MetaTraits<T>::name));
    static_cast<TypedInfo<T>*>(info)->value = value;
    return info->offset;
}

template int ImageSpec::MetaData::get_meta(const char*, const char*, float&) const;
template int ImageSpec::MetaData::get_meta(const char*, const char*, String&) const;
template int ImageSpec::MetaData::get_meta(const char*, const char*, Matrix4<float>&) const;
template void ImageSpec::MetaData::set_meta(const char*, const char*, const float&);
template void ImageSpec::MetaData::set_meta(const char*, const char*, const String&);
template void ImageSpec::MetaData::set_meta(const char*, const char*, const Matrix4<float>&);
template s64 ImageSpec::MetaData::update_meta(const char*, const char*, const float&);

// Dispatches on the stored type and passes the entry's offset by reference, so a visitor can mark
// it written; an unknown type is skipped with 0.
int ImageSpec::MetaData::Visitor::operator()(MetaMap::Entry* e) {
    MetaInfo* info = e->value.get();
    const char* tag = e->typed_key()->text.c_str();
    switch (info->type()) {
        case 0:
            return v.visit_float(info->type_str(), tag, static_cast<TypedInfo<float>*>(info)->value,
                                 info->offset);
        case 1:
            return v.visit_String(info->type_str(), tag,
                                  static_cast<TypedInfo<String>*>(info)->value, info->offset);
        case 2:
            return v.visit_m44f(info->type_str(), tag,
                                static_cast<TypedInfo<Matrix4<float>>*>(info)->value, info->offset);
    }
    return 0;
}

void ImageSpec::MetaData::for_each_meta(MetaVisitor& v) const {
    Visitor walker(v);
    for_each_const(walker);
}

int ImageSpec::MetaData::Stringifier::operator()(MetaMap::Entry* e) {
    const String& tag = e->typed_key()->text;
    // The reader splits at ':', '=' and blanks, so a tag containing a blank or '=' cannot be
    // written.
    if (tag.find(' ') >= 0 || tag.find('=') >= 0) XTHROW("can't handle quoting yet");
    // Example: a float 1.5 under tag gain appends " float:gain=1.5".
    out += ' ';
    out += e->value->type_str();
    out += ':';
    out += tag;
    out += '=';
    out += e->value->stringify();
    return 0;
}

String ImageSpec::MetaData::stringify() const {
    // The prefix is the nine characters string_valid compares and from_string skips.
    String out("ZIZERURE1");
    Stringifier s(out);
    for_each_const(s);
    return out;
}

bool ImageSpec::MetaData::string_valid(const char* s) {
    return s && !strncmp(s, "ZIZERURE1", 9);
}

// Each pass reads one entry; the end of the text after a whole entry ends the loop, and a missing
// '=' ends it with a warning, keeping the entries already set.
void ImageSpec::MetaData::from_string(const char* s) {
    if (!string_valid(s)) XTHROW("invalid metadata string");
    const char* p = s + 9;
    for (;;) {
        if (!*p) return;
        XASSERT(*p == ' ');
        p++;

        const char* start = p;
        while (*p && *p != ':') p++;
        XASSERT(*p == ':');
        String type(start, unsigned(p - start));
        p++;

        start = p;
        while (*p && *p != '=') p++;
        if (!*p) {
            XWARN("image metadata appears to be truncated");
            return;
        }
        String tag(start, unsigned(p - start));
        p++;

        if (!*p) XTHROW("metadata %s is missing value", tag.c_str());
        String value;
        if (*p == '"') {
            ByteArray text;
            for (p++;; p++) {
                if (!*p) XTHROW("unterminated quoted string in metadata %s", tag.c_str());
                if (*p == '"') break;
                if (*p == '\\' && !*++p) XTHROW("unterminated \\ in metadata %s", tag.c_str());
                text.append(p, 1);
            }
            // Well-formed text has a blank or the end here; anything else fails the assertion at
            // the top of the loop.
            p++;  // past the closing quote
            value = String(text.data, unsigned(text.size));
        } else {
            start = p;
            while (*p && *p != ' ') p++;
            // A bare value runs to the next blank or the end.
            value = String(start, unsigned(p - start));
        }

        // Values go through set_meta, so a repeated tag of the same type overwrites, a different
        // type throws, and an entry already written throws.
        if (type == String("float")) {
            set_meta(type.c_str(), tag.c_str(), float(value.atof()));
        } else if (type == String("string")) {
            set_meta(type.c_str(), tag.c_str(), value);
        } else if (type == String("m44f")) {
            Matrix4<float> m;
            float* v = m.v;
            // All sixteen values must parse; fewer is an error.
            int n = std::sscanf(value.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f",
                                &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
            if (n != 16) XTHROW("error reading m44f metadata '%s'", tag.c_str());
            set_meta(type.c_str(), tag.c_str(), m);
        } else {
            XTHROW("unhandled type '%s'", type.c_str());
        }
    }
}

bool operator==(const ImageSpec::MetaData& a, const ImageSpec::MetaData& b) {
    // Each side's entries must all be found, equal, in the other.
    const MetaMap& left = a;
    const MetaMap& right = b;
    return left == right && right == left;
}

}  // namespace Vren
