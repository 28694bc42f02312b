/*
 * Checks that an error's display text carries a prefix chosen by its kind, and that warnings reach
 * a replaceable sink, formatted and with their target, unless logging is switched off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pptx/error.h"
#include "pptx/log.h"

namespace sheetloom_pptx {
namespace {

TEST(ReaderErrors, DisplayTextNamesTheKind) {
  struct Case {
    PptxError::Kind kind;
    const char* display;
  } cases[] = {
      {PptxError::Kind::NotAPackage, "not a PPTX file: m"},
      {PptxError::Kind::Unsupported, "unsupported: m"},
      {PptxError::Kind::WriteFailed, "write failed: m"},
      {PptxError::Kind::MalformedXml, "malformed XML: m"},
  };
  for (const auto& c : cases) EXPECT_EQ((PptxError{c.kind, "m"}.display()), c.display);
}

TEST(ReaderWarnings, GoToTheSinkWithTheirTargetUntilSilenced) {
  std::vector<std::string> seen;
  auto previous = log::set_sink([&](std::string_view target, std::string_view text) {
    seen.push_back(std::string(target) + "|" + std::string(text));
  });
  log::warn(log::kOpc, "pptx: part {} skipped", "a.xml");
  log::set_enabled(false);
  log::warn(log::kRead, "pptx: {}", "never formatted");
  log::set_enabled(true);
  // The earlier sink goes back before the asserts: this one holds a reference to the local `seen`,
  // and a failing ASSERT_EQ returns at once.
  log::set_sink(previous);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "sheetloom_pptx::opc|pptx: part a.xml skipped");
}

}  // namespace
}  // namespace sheetloom_pptx
