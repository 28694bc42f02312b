#include "model/numfmt.h"

namespace sheetloom_model::numfmt {

std::string format(std::string_view, std::optional<std::string_view>, double) { return {}; }

std::string fixed(const std::vector<Tok>&, std::size_t, std::size_t, std::string_view, std::string_view, double) {
  return {};
}

}  // namespace sheetloom_model::numfmt
