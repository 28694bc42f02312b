// Any XML through markup compatibility, keeping and the comment reader: none
// of them crashes or runs away, and after resolving without relationships no
// AlternateContent is left below the root for a reader to meet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pptx/read/context.h"
#include "pptx/read/tags.h"
#include "pptx/xml.h"

namespace {

using namespace sheetloom_pptx;

opc::Rels model_rels() {
  opc::Rels rels;
  rels.items.push_back({"rId1", "model3d", "t/model3d", "m.glb", "ppt/media/m.glb", false});
  rels.items.push_back({"rId4", "image", "t/image", "a.png", "ppt/media/a.png", false});
  return rels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = xml::parse(bytes);
  if (!parsed.ok()) return 0;
  xml::Doc with_rels = parsed.value();
  xml::Doc plain = std::move(parsed.value());

  static const opc::Rels rels = model_rels();
  read::resolve_mc_rels(with_rels.root, 0, &rels);
  read::resolve_mc_rels(plain.root, 0, nullptr);
  // The root itself is never replaced: a part whose root is an alternate is
  // not a part any reader takes.
  if (plain.root.find("AlternateContent")) {
    std::fputs("an AlternateContent survived resolving\n", stderr);
    std::abort();
  }

  (void)read::rel_refs(with_rels.root);
  (void)read::keep_xml(with_rels.root, with_rels.root.attrs);
  read::read_comments::Authors authors;
  authors["0"] = {"a", "b"};
  plain.root.for_each_child([&](const xml::El& child) { (void)read::read_comments::one(child, authors, 0, 12700); });
  (void)read::choice_has_model3d(with_rels.root, rels);
  return 0;
}
