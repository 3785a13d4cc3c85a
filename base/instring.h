#pragma once
// InString: interned strings. Every distinct text has exactly one permanent
// InString, so names can be compared and hashed by address alone.
#include "base/list.h"
#include "base/string.h"
#include "base/types.h"

class InString : public List<InString*>::Node {
  public:
    const u32 hash;  // String::hash() of the text
    const String text;

    // The one InString whose text equals `s` (String equality), made on first use.
    static InString* intern(const String& s);
    static InString* intern(const char* s);
    // A new symbol "G<n>" that is never entered in the intern table.
    static InString* gensym();
    // Writes the intern table to standard output, one line per chain.
    static void dump();
    // Destroys every interned string and every symbol; every InString* handed out
    // before becomes invalid. Symbol numbering continues where it was.
    static void cleanup();

    InString(const InString&) = delete;
    InString& operator=(const InString&) = delete;

  private:
    friend class TempInString;
    InString(u32 hash, const String& text);
    ~InString() = default;
    // The interned string for `s` in its chain, or null.
    static InString* find(u32 hash, const String& s);
    static void enter(InString* s);
};

// Looks a text up without interning it: refers to the interned string when there
// is one, and otherwise owns a private InString until make_permanent.
class TempInString {
  public:
    bool owned;
    InString* str;

    explicit TempInString(const String& s);
    ~TempInString();
    TempInString(const TempInString&) = delete;
    TempInString& operator=(const TempInString&) = delete;

    // Enters the string in the intern table (once) and returns the interned string.
    // Should the text have been interned meanwhile, that string is returned and
    // ours is dropped, so that every text stays interned once.
    InString* make_permanent();
};
