// The one way into the reader: the bytes of a .pptx in, a presentation out.
// Only three things fail an import (a package that does not open, a main
// part that is missing or not XML, a main part that is no presentation);
// anything else missing or damaged is skipped and the rest is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/presentation.h"
#include "pptx/error.h"

namespace sheetloom_pptx {

// The deck, or why it could not be read at all.
Result<sheetloom_model::Presentation> import(std::span<const std::uint8_t> bytes);

namespace read {

struct Imported {
  sheetloom_model::Presentation presentation;
  // Slide parts the deck lists but that did not load, in list order, as the
  // relationship named them.
  std::vector<std::string> skipped;
};

Result<Imported> import_checked(std::span<const std::uint8_t> bytes);

}  // namespace read
}  // namespace sheetloom_pptx
