/*
 * Keeps an image budget and a nesting depth per thread, handed out by reference.
 */
#include "metafile/plus_objects.h"

namespace sheetloom_metafile::plus {

std::uint64_t& image_budget() {
  thread_local std::uint64_t budget = image_budget_total;
  return budget;
}

int& nesting() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace sheetloom_metafile::plus
