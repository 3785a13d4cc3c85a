#pragma once
// Hash maps keyed by pointer identity. VoidPtrMap is the untyped chained table:
// the caller links its own entries and supplies the hash; the bucket count is
// fixed at construction. PtrMap<K,V> is the typed layer: one allocation per entry
// holding links, key and value, hashed by the key's address.
#include "base/instring.h"
#include "base/list.h"
#include "base/string.h"
#include "base/types.h"

class VoidPtrMap {
  public:
    struct Entry : ListLink {
        void* key;  // compared by identity
    };

    // Walks call void_call with each entry; a non-zero result stops the walk.
    class ForEachFunc {
      public:
        virtual int void_call(Entry* e) = 0;
        virtual ~ForEachFunc() {}
    };

    // The bucket count is the smallest power of two >= n (1 for n <= 1).
    explicit VoidPtrMap(int n);
    // Frees the table; entries still linked are not touched.
    ~VoidPtrMap();
    VoidPtrMap(const VoidPtrMap&) = delete;
    VoidPtrMap& operator=(const VoidPtrMap&) = delete;

    // Links e at the tail of its bucket. Nothing is looked up: keys may repeat.
    Entry* insert(unsigned int hash, Entry* e);
    // The oldest entry with this key, or null.
    Entry* lookup(unsigned int hash, void* key) const;
    // Unlinks and returns the oldest entry with this key (not freed), or null.
    Entry* remove(unsigned int hash, void* key);
    // Unlinks every entry without freeing any.
    void clear();
    bool empty() const;
    int buckets() const { return int(table->mask) + 1; }

    // Bucket by bucket, each from head to tail. The successor is read before each
    // call, so a call may unlink and free the entry it is given.
    ForEachFunc& for_each(ForEachFunc& f);
    ForEachFunc& for_each_const(ForEachFunc& f) const;
    // Every entry of the key's bucket whose key is `key`, oldest first.
    ForEachFunc& for_each_value(unsigned int hash, void* key, ForEachFunc& f);

  private:
    struct Table {
        u32 log2_size;
        u32 mask;
        // followed by 2^log2_size list heads
        ListLink* heads() { return reinterpret_cast<ListLink*>(this + 1); }
    };
    static_assert(sizeof(Table) % alignof(ListLink) == 0, "heads follow the record");

    ListLink* bucket(unsigned int hash) const { return table->heads() + (hash & table->mask); }

    Table* table;
};

template <typename K, typename V>
class PtrMap : public VoidPtrMap {
  public:
    struct Entry : VoidPtrMap::Entry {
        V value;
        Entry(K* k, const V& v) : VoidPtrMap::Entry(), value(v) { key = k; }
        K* typed_key() const { return static_cast<K*>(key); }
    };

    // A walk over typed entries: void_call hands each entry to operator().
    class ForEachFunc : public VoidPtrMap::ForEachFunc {
      public:
        int void_call(VoidPtrMap::Entry* e) override { return (*this)(static_cast<Entry*>(e)); }
        virtual int operator()(Entry* e) = 0;
    };

    // Destroys each value and frees each entry; a null entry is ignored.
    class Deleter : public VoidPtrMap::ForEachFunc {
      public:
        int void_call(VoidPtrMap::Entry* e) override {
            delete static_cast<Entry*>(e);
            return 0;
        }
    };

    // Inserts a copy of each entry into `dest`.
    class Copier : public VoidPtrMap::ForEachFunc {
      public:
        explicit Copier(PtrMap& dest) : dest(dest) {}
        int void_call(VoidPtrMap::Entry* e) override {
            Entry* from = static_cast<Entry*>(e);
            dest.insert(from->typed_key(), from->value);
            return 0;
        }

      private:
        PtrMap& dest;
    };

    // Clears `result` and stops at the first entry whose key is missing from
    // `other` or whose value differs there.
    class Equaler : public ForEachFunc {
      public:
        bool result = true;
        explicit Equaler(const PtrMap& other) : other(other) {}
        int operator()(Entry* e) override {
            const V* v = other.lookup(e->typed_key());
            if (!v || !(*v == e->value)) {
                result = false;
                return 1;
            }
            return 0;
        }

      private:
        const PtrMap& other;
    };

    explicit PtrMap(int n) : VoidPtrMap(n) {}
    PtrMap(const PtrMap& other) : VoidPtrMap(other.buckets()) {
        Copier copier(*this);
        other.for_each_const(copier);
    }
    PtrMap& operator=(const PtrMap&) = delete;
    ~PtrMap() {
        Deleter deleter;
        for_each(deleter);
    }

    static unsigned int hash(const K* key) {
        return static_cast<unsigned int>(reinterpret_cast<uword>(key) >> 4);
    }

    using VoidPtrMap::insert;
    using VoidPtrMap::lookup;

    // Adds an entry holding the key and a copy of the value; keys may repeat.
    Entry* insert(K* key, const V& value) {
        Entry* e = new Entry(key, value);
        VoidPtrMap::insert(hash(key), e);
        return e;
    }
    Entry* lookup_entry(const K* key) const {
        return static_cast<Entry*>(lookup(hash(key), const_cast<K*>(key)));
    }
    // The value of the oldest entry with this key, or null.
    V* lookup(const K* key) const {
        Entry* e = lookup_entry(key);
        return e ? &e->value : nullptr;
    }

    // True when every entry here has an entry with the same key and an equal
    // value in `other`.
    bool operator==(const PtrMap& other) const {
        Equaler eq(other);
        for_each_const(eq);
        return eq.result;
    }
};

// Interned names to texts.
typedef PtrMap<InString, String> StringMap;
