#pragma once
// An allocator for large buffers that start as zeros: its blocks come from
// calloc, whose large blocks are fresh pages of the system's that read as
// zeros until written, and the elements a vector adds are not written. A
// frame's rows that nothing draws then never cost a page.
//
// The elements a resize adds hold what the block holds: zeros in a block of
// the vector's own making, whatever was there before in a block it already
// had. Grow such a vector only into a fresh block (construct it, or swap one
// in), or fill what it adds.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

template <class T>
struct ZeroPageAllocator {
    using value_type = T;

    ZeroPageAllocator() = default;
    template <class U>
    ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }

    // Default-initialised: a float added by a resize is left as the block has it.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const ZeroPageAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const ZeroPageAllocator<U>&) const noexcept {
        return false;
    }
};
