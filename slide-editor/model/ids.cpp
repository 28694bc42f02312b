/*
 * Supplies id counting, shared read-only byte buffers and the UTF-8 check that decides whether a
 * part can be kept as text. The SharedBytes factories copy into a vector and pass it to the owning
 * constructor, while span is the single access path that view and comparison build on.
 */
#include "model/ids.h"

#include <algorithm>
#include <utility>

namespace sheetloom_model {

// Stops at kLastId instead of wrapping; from then on each call returns that same value, so ids are
// no longer distinct.
std::uint32_t next_id(std::uint32_t& counter) {
  if (counter != kLastId) ++counter;
  return counter;
}

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
  auto buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  size_ = buffer->size();
  const std::uint8_t* start = buffer->data();
  // The aliasing constructor points at the bytes but shares ownership of the vector. Size and
  // start are read first because the buffer is moved here.
  data_ = std::shared_ptr<const std::uint8_t>(std::move(buffer), start);
}

// A null pointer forces the size to 0. This reads data_, so data_ must be declared before size_.
SharedBytes::SharedBytes(std::shared_ptr<const std::uint8_t> data, std::size_t size)
    : data_(std::move(data)), size_(data_ ? size : 0) {}

SharedBytes SharedBytes::copy_of(std::span<const std::uint8_t> bytes) {
  return SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::copy_of(std::string_view bytes) {
  return SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::span<const std::uint8_t> SharedBytes::span() const {
  if (!data_) return {};
  return {data_.get(), size_};
}

std::string_view SharedBytes::view() const {
  const auto bytes = span();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
  return a.shares_with(b) || std::ranges::equal(a.span(), b.span());
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input fails before its missing bytes are read.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80 decodes to 0, below the
    // least of 0x80, and fails; E2 82 AC gives 0x20AC and passes.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<KeptPart> KeptPart::make(std::string name, std::string content_type, std::string_view bytes,
                                       std::string relationship_type, bool from_package) {
  // Bytes that are not UTF-8 give no part at all; empty input is valid.
  if (!is_utf8(bytes)) return std::nullopt;
  return KeptPart{std::move(name), std::move(content_type), std::string(bytes), std::move(relationship_type),
                  from_package};
}

}  // namespace sheetloom_model
