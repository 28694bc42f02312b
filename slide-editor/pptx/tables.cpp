/*
 * Reads table styles into the model and translates the style ids found in files into the model's
 * style keys. Each style, with its background and parts, is charged to the shared import budget,
 * so a style can come out with fewer parts than its XML holds. The id lookup tries a fixed list of
 * built-in ids first, then ids derived by hashing the model's own catalogue keys. Derived ids are
 * recomputed rather than stored, so the hash, its two bases and the hashed text must stay as they
 * are for ids in existing files to be recognised.
 */
#include "pptx/tables.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pptx/read/context.h"
#include "pptx/read/dml.h"

namespace sheetloom_pptx::tables {

using sheetloom_model::table::BorderSide;
using sheetloom_model::table::TableBorder;
using sheetloom_model::table::TablePart;
using sheetloom_model::table::TablePartStyle;
using sheetloom_model::table::TableStyleDef;
using sheetloom_model::table::ThemeStyleRef;
using xml::El;

namespace table_style_detail {

// The standard prime of the 64-bit FNV hash; changing it changes every derived id.
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Built-in styles by the GUIDs other programs write for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kKnownGuids{{
    {"{2D5ABB26-0587-4C30-8999-92F81FD0307C}", "none"},
    {"{5940675A-B579-460E-94D1-54222C63F5DA}", "grid"},
    {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "medium2-accent1"},
    {"{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", "medium2-tx1"},
    {"{21E4AEA4-8DFA-4A89-87EB-49C32662AFE8}", "medium2-accent2"},
    {"{F5AB1C69-6EDB-4FF4-983F-18BD219EF322}", "medium2-accent3"},
    {"{00A15C55-8517-42AA-B614-E9B94910E393}", "medium2-accent4"},
    {"{7DF18680-E054-41AD-8BC1-D1AEF772440D}", "medium2-accent5"},
    {"{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", "medium2-accent6"},
}};

// Pairs the child names of tcBdr with the model's sides; part_style looks up only these names, so
// other children are ignored.
constexpr std::array<std::pair<std::string_view, BorderSide>, 6> kBorderSides{{
    {"left", BorderSide::Left},
    {"right", BorderSide::Right},
    {"top", BorderSide::Top},
    {"bottom", BorderSide::Bottom},
    {"insideH", BorderSide::InsideH},
    {"insideV", BorderSide::InsideV},
}};

// Xors each byte in before multiplying, and the product wraps at 64 bits. The cast to unsigned
// char keeps bytes above 127 from being sign-extended, which would make the result depend on the
// platform's char.
std::uint64_t fnv1a(std::uint64_t basis, std::string_view bytes) {
  std::uint64_t h = basis;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return h;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The key whose derived id equals the (upper-case) id, first in catalogue
// order. Every table a deck holds asks, so the ids are derived once.
std::optional<std::string> own_key(std::string_view upper_id) {
  // Filled on the first call and kept for the life of the program. own_guid writes upper-case hex,
  // which is why the id passed in must be upper-case too.
  static const std::vector<std::pair<std::string, std::string>> kOwnIds = [] {
    std::vector<std::pair<std::string, std::string>> ids;
    for (auto& [key, name] : sheetloom_model::table::table_styles()) ids.emplace_back(own_guid(key), key);
    return ids;
  }();
  for (const auto& [id, key] : kOwnIds)
    if (id == upper_id) return key;
  return std::nullopt;
}

// A missing or negative index becomes 0, and one too large for 32 bits stops at 4294967295.
std::uint32_t style_index(const El& el) {
  auto idx = el.i64("idx");
  if (!idx || *idx < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*idx, 4'294'967'295));
}

ThemeStyleRef style_ref(const El& el) { return {style_index(el), read::dml::color(el)}; }

// Only "on" sets the flag; any other value clears it.
std::optional<bool> on_flag(const El& el, std::string_view name) {
  auto v = el.attr(name);
  // A missing attribute stays unset, which differs from a written "off", read as false.
  if (!v) return std::nullopt;
  return *v == "on";
}

const El* first_child_element(const El& el) {
  for (const xml::Node& node : el.children)
    if (const El* child = node.element()) return child;
  return nullptr;
}

TablePartStyle background(read::Imp& imp, const read::Part& part, const El& bg) {
  TablePartStyle style;
  for (const xml::Node& node : bg.children) {
    const El* child = node.element();
    if (child && child->local().ends_with("Fill")) {
      style.fill = read::dml::fill_el(imp, part.rels, *child);
      break;
    }
  }
  if (const El* ref = bg.child("fillRef")) style.fill_ref = style_ref(*ref);
  return style;
}

// A line of its own wins over a reference when both are present; with neither, the side has no
// border value.
std::optional<TableBorder> border(read::Imp& imp, const read::Part& part, const El& side) {
  if (const El* ln = side.child("ln")) return TableBorder::Line{read::dml::line(imp, part.rels, *ln)};
  if (const El* ref = side.child("lnRef")) return TableBorder{style_ref(*ref)};
  return std::nullopt;
}

TablePartStyle part_style(read::Imp& imp, const read::Part& part, const El& el) {
  TablePartStyle style;
  if (const El* text = el.child("tcTxStyle")) {
    style.text_color = read::dml::color(*text);
    style.bold = on_flag(*text, "b");
    style.italic = on_flag(*text, "i");
  }
  const El* cell = el.child("tcStyle");
  // The text settings are read before this return, so a part without a cell style still keeps
  // them.
  if (!cell) return style;
  // The fill element is a wrapper, and its first child element is the actual fill.
  if (const El* fill = cell->child("fill"))
    if (const El* first = first_child_element(*fill)) style.fill = read::dml::fill_el(imp, part.rels, *first);
  if (const El* ref = cell->child("fillRef")) style.fill_ref = style_ref(*ref);
  if (const El* borders = cell->child("tcBdr")) {
    // Sides that tcBdr does not name are left untouched.
    for (auto [name, side] : kBorderSides)
      if (const El* side_el = borders->child(name)) style.border(side) = border(imp, part, *side_el);
  }
  return style;
}

}  // namespace table_style_detail

std::vector<TableStyleDef> read_styles(read::Imp& imp, const read::Part& part, const El& root) {
  std::vector<TableStyleDef> styles;
  std::size_t seen = 0;
  for (const xml::Node& node : root.children) {
    const El* child = node.element();
    if (!child || !child->is("tblStyle")) continue;
    // Counts tblStyle elements seen, not styles kept, so ones that read_style turns down use up
    // the limit as well.
    if (seen++ == kMaxTableStyles) break;
    if (auto style = read_style(imp, part, *child)) styles.push_back(std::move(*style));
  }
  return styles;
}

std::optional<TableStyleDef> read_style(read::Imp& imp, const read::Part& part, const El& el) {
  auto id = el.attr("styleId");
  if (!id) return std::nullopt;
  // A style's parts may repeat without end, so each is charged to the
  // import budget like a table cell; once it is spent nothing more is kept.
  TableStyleDef def;
  def.id = table_style_detail::upper(*id);
  def.name = std::string(el.attr("styleName").value_or(""));
  def.kept_xml = part.keep_inner(el);
  // The style itself is paid for before its background and parts are read; if that fails, the
  // whole style is dropped.
  if (!imp.budget.take_bytes(sizeof(def) + def.id.size() + def.name.size() + def.kept_xml.size()))
    return std::nullopt;
  if (const El* bg = el.child("tblBg")) {
    def.background = table_style_detail::background(imp, part, *bg);
    (void)imp.budget.take_bytes(def.background->out_of_line_bytes());
  }
  el.for_each_child([&](const El& child) {
    // Elements that are not table parts are passed over before the budget is asked, so they cost
    // nothing.
    auto which = TablePart::from_xml(child.local());
    if (!which || !imp.budget.take_bytes(sizeof(std::pair<TablePart, TablePartStyle>))) return;
    // The reference is used only within this call, as a later append may move the stored parts.
    const TablePartStyle& style =
        def.parts.emplace_back(*which, table_style_detail::part_style(imp, part, child)).second;
    // The part stays when its members spend the budget, as a cell does.
    (void)imp.budget.take_bytes(style.out_of_line_bytes());
  });
  return def;
}

// Hashes one text from two bases to get enough digits. The fixed 4 and 8 fill the version and
// variant places of a GUID. With h1 0x1122334455667788 and h2 0x99AABBCCDDEEFF00 the result is
// {11223344-5566-4788-89AA-BBCCDDEEFF00}.
std::string own_guid(std::string_view key) {
  std::string text = fmt::format("sheetloom-table-style:{}", key);
  std::uint64_t h1 = table_style_detail::fnv1a(kOwnGuidBasisHigh, text);
  std::uint64_t h2 = table_style_detail::fnv1a(kOwnGuidBasisLow, text);
  return fmt::format("{{{:08X}-{:04X}-4{:03X}-8{:03X}-{:012X}}}", h1 >> 32, (h1 >> 16) & 0xFFFF, h1 & 0xFFF,
                     (h2 >> 48) & 0xFFF, h2 & 0xFFFF'FFFF'FFFFULL);
}

// Looks only at derived ids; the fixed list in kKnownGuids is not consulted.
bool is_own_guid(std::string_view id) { return table_style_detail::own_key(table_style_detail::upper(id)).has_value(); }

std::string style_from_guid(std::string_view id) {
  if (id.empty()) return "none";
  std::string upper_id = table_style_detail::upper(id);
  // Compared in upper case, so an id written in lower-case hex still finds its key.
  for (auto [guid, key] : table_style_detail::kKnownGuids)
    if (guid == upper_id) return std::string(key);
  if (auto key = table_style_detail::own_key(upper_id)) return *key;
  return std::string(id);
}

}  // namespace sheetloom_pptx::tables
