// Numbers as the package's XML writes them: ids and slide ids are unsigned
// 32-bit decimals with an optional "+" and nothing around them.
#pragma once

#include "core/text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace pptx_file {

inline std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto value = core::parse_unsigned_decimal(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace pptx_file
