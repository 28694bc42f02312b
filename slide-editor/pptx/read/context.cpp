/*
 * Settles markup compatibility in parsed parts and turns single elements into fragments that stand
 * alone. load parses a part and passes its tree and relationships to resolve_mc_rels, which
 * rewrites children from the root down, so readers meet the chosen branches. A Part built on that
 * tree copies the root's attributes and gathers the prefixed declarations made below it;
 * keep_inner offers both lists to keep_with, which adds those the fragment needs. The recursive
 * walks carry a depth that bounds them.
 */
#include "pptx/read/context.h"

#include "pptx/log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <unordered_set>

namespace sheetloom_pptx::read {
namespace context_detail {

// Walks below a kept element or a part's root stop this deep; the model
// search inside a Choice stops much earlier.
constexpr int kMaxKeepDepth = 256;
// resolve_mc_rels leaves elements deeper than this as they are, while place drops an
// AlternateContent nested beyond it.
constexpr int kMaxMcDepth = 256;
constexpr int kMaxModelDepth = 16;

constexpr std::array<std::string_view, 10> kUnderstoodPrefixes = {
    "p14", "p15", "p159", "p188", "p1510", "a14", "a15", "a16", "c14", "cx1"};

constexpr std::array<std::string_view, 9> kRelAttrLocalNames = {
    "id", "embed", "link", "pict", "href", "dm", "lo", "qs", "cs"};

// Each step can be undone (the multiplier is odd), so different inputs never give the same output.
// Zero maps to zero, which the constant added to the length in the hasher avoids for empty text.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

// The engine is seeded once per thread and then only stepped, so making many maps neither returns
// to the random device nor needs a lock.
std::uint64_t fresh_seed() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  return generator();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A declaration's prefix: "xmlns:p14" → "p14"; nothing for anything else.
std::optional<std::string_view> declared_prefix(std::string_view name) {
  constexpr std::string_view kDecl = "xmlns:";
  if (!name.starts_with(kDecl)) return std::nullopt;
  return name.substr(kDecl.size());
}

// Attribute names, for checks that would otherwise scan a hostile element's
// attributes once per candidate.
using NameSet = std::unordered_set<std::string_view, SeededHash, std::equal_to<>>;

// The set views the names inside attrs. A reallocation would break it, because short names are
// stored in the string objects themselves and move with them.
NameSet names_of(const Attrs& attrs) {
  NameSet names;
  for (const Attr& attr : attrs) names.insert(attr.first);
  return names;
}

// Appends the attribute unless the element already carries one of its name.
// The element's attributes must have room reserved, so the names stay put.
void append_new(Attrs& attrs, NameSet& names, const Attr& attr) {
  if (names.contains(attr.first)) return;
  attrs.push_back(attr);
  names.insert(attrs.back().first);
}

// The prefixes a subtree's element and attribute names use; the reserved
// "xml" and "xmlns" prefixes of attributes need no declaration.
void collect_prefixes(const xml::El& element, int depth, std::set<std::string_view, std::less<>>& out) {
  // The cast matters: substr on the std::string itself would return a temporary and leave a
  // dangling view in the set.
  if (auto colon = element.name.find(':'); colon != std::string::npos) out.insert(std::string_view(element.name).substr(0, colon));
  for (const Attr& attr : element.attrs) {
    auto colon = attr.first.find(':');
    if (colon == std::string::npos) continue;
    std::string_view prefix = std::string_view(attr.first).substr(0, colon);
    if (prefix != "xml" && prefix != "xmlns") out.insert(prefix);
  }
  if (depth >= kMaxKeepDepth) return;
  element.for_each_child([&](const xml::El& child) { collect_prefixes(child, depth + 1, out); });
}

// A prefix that a descendant declares itself counts as used too; the extra declaration on top does
// no harm, as the nearer one wins. Between the two lists the first wins, since the second then
// finds the name already carried.
std::string keep_with(const xml::El& element, std::span<const Attr> first, std::span<const Attr> second) {
  std::set<std::string_view, std::less<>> used;
  collect_prefixes(element, 0, used);
  xml::El copy = element;
  copy.attrs.reserve(copy.attrs.size() + first.size() + second.size());
  NameSet carried = names_of(copy.attrs);
  for (std::span<const Attr> candidates : {first, second}) {
    for (const Attr& candidate : candidates) {
      auto prefix = declared_prefix(candidate.first);
      if (prefix && used.contains(*prefix)) append_new(copy.attrs, carried, candidate);
    }
  }
  std::string out;
  xml::write_el(copy, out, 0);
  return out;
}

void collect_rel_refs(const xml::El& element, int depth, std::vector<std::string>& out) {
  for (const Attr& attr : element.attrs)
    if (is_rel_attr(attr.first, attr.second)) out.push_back(attr.second);
  if (depth >= kMaxKeepDepth) return;
  element.for_each_child([&](const xml::El& child) { collect_rel_refs(child, depth + 1, out); });
}

// Gathers a subtree's declarations in document order. A prefix bound to two values lands in
// conflicting, since one binding moved to the top of a fragment would be wrong for some elements;
// its first value stays in decls until the caller removes it.
struct InnerDecls {
  Attrs decls;
  TextMap<std::size_t> index;  // name → position in decls
  std::set<std::string, std::less<>> conflicting;

  void collect(const xml::El& element, int depth) {
    for (const Attr& attr : element.attrs) {
      if (!declared_prefix(attr.first)) continue;
      auto [at, added] = index.try_emplace(attr.first, decls.size());
      if (added)
        decls.push_back(attr);
      else if (decls[at->second].second != attr.second)
        conflicting.insert(attr.first);
    }
    if (depth >= kMaxKeepDepth) return;
    element.for_each_child([&](const xml::El& child) { collect(child, depth + 1); });
  }
};

// Splits at white space and hands out views into text: "a14  p14" gives two tokens, and empty text
// gives no call.
template <class F>
void for_each_token(std::string_view text, F&& f) {
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    if (std::size_t n = xml::space_at(text.substr(i))) {
      if (i > start) f(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (i > start) f(text.substr(start, i - start));
}

bool has_chartex_data(const xml::El& element, int depth) {
  if (element.is("graphicData")) {
    auto uri = element.attr("uri");
    if (uri && uri->ends_with("/chartex")) return true;
  }
  if (depth >= kMaxMcDepth) return false;
  for (const xml::Node& node : element.children)
    if (const xml::El* child = node.element(); child && has_chartex_data(*child, depth + 1)) return true;
  return false;
}

bool acceptable_choice(const xml::El& choice) {
  std::string_view requires_ = choice.attr("Requires").value_or("");
  bool understood = true;
  // Requires="p14 a14" passes and "p14 zz" does not, as one unknown token is enough to refuse.
  for_each_token(requires_, [&](std::string_view token) {
    if (std::find(kUnderstoodPrefixes.begin(), kUnderstoodPrefixes.end(), token) == kUnderstoodPrefixes.end())
      understood = false;
  });
  if (!understood || choice.child("contentPart")) return false;
  // A chartex Choice is worth taking only when it really holds a chartex
  // frame; otherwise the Fallback's picture is the better reading.
  if (requires_.find("cx1") != std::string_view::npos) {
    bool found = false;
    choice.for_each_child([&](const xml::El& child) { found = found || has_chartex_data(child, 1); });
    return found;
  }
  return true;
}

// The branch of an AlternateContent this reader takes, or null.
xml::El* select_branch(xml::El& alternate) {
  // Choices are tried in document order and the first acceptable one wins; the Fallback is looked
  // at only when none is.
  for (xml::Node& node : alternate.children)
    if (xml::El* child = node.element(); child && child->is("Choice") && acceptable_choice(*child)) return child;
  for (xml::Node& node : alternate.children)
    if (xml::El* child = node.element(); child && child->is("Fallback")) return child;
  return nullptr;
}

// An element taken out of its wrappers would lose the namespaces they declare. The order follows
// XML scoping: its own binding stands, then the branch's, then the AlternateContent's.
void append_decls(xml::El& target, const xml::El& branch, const xml::El& alternate) {
  target.attrs.reserve(target.attrs.size() + branch.attrs.size() + alternate.attrs.size());
  NameSet carried = names_of(target.attrs);
  for (const xml::El* source : {&branch, &alternate})
    for (const Attr& attr : source->attrs)
      if (attr.first.starts_with("xmlns")) append_new(target.attrs, carried, attr);
}

// Without relationships a model cannot be recognised, so the AlternateContent is settled like any
// other.
bool keeps_model3d(const xml::El& alternate, const opc::Rels* rels) {
  if (!rels) return false;
  bool found = false;
  alternate.for_each_child([&](const xml::El& child) {
    found = found || (child.is("Choice") && choice_has_model3d(child, *rels));
  });
  return found;
}

using NodeList = decltype(xml::El::children);

// Puts a node where an element's children are rebuilt: an AlternateContent
// gives way to its branch's element children. A branch child that is itself
// an AlternateContent is settled the same way, so no reader meets one.
void place(xml::Node& node, const opc::Rels* rels, int nesting, NodeList& rebuilt) {
  xml::El* alternate = node.element();
  if (!alternate || !alternate->is("AlternateContent") || keeps_model3d(*alternate, rels)) {
    rebuilt.push_back(std::move(node));
    return;
  }
  if (nesting > kMaxMcDepth) return;
  xml::El* branch = select_branch(*alternate);
  if (!branch) return;
  for (xml::Node& picked : branch->children) {
    xml::El* child = picked.element();
    if (!child) continue;
    // Done before the recursion, so a nested AlternateContent carries these declarations and
    // passes them on to its own branch's children.
    append_decls(*child, *branch, *alternate);
    place(picked, rels, nesting + 1, rebuilt);
  }
}

// Nodes are moved out and the list is replaced at the end, so pointers to the old children are
// void afterwards. Order is kept: a branch with three elements puts three where one stood.
void replace_alternates(xml::El& element, const opc::Rels* rels, int depth) {
  NodeList rebuilt;
  rebuilt.reserve(element.children.size());
  for (xml::Node& node : element.children) place(node, rels, depth, rebuilt);
  element.children = std::move(rebuilt);
}

bool model_below(const xml::El& element, const opc::Rels& rels, int depth) {
  if (element.is("contentPart")) {
    auto id = element.attr("r:id");
    if (id && !id->empty()) {
      const opc::Rel* rel = rels.get(*id);
      if (rel && is_model3d(*rel)) return true;
    }
  }
  if (depth >= kMaxModelDepth) return false;
  for (const xml::Node& node : element.children)
    if (const xml::El* child = node.element(); child && model_below(*child, rels, depth + 1)) return true;
  return false;
}

}  // namespace context_detail

// A copied hasher keeps its source's seed, which a copied map needs to find its entries again.
SeededHash::SeededHash() : seed(context_detail::fresh_seed()) {}

std::size_t SeededHash::operator()(std::string_view text) const {
  std::uint64_t hash = seed ^ context_detail::mix(text.size() + 0x9E3779B97F4A7C15ULL);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    hash = context_detail::mix(hash ^ word) + seed;
  }
  // The bytes after the last full word, padded with zeros: 11 bytes make one word and a tail of 3.
  // The length mixed in at the start keeps a text apart from the same text followed by zero bytes.
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  return static_cast<std::size_t>(context_detail::mix(hash ^ tail ^ seed));
}

Part::Part(const opc::Package& package, std::string_view part_name, const xml::Doc& doc)
    : name(part_name), rels(package.rels(part_name)), root_attrs(doc.root.attrs) {
  context_detail::InnerDecls found;
  doc.root.for_each_child([&](const xml::El& child) { found.collect(child, 1); });
  context_detail::NameSet on_root = context_detail::names_of(doc.root.attrs);
  // A name the root carries is dropped even when its value differs, so keep_inner never meets two
  // bindings of one prefix across its lists.
  std::erase_if(found.decls, [&](const Attr& decl) {
    return found.conflicting.contains(decl.first) || on_root.contains(decl.first);
  });
  inner_decls = std::move(found.decls);
}

std::string Part::keep_inner(const xml::El& element) const {
  return context_detail::keep_with(element, root_attrs, inner_decls);
}

std::optional<xml::Doc> load(const opc::Package& package, std::string_view part_name) {
  std::optional<xml::Doc> doc = package.xml(part_name);
  if (!doc) return std::nullopt;
  opc::Rels rels = package.rels(part_name);
  // The relationships are what lets a 3-D model's AlternateContent be recognised and kept.
  resolve_mc_rels(doc->root, 0, &rels);
  return doc;
}

std::string keep_xml(const xml::El& element, std::span<const Attr> candidates) {
  return context_detail::keep_with(element, candidates, {});
}

bool keepable(std::string_view part_name) {
  std::string name = context_detail::lower_ascii(part_name);
  // Names reach here resolved; a stray leading '/' or backslash must not
  // smuggle a modelled part past the rules below.
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string_view bare = name;
  while (bare.starts_with('/')) bare.remove_prefix(1);
  if (bare.find("..") != std::string_view::npos) return false;
  // "/PPT\media\a.png" arrives here as "ppt/media/a.png" and is refused; "pptx/a.png" is not,
  // because the slash is part of the test.
  if (bare.starts_with("ppt/")) return false;
  if (bare == "docprops/core.xml" || bare == "docprops/app.xml") return false;
  return !bare.starts_with("[content_types]");
}

bool is_rel_attr(std::string_view name, std::string_view value) {
  // Without the xmlns test, a declaration such as xmlns:link would pass by its local name.
  if (value.empty() || name.starts_with("xmlns")) return false;
  auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view local = name.substr(colon + 1);
  const auto& names = context_detail::kRelAttrLocalNames;
  return std::find(names.begin(), names.end(), local) != names.end();
}

std::vector<std::string> rel_refs(const xml::El& element) {
  std::vector<std::string> ids;
  context_detail::collect_rel_refs(element, 0, ids);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void resolve_mc_rels(xml::El& element, int depth, const opc::Rels* rels) {
  if (depth > context_detail::kMaxMcDepth) return;
  bool has_alternate = false;
  element.for_each_child([&](const xml::El& child) { has_alternate = has_alternate || child.is("AlternateContent"); });
  // Must come before the descent, which then visits the chosen elements in their new place. An
  // AlternateContent kept for its model is descended into as well, so those nested inside it are
  // still settled.
  if (has_alternate) context_detail::replace_alternates(element, rels, depth);
  for (xml::Node& node : element.children)
    if (xml::El* child = node.element()) resolve_mc_rels(*child, depth + 1, rels);
}

bool choice_has_model3d(const xml::El& element, const opc::Rels& rels) {
  return context_detail::model_below(element, rels, 0);
}

bool is_model3d(const opc::Rel& rel) {
  if (rel.external) return false;
  return rel.kind == "model3d" || context_detail::lower_ascii(rel.target_part).ends_with(".glb");
}

}  // namespace sheetloom_pptx::read
