// The SmartArt data-model readers on any XML: the outline never lists a node
// twice or past its ceilings, pictures point into the outline once per node,
// the kind and variant helpers answer any identifier the model carries, and
// stripping drawing references leaves none behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "pptx/dgm.h"
#include "pptx/xml.h"

namespace {

[[noreturn]] void dgm_fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool holds_drawing_ref(const sheetloom_pptx::xml::El& el, int depth) {
  if (depth > sheetloom_pptx::xml::kMaxWalkDepth) return false;
  bool found = false;
  el.for_each_child([&](const sheetloom_pptx::xml::El& child) {
    if (found) return;
    found = (child.is("ext") && child.find("dataModelExt")) || holds_drawing_ref(child, depth + 1);
  });
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dgm = sheetloom_pptx::dgm;
  auto parsed = sheetloom_pptx::xml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  sheetloom_pptx::xml::Doc doc = std::move(parsed.value());

  auto outline = dgm::outline_ids(doc);
  if (outline.size() > dgm::kMaxNodes) dgm_fault("more nodes than the ceiling");
  std::unordered_set<std::string> ids;
  for (const auto& [id, node] : outline) {
    if (!ids.insert(id).second) dgm_fault("a node listed twice");
    if (node.level > dgm::kMaxLevel) dgm_fault("a level past 8");
  }
  std::unordered_set<std::size_t> pictured;
  for (const auto& [index, rel] : dgm::node_pictures(doc))
    if (index >= outline.size() || !pictured.insert(index).second) dgm_fault("a picture outside the outline or repeated");

  for (const auto* pr_set : doc.root.find_all("prSet")) {
    std::string_view layout = pr_set->attr("loTypeId").value_or("");
    if (dgm::kind_for(layout, pr_set->attr("loCatId").value_or("")).empty()) dgm_fault("no kind");
    (void)dgm::style_for(pr_set->attr("qsTypeId").value_or(""));
    std::string colours = dgm::colors_for(pr_set->attr("csTypeId").value_or(""));
    if (!colours.empty() && !colours.starts_with("accent") && !colours.starts_with("range")) dgm_fault("an odd colour variant");
  }

  sheetloom_pptx::read::shapes::strip_drawing_refs(doc.root);
  if (holds_drawing_ref(doc.root, 0)) dgm_fault("a drawing reference survived");
  return 0;
}
