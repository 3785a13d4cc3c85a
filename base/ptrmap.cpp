/*
 * VoidPtrMap keeps its bucket heads in one malloc'd block: a Table record followed directly by 2^k
 * list heads. The caller owns every entry, supplies the hash, and gets each entry linked at the
 * tail of bucket hash & mask. lookup, remove and for_each_value scan a single bucket from head to
 * tail, so the oldest entry with a given key is found first. clear and the walks visit every
 * bucket in order.
 */
#include "base/ptrmap.h"

#include <cstdlib>
#include <new>

VoidPtrMap::VoidPtrMap(int n) {
    u32 k = 0;
    // k becomes the smallest power-of-two exponent covering n. For example n=5 gives k=3 and 8
    // buckets, and n <= 1 gives k=0, one bucket and mask 0.
    if (n >= 2)
        while ((1u << k) < unsigned(n)) k++;
    u32 count = 1u << k;
    table = static_cast<Table*>(std::malloc(sizeof(Table) + count * sizeof(ListLink)));
    if (!table) throw std::bad_alloc();
    table->log2_size = k;
    table->mask = count - 1;
    ListLink* heads = table->heads();
    // Self-linked heads mark empty buckets, which is the test empty() relies on.
    for (u32 i = 0; i < count; i++) heads[i].next = heads[i].prev = &heads[i];
}

VoidPtrMap::~VoidPtrMap() {
    std::free(table);
}

VoidPtrMap::Entry* VoidPtrMap::insert(unsigned int hash, Entry* e) {
    // No existing entry is checked, so a repeated key goes behind the earlier ones.
    bucket(hash)->link_before(e);
    return e;
}

VoidPtrMap::Entry* VoidPtrMap::lookup(unsigned int hash, void* key) const {
    ListLink* head = bucket(hash);
    for (ListLink* l = head->next; l != head; l = l->next)
        if (static_cast<Entry*>(l)->key == key) return static_cast<Entry*>(l);
    return nullptr;
}

VoidPtrMap::Entry* VoidPtrMap::remove(unsigned int hash, void* key) {
    Entry* e = lookup(hash, key);
    if (e) e->unlink();
    return e;
}

// Each entry is left self-linked, so a later unlink() on it changes nothing.
void VoidPtrMap::clear() {
    ListLink* heads = table->heads();
    for (u32 i = 0; i <= table->mask; i++) {
        for (ListLink* l = heads[i].next; l != &heads[i];) {
            ListLink* next = l->next;
            l->next = l->prev = l;
            l = next;
        }
        heads[i].next = heads[i].prev = &heads[i];
    }
}

bool VoidPtrMap::empty() const {
    ListLink* heads = table->heads();
    for (u32 i = 0; i <= table->mask; i++)
        if (heads[i].next != &heads[i]) return false;
    return true;
}

VoidPtrMap::ForEachFunc& VoidPtrMap::for_each(ForEachFunc& f) {
    return for_each_const(f);
}

VoidPtrMap::ForEachFunc& VoidPtrMap::for_each_const(ForEachFunc& f) const {
    ListLink* heads = table->heads();
    for (u32 i = 0; i <= table->mask; i++) {
        for (ListLink* l = heads[i].next; l != &heads[i];) {
            ListLink* next = l->next;  // the call may free l
            // The walk stops at the first non-zero result, and f is returned either way so the
            // caller can read any state it gathered.
            if (f.void_call(static_cast<Entry*>(l))) return f;
            l = next;
        }
    }
    return f;
}

VoidPtrMap::ForEachFunc& VoidPtrMap::for_each_value(unsigned int hash, void* key, ForEachFunc& f) {
    // Other keys that share the bucket are skipped, but their successors are still read before
    // each call.
    ListLink* head = bucket(hash);
    for (ListLink* l = head->next; l != head;) {
        ListLink* next = l->next;
        Entry* e = static_cast<Entry*>(l);
        if (e->key == key && f.void_call(e)) return f;
        l = next;
    }
    return f;
}
