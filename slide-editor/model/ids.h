// The small records the rest of the model refers to by value: the one id
// space of a presentation, the media table's entries with their shared,
// never-changed bytes, and the package parts kept whole as text.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sheetloom_model {

// Slides, masters, layouts, shapes and media items draw their ids from one
// counter per presentation: the largest id given out so far.
inline constexpr std::uint32_t kLastId = std::numeric_limits<std::uint32_t>::max();

// Takes the next id: the counter plus one, stored back. At the largest id
// the counter stays where it is and that id is handed out again, so callers
// that must not reuse an id check `counter == kLastId` first.
std::uint32_t next_id(std::uint32_t& counter);

enum class SlideId : std::uint32_t {};
enum class MediaId : std::uint32_t {};

// Bytes that never change once made and are shared by every copy: copying a
// model copies the handle (an atomic count), never the media. Safe to read
// from several threads.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::vector<std::uint8_t> bytes);
  // Bytes inside a block someone else made, kept alive by `data` (an
  // aliasing pointer into that block): nothing is copied. The block must
  // never change while any handle to it lives.
  SharedBytes(std::shared_ptr<const std::uint8_t> data, std::size_t size);
  static SharedBytes copy_of(std::span<const std::uint8_t> bytes);
  static SharedBytes copy_of(std::string_view bytes);

  std::span<const std::uint8_t> span() const;
  std::string_view view() const;
  const std::uint8_t* data() const { return span().data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size() == 0; }
  // Whether both hold the very same bytes of one buffer (not merely equal
  // bytes).
  bool shares_with(const SharedBytes& other) const {
    return data_ == other.data_ && size_ == other.size_ && !data_.owner_before(other.data_) &&
           !other.data_.owner_before(data_);
  }

  // Equal bytes, whether shared or not.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b);

 private:
  std::shared_ptr<const std::uint8_t> data_;
  std::size_t size_ = 0;
};

// One entry of the presentation's media table. Items are never changed once
// added; pictures, fills, bullets, clips, sounds and fonts point at them by id.
struct MediaItem {
  std::string name;  // the last '/' segment of the part name or link
  std::string content_type;
  std::optional<std::string> link;  // a linked item's address; it has no bytes
  SharedBytes bytes;
  MediaId id{};

  friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view bytes);

// One package part kept whole as text, never interpreted.
struct KeptPart {
  std::string name;  // without leading '/'
  std::string content_type;
  std::string content;
  std::string relationship_type;  // empty for parts reached through another kept part
  bool from_package = false;      // the package's own relationship, not the presentation's

  // Only text parts are kept: bytes that are not UTF-8 give no part.
  static std::optional<KeptPart> make(std::string name, std::string content_type, std::string_view bytes,
                                      std::string relationship_type, bool from_package);

  friend bool operator==(const KeptPart&, const KeptPart&) = default;
};

}  // namespace sheetloom_model
