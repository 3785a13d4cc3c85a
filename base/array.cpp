/*
 * Keeps a growable heap byte buffer: realloc sets its capacity exactly, grow_to_ool picks a larger
 * one, and trim shrinks it to size.
 */
#include "base/array.h"

#include <cstdlib>

#include "base/xception.h"

ByteArray::ByteArray(const ByteArray& other) {
    if (other.size == 0) return;
    realloc(other.size);
    std::memcpy(data, other.data, other.size);
    size = other.size;
}

ByteArray::~ByteArray() {
    std::free(data);
}

void ByteArray::realloc(uword new_capacity) {
    static const char* const kWhere = "void ByteArray::realloc(uword)";
    // An unchanged capacity only warns, with no reallocation.
    if (new_capacity == capacity) {
        Xception::warning(kWhere, "spurious realloc");
        return;
    }
    if (new_capacity == 0) {
        std::free(data);
        data = nullptr;
        capacity = 0;
        return;
    }
    char* block = static_cast<char*>(std::realloc(data, new_capacity));
    // When std::realloc fails it leaves the old block allocated, so data and capacity still
    // describe it.
    if (!block)
        throw StrXception(__FILE__, kWhere, __LINE__,
                          "out of memory (current size %lu bytes, failed allocation of %lu bytes)",
                          capacity, new_capacity);
    data = block;
    capacity = new_capacity;
}

void ByteArray::grow_to_ool(uword needed) {
    uword n;
    if (capacity == 0) {
        // Capacity 0 and needed 10 gives 32; capacity 32 and needed 100 doubles to 64, then 128.
        n = needed <= 32 ? 32 : needed;
    } else {
        n = capacity;
        do n *= 2;
        while (n < needed);
    }
    realloc(n);
}

void ByteArray::trim() {
    if (size < capacity) realloc(size);
}
