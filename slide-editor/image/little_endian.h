// Little-endian fields of a byte span. A field that does not fit reads as 0;
// callers that need the difference ask `has` first.
#pragma once

#include <cstdint>
#include <span>

namespace sheetloom_image {

class LittleEndian {
 public:
  LittleEndian() = default;
  explicit LittleEndian(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> span() const { return data_; }
  std::uint64_t size() const { return data_.size(); }
  // Whether `len` bytes from `offset` lie inside; sums that overflow do not.
  bool has(std::uint64_t offset, std::uint64_t len) const {
    return offset <= data_.size() && len <= data_.size() - offset;
  }
  std::uint16_t u16(std::uint64_t at) const {
    return has(at, 2) ? static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8)) : 0;
  }
  std::uint32_t u32(std::uint64_t at) const {
    if (!has(at, 4)) return 0;
    return std::uint32_t{data_[at]} | (std::uint32_t{data_[at + 1]} << 8) | (std::uint32_t{data_[at + 2]} << 16) |
           (std::uint32_t{data_[at + 3]} << 24);
  }
  std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }

 private:
  std::span<const std::uint8_t> data_;
};

}  // namespace sheetloom_image
