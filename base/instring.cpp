#include "base/instring.h"

#include <cstdio>

namespace {

// The intern table: chain i holds the interned strings whose hash has i as its
// low 8 bits. Lists have constexpr constructors, so the table and the symbol list
// are set up statically, before any code can intern a string.
List<InString*> bkt[256];
List<InString*> gensyms;  // every symbol made by gensym
int gensym_count = 0;

void destroy_chain(List<InString*>& chain, void (*destroy)(InString*)) {
    while (List<InString*>::Node* n = chain.first()) {
        n->unlink();
        destroy(n->value);
    }
}

}  // namespace

InString::InString(u32 hash, const String& s)
    : List<InString*>::Node(this),
      hash(hash),
      // A zero-length text that is not the empty String stays distinct from it;
      // a plain copy would turn it into the empty String.
      text(s.is_null() || !s.empty() ? s : String('\0')) {}

InString* InString::find(u32 hash, const String& s) {
    List<InString*>& chain = bkt[hash & 255];
    for (List<InString*>::Node* n = chain.first(); n; n = chain.next(n))
        if (n->value->text == s) return n->value;
    return nullptr;
}

void InString::enter(InString* s) {
    bkt[s->hash & 255].append_node(s);
}

InString* InString::intern(const String& s) {
    u32 h = s.hash();
    if (InString* found = find(h, s)) return found;
    InString* fresh = new InString(h, s);
    enter(fresh);
    return fresh;
}

InString* InString::intern(const char* s) {
    return intern(String(s));
}

InString* InString::gensym() {
    int n = gensym_count++;
    String text = String::fmt("G%d", n);
    InString* sym = new InString(text.hash(), text);
    gensyms.append_node(sym);
    return sym;
}

void InString::dump() {
    for (unsigned i = 0; i < 256; i++) {
        std::printf("chain %u: ", i);
        for (List<InString*>::Node* n = bkt[i].first(); n; n = bkt[i].next(n))
            std::printf(" %s", n->value->text.c_str());
        std::printf("\n");
    }
}

void InString::cleanup() {
    auto destroy = [](InString* s) { delete s; };
    for (List<InString*>& chain : bkt) destroy_chain(chain, destroy);
    destroy_chain(gensyms, destroy);
}

namespace {
// Releases the table when the library is unloaded, texts included, so that
// leak checkers see a clean exit.
struct InternTableRelease {
    ~InternTableRelease() { InString::cleanup(); }
} release_at_unload;
}  // namespace

TempInString::TempInString(const String& s) : owned(false), str(nullptr) {
    u32 h = s.hash();
    str = InString::find(h, s);
    if (!str) {
        str = new InString(h, s);
        owned = true;
    }
}

TempInString::~TempInString() {
    if (owned) delete str;
}

InString* TempInString::make_permanent() {
    if (!owned) return str;
    if (InString* found = InString::find(str->hash, str->text)) {
        delete str;
        str = found;
    } else {
        InString::enter(str);
    }
    owned = false;
    return str;
}
