#pragma once
// Growable arrays over the system allocator, and a single-owner pointer.
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "base/types.h"

// A growable byte buffer: capacity doubles from 32 bytes.
class ByteArray {
  public:
    char* data = nullptr;  // null when capacity is 0
    uword capacity = 0;
    uword size = 0;

    ByteArray() = default;
    ByteArray(const ByteArray& other);  // capacity becomes exactly other's size
    ByteArray& operator=(const ByteArray&) = delete;
    ~ByteArray();

    // Sets the capacity to exactly new_capacity (0 frees the block).
    void realloc(uword new_capacity);
    // Growth path for a needed size above the capacity.
    void grow_to_ool(uword needed);
    void trim();

    void grow_to(uword needed) {
        if (needed > capacity) grow_to_ool(needed);
    }
    void append(const void* bytes, uword n) {
        grow_to(size + n);
        std::memcpy(data + size, bytes, n);
        size += n;
    }
};

// A packed sequence of T over a ByteArray. Elements are trivially relocatable:
// growth moves them with realloc, never by copy construction.
template <typename T>
class Array : private ByteArray {
  public:
    Array() = default;
    Array(const Array& other) : ByteArray() {
        if (other.size == 0) return;
        realloc(other.size);
        for (const T& v : other) new (data + size) T(v), size += sizeof(T);
    }
    Array& operator=(const Array& other) {
        if (this != &other) {
            clear();
            for (const T& v : other) append(v);
        }
        return *this;
    }
    ~Array() { clear(); }

    int len() const { return int(size / sizeof(T)); }
    T& operator[](int i) { return elements()[i]; }
    const T& operator[](int i) const { return elements()[i]; }
    T* begin() { return elements(); }
    T* end() { return elements() + len(); }
    const T* begin() const { return elements(); }
    const T* end() const { return elements() + len(); }

    // Appends a value-initialised element and returns it.
    T& append() {
        grow_to(size + sizeof(T));
        T* slot = new (data + size) T();
        size += sizeof(T);
        return *slot;
    }
    void append(const T& v) {
        if (&v >= begin() && &v < end()) {  // growing would move v
            T copy(v);
            append(copy);
            return;
        }
        grow_to(size + sizeof(T));
        new (data + size) T(v);
        size += sizeof(T);
    }
    // Destroys every element; keeps the block.
    void clear() {
        if (!std::is_trivially_destructible<T>::value)
            for (T& v : *this) v.~T();
        size = 0;
    }

    using ByteArray::capacity;
    using ByteArray::trim;
    uword byte_size() const { return size; }

  private:
    T* elements() { return reinterpret_cast<T*>(data); }
    const T* elements() const { return reinterpret_cast<const T*>(data); }
};

// Single owner of one heap object.
template <typename T>
class scoped_ptr {
  public:
    explicit scoped_ptr(T* p = nullptr) : ptr(p) {}
    scoped_ptr(const scoped_ptr&) = delete;
    scoped_ptr& operator=(const scoped_ptr&) = delete;
    ~scoped_ptr() { delete ptr; }

    void reset(T* p = nullptr) {
        if (p == ptr) return;
        T* old = ptr;
        ptr = p;
        delete old;
    }
    T* release() {
        T* p = ptr;
        ptr = nullptr;
        return p;
    }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }

  private:
    T* ptr;
};
