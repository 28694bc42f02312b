// Archives for the package tests, written by Python's zipfile from a JSON
// layout (tools/make_zip.py), and the package warnings a test provokes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sheetloom_pptx::testing {

using Bytes = std::vector<std::uint8_t>;

// The archive tools/make_zip.py writes for `layout_json`; fails the calling
// test (and returns nothing) when Python cannot make it.
Bytes make_zip(std::string_view layout_json);

Bytes read_bytes(const std::filesystem::path& file);

// The corpus of real decks, or an empty path when it is not there.
std::filesystem::path corpus_dir();

// Collects every warning written while it lives, as "target|text".
class Warnings {
 public:
  Warnings();
  ~Warnings();
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  std::vector<std::string> texts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sheetloom_pptx::testing
