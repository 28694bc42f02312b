// Small text helpers shared by the package's files.
#pragma once

#include <string>
#include <string_view>

namespace sheetloom_pptx::opc::detail {

// Strips leading slashes and folds ASCII letters to lower case, so that part names can be keyed
// and compared alike; bytes outside A to Z pass unchanged, which leaves multi-byte UTF-8 intact.
inline std::string_view without_leading_slashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The length test also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

}  // namespace sheetloom_pptx::opc::detail
