// The text of a slide's fields: slide number, dates and footer, as the
// text layout asks for them while it lays out the slide's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/render.h"
#include "text/datetime.h"
#include "text/layout.h"

namespace sheetloom_render {

class SlideFields final : public sheetloom_text::Fields {
 public:
  // The date-time is the options' fixed one, else the local time now.
  SlideFields(std::uint32_t slide_number, std::string footer, const RenderOptions& options);

  std::optional<std::string> field(std::string_view type) const override;
  std::optional<std::string> field_in(std::string_view type, std::optional<std::string_view> language) const override;

 private:
  std::string footer_;
  std::optional<std::string> date_text_;
  std::optional<sheetloom_text::datetime::DateTime> date_time_;
  std::uint32_t slide_number_ = 0;
};

// The number a slide shows: the deck's first slide number plus the slide's
// index, 4,294,967,295 when that does not fit in 32 bits.
std::uint32_t slide_number(std::uint32_t first, std::size_t index);

}  // namespace sheetloom_render
