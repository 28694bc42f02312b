// The fuzz input read front to back: single bytes and native doubles, each
// reading as 0 once the input runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace render_fuzz {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  double real() {
    double value = 0;
    if (size_ >= sizeof value) {
      std::memcpy(&value, data_, sizeof value);
      data_ += sizeof value;
      size_ -= sizeof value;
    } else {
      size_ = 0;
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace render_fuzz
