// `slide-editor dump`: a deck read through the importer and printed as JSON,
// for developers and for tests that hold the reader against other readings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace slide_editor {

struct DumpError {
  std::string message;  // the reader's own text, "not a PPTX file: …"
};

// The whole model as indented JSON, or why the deck did not import. Warnings
// the import writes are collected into the output instead of standard error.
std::variant<std::string, DumpError> dump_json(std::span<const std::uint8_t> bytes);

// The figures other readers can check: the number of slides and, per slide,
// its top-level shapes, the texts of its text bodies and its chart series.
// The import's warnings go to standard error, one a line.
std::variant<std::string, DumpError> dump_counts(std::span<const std::uint8_t> bytes);

}  // namespace slide_editor
