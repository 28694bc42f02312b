/*
 * Answers the text layout's requests for field text from values captured at construction. The
 * clock is read at most once, there, so date fields of one slide agree on the moment. An
 * unrecognised type yields nothing, which differs from an empty footer, returned as an empty
 * string.
 */
#include "render/fields.h"

#include <limits>
#include <utility>

namespace sheetloom_render {

namespace datetime = sheetloom_text::datetime;

SlideFields::SlideFields(std::uint32_t slide_number, std::string footer, const RenderOptions& options)
    : footer_(std::move(footer)),
      date_text_(options.date_text),
      date_time_(options.date_time ? options.date_time : datetime::DateTime::now_local()),
      slide_number_(slide_number) {}

std::optional<std::string> SlideFields::field(std::string_view type) const { return field_in(type, std::nullopt); }

std::optional<std::string> SlideFields::field_in(std::string_view type,
                                                 std::optional<std::string_view> language) const {
  if (type == "slidenum") return std::to_string(slide_number_);
  if (datetime::is_date_field(type)) {
    // A fixed date text stands for every date field, whatever its format.
    if (date_text_) return date_text_;
    if (!date_time_) return std::nullopt;
    return datetime::field_text(type, language, *date_time_);
  }
  if (type == "footer") return footer_;
  return std::nullopt;
}

std::uint32_t slide_number(std::uint32_t first, std::size_t index) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (index > kMax) return std::uint32_t(kMax);
  // With index held to 32 bits this sum cannot overflow 64; first 1 and index 4 give 5.
  const std::uint64_t sum = std::uint64_t{first} + std::uint64_t{index};
  return sum > kMax ? std::uint32_t(kMax) : std::uint32_t(sum);
}

}  // namespace sheetloom_render
