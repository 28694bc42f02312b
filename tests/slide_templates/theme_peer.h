// A .pptx theme as xmllint reads it from the parts unzip gives: the theme
// part found through the first master (else the presentation), its colours
// by name and its body (else title) typeface. Defined in theme_test.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace theme_peer {

std::optional<std::string> theme_by_peer(const std::filesystem::path& deck);
std::vector<std::string> scheme_by_peer(const std::string& theme, const std::vector<std::string_view>& names);
std::optional<std::string> font_by_peer(const std::string& theme);

}  // namespace theme_peer
