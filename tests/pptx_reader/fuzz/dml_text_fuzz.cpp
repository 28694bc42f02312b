// Any XML through the text reader: every element is handed to the reader
// its name calls for (a txBody to text_body, an lvl2pPr to ppr, ...), and
// the root to text_body whatever it is. None of them may crash, and a text
// run never keeps a line feed or a vertical tab.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/dml_text.h"
#include "pptx/xml.h"

namespace {

using namespace sheetloom_pptx;
namespace text = sheetloom_model::text;

void check_runs(const text::Paragraph& p) {
  for (const text::Run& run : p.runs) {
    if (run.kind.is<text::RunKind::Text>() &&
        (run.text.empty() || run.text.find_first_of("\n\v") != std::string::npos)) {
      std::fputs("a text run is empty or holds a line break\n", stderr);
      std::abort();
    }
  }
}

void read_element(read::Imp& imp, const read::Part& part, const xml::El& el) {
  std::string_view name = el.local();
  if (name == "txBody") {
    for (const text::Paragraph& p : read::dml::text_body(imp, part, el).paragraphs) check_runs(p);
  } else if (name == "p") {
    check_runs(read::dml::paragraph(imp, part, el));
  } else if (name == "lstStyle" || name.ends_with("Style")) {
    (void)read::dml::list_style(imp, part.rels, el);
  } else if (name.ends_with("pPr")) {
    (void)read::dml::ppr(imp, part.rels, el);
  } else if (name == "rPr" || name == "defRPr" || name == "endParaRPr") {
    (void)read::dml::rpr(imp, part.rels, el);
  } else if (name.starts_with("hlink")) {
    (void)read::dml::hyperlink(imp, part.rels, el);
  }
}

read::Part sample_part() {
  read::Part part;
  part.name = "ppt/slides/slide1.xml";
  part.root_attrs = {{"xmlns:a", "urn:a"}, {"xmlns:m", "urn:m"}};
  part.rels.items.push_back({"rId1", "hyperlink", "t/hyperlink", "https://example.com/", "https://example.com/", true});
  part.rels.items.push_back({"rId2", "slide", "t/slide", "slide2.xml", "ppt/slides/slide2.xml", false});
  part.rels.items.push_back({"rId3", "image", "t/image", "../media/a.png", "ppt/media/a.png", false});
  part.rels.items.push_back({"rId4", "image", "t/image", "https://example.com/b.png", "https://example.com/b.png", true});
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = xml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  static const opc::Package package;
  static const read::Part part = sample_part();
  read::Imp imp(package);
  imp.slide_ids.emplace("ppt/slides/slide2.xml", sheetloom_model::SlideId{258});
  imp.custom_show_names.emplace("0", "Show");

  const xml::El& root = parsed.value().root;
  (void)read::dml::text_body(imp, part, root);
  // Parsed trees are at most 256 levels deep, so this walk is bounded too.
  std::vector<const xml::El*> pending{&root};
  while (!pending.empty()) {
    const xml::El* el = pending.back();
    pending.pop_back();
    read_element(imp, part, *el);
    el->for_each_child([&](const xml::El& child) { pending.push_back(&child); });
  }
  return 0;
}
