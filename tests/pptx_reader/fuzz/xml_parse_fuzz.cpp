// xml::parse on any bytes: it refuses or builds a tree, never crashes or
// hangs; whatever it builds, write_el turns into XML that parses again. The
// first writing may still change on a second round (characters XML cannot
// hold are dropped, leaving an empty element; a CR from a character
// reference is written raw and reads back as LF); from then on the writing
// is stable.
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
  std::string second;
  xml::write_el(again->root, second);
  auto third_doc = xml::parse(second);
  if (!third_doc) fault("second writing does not parse", third_doc.error().display());
  std::string third;
  xml::write_el(third_doc->root, third);
  if (third != second) fault("writing is not stable", third);
  return 0;
}
