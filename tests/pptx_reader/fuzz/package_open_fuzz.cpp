// Package::open on any bytes, then every question a reader asks of each part:
// it refuses with the not-a-package kind or opens, and no lookup crashes,
// hangs or escapes its limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pptx/log.h"
#include "pptx/opc.h"

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Warnings are formatted as usual but not printed: a million inputs would
// otherwise spend their time on standard error.
const bool kQuiet = [] {
  sheetloom_pptx::log::set_sink([](std::string_view, std::string_view) {});
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sheetloom_pptx::opc::Package;
  (void)kQuiet;
  auto package = Package::open({data, size});
  if (!package.ok()) {
    if (package.error().kind != sheetloom_pptx::PptxError::Kind::NotAPackage)
      fault("refused with another kind", package.error().display());
    return 0;
  }
  for (std::string_view key : package->keys()) {
    // A stored backslash can never be asked for: lookups turn it into '/'.
    if (key.find('\\') == std::string_view::npos) {
      if (!package->get(key)) fault("a listed part cannot be got", key);
      if (!package->original_name(key)) fault("a listed part has no name", key);
    }
    (void)package->xml(key);
    for (const auto& rel : package->rels(key).items) {
      if (!rel.external && rel.target_part.starts_with('/')) fault("a target left the package root", rel.target_part);
    }
    (void)package->content_type(key);
  }
  (void)package->rels("");
  return 0;
}
