#include "pptx/read/import.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/deck.h"
#include "pptx/read/dml_text.h"
#include "pptx/read/slides.h"
#include "pptx/tables.h"

namespace sheetloom_pptx {

namespace read {
namespace {

using sheetloom_model::Presentation;
using sheetloom_model::SlideId;

constexpr std::size_t kMaxSlideIds = 10'000;
constexpr std::size_t kMaxMasterIds = 1'000;
// Ids written at or past this are never counted: a hostile deck could
// otherwise push the counter to its end and leave no ids to give out.
constexpr std::int64_t kCountedIdLimit = std::int64_t{1} << 30;

std::uint32_t clamp_u32(std::optional<std::int64_t> value) {
  if (!value) return 0;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 0, 4'294'967'295));
}

std::string main_part_name(const opc::Package& package) {
  for (const opc::Rel& rel : package.rels("").items)
    if (rel.kind == "officeDocument") return rel.target_part;
  return "ppt/presentation.xml";
}

// The master parts in list order, each once: a deck that names one master
// for every entry would otherwise have it read (shapes, layouts, theme)
// that many times.
std::vector<std::string> master_list(const Part& part, const xml::El& root) {
  std::vector<std::string> masters;
  TextMap<bool> named;
  auto add = [&](const std::string& target) {
    if (named.emplace(opc::norm(target), true).second) masters.push_back(target);
  };
  if (const xml::El* list = root.child("sldMasterIdLst")) {
    std::size_t considered = 0;
    list->for_each_child([&](const xml::El& entry) {
      if (!entry.is("sldMasterId") || considered >= kMaxMasterIds) return;
      ++considered;
      auto id = entry.attr("r:id");
      if (!id) return;
      if (const opc::Rel* rel = part.rels.get(*id)) add(rel->target_part);
    });
  }
  if (masters.empty())
    for (const opc::Rel& rel : part.rels.items)
      if (rel.kind == "slideMaster" && masters.size() < kMaxMasterIds) add(rel.target_part);
  return masters;
}

struct ListedSlide {
  std::string part;  // as the relationship names it
  std::uint32_t file_id = 0;
};

std::vector<ListedSlide> slide_list(const Part& part, const xml::El& root) {
  std::vector<ListedSlide> slides;
  const xml::El* list = root.child("sldIdLst");
  if (!list) return slides;
  std::size_t considered = 0;
  list->for_each_child([&](const xml::El& entry) {
    if (!entry.is("sldId") || considered >= kMaxSlideIds) return;
    ++considered;
    auto id = entry.attr("r:id");
    if (!id) return;
    const opc::Rel* rel = part.rels.get(*id);
    if (!rel) return;
    slides.push_back({rel->target_part, clamp_u32(entry.i64("id"))});
  });
  return slides;
}

// The largest cNvPr id below the limit anywhere in the tree; 0 for none.
std::uint32_t largest_shape_id(const xml::El& root) {
  std::uint32_t largest = 0;
  for (const xml::El* c_nv_pr : root.find_all("cNvPr")) {
    auto id = c_nv_pr->i64("id");
    if (!id) continue;
    std::int64_t clamped = std::clamp<std::int64_t>(*id, 0, 4'294'967'295);
    if (clamped < kCountedIdLimit) largest = std::max(largest, static_cast<std::uint32_t>(clamped));
  }
  return largest;
}

// Loads each named part once into the table and gives the largest shape
// id they carry. A part that does not load is tried once too: a deck may
// list one broken slide ten thousand times.
std::uint32_t preload(const opc::Package& package, const std::vector<std::string>& names, PartTable& table) {
  std::uint32_t largest = 0;
  std::unordered_set<std::string> unreadable;
  for (const std::string& name : names) {
    std::string key = opc::norm(name);
    if (table.contains(key) || unreadable.contains(key)) continue;
    std::optional<xml::Doc> doc = load(package, name);
    if (!doc) {
      unreadable.insert(std::move(key));
      continue;
    }
    largest = std::max(largest, largest_shape_id(doc->root));
    table.emplace(std::move(key), std::move(*doc));
  }
  return largest;
}

// A size read from cx/cy in EMU; each dimension outside 1..20000 points
// (or not given) falls back on its own default.
sheetloom_model::Size read_size(const xml::El* element, sheetloom_model::Size fallback) {
  if (!element) return fallback;
  auto dimension = [&](std::string_view name, double fallback_value) {
    auto value = element->f64(name);
    if (!value) return fallback_value;
    double points = *value / 12700.0;
    if (!std::isfinite(points) || points < 1 || points > 20000) return fallback_value;
    return points;
  };
  return {dimension("cx", fallback.width), dimension("cy", fallback.height)};
}

Result<Imported> read_deck(std::span<const std::uint8_t> bytes) {
  Result<opc::Package> opened = opc::Package::open(bytes);
  if (!opened) return opened.error();
  const opc::Package& package = opened.value();

  const std::string main_name = main_part_name(package);
  std::optional<xml::Doc> main_doc = load(package, main_name);
  if (!main_doc) return PptxError::not_a_package(fmt::format("missing or unreadable {}", main_name));
  const xml::El& root = main_doc->root;
  if (root.local() != "presentation")
    return PptxError::not_a_package(fmt::format("{} is not a presentation part", main_name));

  const Part part(package, main_name, *main_doc);
  const std::vector<std::string> masters = master_list(part, root);
  const std::vector<ListedSlide> listed = slide_list(part, root);

  // Everything whose shape ids are kept is loaded before the first id is
  // given out, so no id handed out later can equal a kept one. The notes
  // and handout masters keep their shape ids too.
  DeckState deck;
  std::vector<std::string> names = masters;
  for (const std::string& master : masters)
    for (const opc::Rel& rel : package.rels(master).items)
      if (rel.kind == "slideLayout" && !rel.external) names.push_back(rel.target_part);
  for (const ListedSlide& slide : listed) names.push_back(slide.part);
  for (std::string_view kind : {"notesMaster", "handoutMaster"})
    if (const opc::Rel* rel = part.rels.first_internal(kind)) names.push_back(rel->target_part);
  std::uint32_t largest = preload(package, names, deck.parts);

  Imp imp(package, std::max<std::uint32_t>(largest, 1));

  Imported result;
  std::vector<SlideEntry> entries;
  for (const ListedSlide& slide : listed) {
    std::string key = opc::norm(slide.part);
    if (!deck.parts.contains(key)) {
      log::warn(log::kRead, "pptx: slide {} is missing or unreadable; skipped", slide.part);
      result.skipped.push_back(slide.part);
      continue;
    }
    SlideId id{imp.take_id()};
    imp.slide_ids.insert_or_assign(key, id);
    entries.push_back({std::move(key), slide.file_id, id});
  }

  if (const xml::El* shows = root.child("custShowLst")) {
    shows->for_each_child([&](const xml::El& show) {
      if (!show.is("custShow")) return;
      auto id = show.attr("id");
      auto name = show.attr("name");
      if (id && name) imp.custom_show_names.insert_or_assign(std::string(*id), std::string(*name));
    });
  }

  // Everything starts empty: the deck's own masters, styles and media are
  // all read below (a deck with no master gets the default one there).
  Presentation& presentation = result.presentation;

  presentation.slide_size = read_size(root.child("sldSz"), {960, 540});
  presentation.notes_size = read_size(root.child("notesSz"), {540, 720});
  if (auto first = root.i64("firstSlideNum"))
    presentation.first_slide_number = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*first, 0, 9999));
  else
    presentation.first_slide_number = 1;
  if (const xml::El* style = root.child("defaultTextStyle"))
    presentation.default_text_style = dml::list_style(imp, part.rels, *style);

  if (const opc::Rel* rel = part.rels.first_internal("tableStyles")) {
    if (std::optional<xml::Doc> doc = load(package, rel->target_part)) {
      const Part styles_part(package, rel->target_part, *doc);
      presentation.table_styles = tables::read_styles(imp, styles_part, doc->root);
      for (const auto& style : presentation.table_styles) imp.table_style_ids.push_back(style.id);
    }
  }

  read_masters(imp, deck, masters, presentation);
  read_slides(imp, deck, part, entries, presentation);

  deck::read_records(imp, part, root, deck, presentation);

  deck::inherit_placeholder_geometry(presentation);
  deck::default_text_anchors(presentation);
  deck::detect_header_footer(presentation);
  deck::embedded_fonts(imp, part, root, presentation);

  presentation.media_items = std::move(imp.media);
  presentation.id_counter = imp.id_counter;
  presentation.fix_next_id();
  return result;
}

}  // namespace

Result<Imported> import_checked(std::span<const std::uint8_t> bytes) {
  // The deck's bytes come from outside: whatever they ask for, running out
  // of memory on them is the deck's failure, never the caller's. Everything
  // the read built is let go while the exception unwinds.
  try {
    return read_deck(bytes);
  } catch (const std::bad_alloc&) {
    return PptxError::out_of_memory();
  }
}

}  // namespace read

Result<sheetloom_model::Presentation> import(std::span<const std::uint8_t> bytes) {
  Result<read::Imported> imported = read::import_checked(bytes);
  if (!imported) return imported.error();
  return std::move(imported.value().presentation);
}

}  // namespace sheetloom_pptx
