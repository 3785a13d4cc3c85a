#pragma once
// A 64-bit hash that ops extend with everything their output depends on.
#include <cstddef>
#include <cstdint>

namespace DD {
namespace Image {

class Hash {
  public:
    Hash() { reset(); }
    void reset() { value_ = 0xcbf29ce484222325ull; }  // FNV-1a offset basis

    void append(const void* data, size_t size);
    void append(float v) { append(&v, sizeof v); }
    void append(double v) { append(&v, sizeof v); }
    void append(int v) { append(&v, sizeof v); }
    void append(unsigned v) { append(&v, sizeof v); }
    void append(bool v) { append(&v, sizeof v); }
    void append(const char* text);  // a null text hashes like ""
    void append(const Hash& h) { append(&h.value_, sizeof h.value_); }

    uint64_t value() const { return value_; }
    bool operator==(const Hash& o) const { return value_ == o.value_; }
    bool operator!=(const Hash& o) const { return value_ != o.value_; }

  private:
    uint64_t value_;
};

}  // namespace Image
}  // namespace DD
