// A map from addresses to values for the caches of one parse or one
// placement: open addressing over one array, keys never removed, so a
// lookup reads one or two neighbouring slots instead of a chain of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sheetloom_metafile {

template <class V>
class PtrMap {
 public:
  // The value stored for `key`, or null. Valid until the next insert.
  V* find(const void* key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = index(key);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (!s.key) return nullptr;
    }
  }

  // Stores `value` for a key that is not null and not yet present. The
  // reference is valid until the next insert.
  V& insert(const void* key, V value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = index(key);
    while (slots_[i].key) i = (i + 1) & mask();
    slots_[i].key = key;
    slots_[i].value = std::move(value);
    ++size_;
    return slots_[i].value;
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };

  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t index(const void* key) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(key);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask();
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    size_ = 0;
    for (Slot& s : old) {
      if (s.key) insert(s.key, std::move(s.value));
    }
  }

  std::vector<Slot> slots_;  // a power of two long, at most half full
  std::size_t size_ = 0;
};

}  // namespace sheetloom_metafile
