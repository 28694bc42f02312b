// xml::parse on any bytes: it refuses or builds a tree, never crashes or
// hangs; whatever it builds, write_el turns into XML that parses again, and
// that second reading writes back the same bytes (text holding a CR aside:
// a character reference keeps one, and the written CR reads back as LF).
#include "pptx/xml.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sheetloom_pptx;
  auto doc = xml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) {
    if (doc.error().kind != PptxError::Kind::MalformedXml) fault("wrong error kind", doc.error().display());
    return 0;
  }
  std::string written;
  xml::write_el(doc->root, written);
  auto again = xml::parse(written);
  if (!again) fault("written tree does not parse", again.error().display());
  if (written.find('\r') != std::string::npos) return 0;
  std::string rewritten;
  xml::write_el(again->root, rewritten);
  if (rewritten != written) fault("second writing differs", rewritten);
  return 0;
}
