// The import context that every part reader receives, the reading context
// of one XML part, and what the reader keeps as text: whole parts no reader
// interprets and single elements serialised as standalone fragments. Markup
// compatibility is settled here too: `load` replaces every AlternateContent
// by the branch this reader understands before anyone reads the part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/ids.h"
#include "pptx/opc.h"
#include "pptx/read/budget.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {

using Attr = std::pair<std::string, std::string>;
using Attrs = std::vector<Attr>;
// Name/value pairs of a slide, shape or the presentation, in document order.
using TagList = std::vector<std::pair<std::string, std::string>>;

// Text hasher with a seed of its own, drawn per hasher from a per-thread
// generator, so a hostile deck cannot aim part names at one bucket. Lookups
// take string views without building a string.
struct SeededHash {
  using is_transparent = void;
  std::uint64_t seed;
  SeededHash();
  std::size_t operator()(std::string_view text) const;
};

template <class V>
using TextMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;

// The value kept under `name`, made by `make` (an optional) at the first
// question; nothing when it made nothing. Map nodes stay where they are as
// the map grows, so what this gives holds while the entry is kept.
template <class T, class Make>
const T* kept_once(TextMap<std::optional<T>>& kept, const std::string& name, Make&& make) {
  auto [at, added] = kept.try_emplace(name);
  if (added) at->second = make();
  return at->second ? &*at->second : nullptr;
}

struct FrameParts;

// One import's shared state. The driver makes one and hands it by mutable
// reference to every part reader; nothing here is shared between imports.
struct Imp {
  explicit Imp(const opc::Package& package, std::uint32_t id_counter = 1)
      : package(package), id_counter(id_counter) {}

  // The media table under construction, in order of first use.
  std::vector<sheetloom_model::MediaItem> media;
  // Ids of the deck's table styles, in their part's order.
  std::vector<std::string> table_style_ids;
  const opc::Package& package;
  // Normalised part name → item, so a part used twice is one item.
  TextMap<sheetloom_model::MediaId> media_by_part;
  // External address → item, so an address linked twice is one item.
  TextMap<sheetloom_model::MediaId> media_by_link;
  // Normalised slide part name → the slide's id.
  TextMap<sheetloom_model::SlideId> slide_ids;
  // A custom show's id text → its name.
  TextMap<std::string> custom_show_names;
  // Normalised legacy drawing part name → what the graphic-frame reader
  // derived from it; each drawing is read once per import.
  TextMap<TextMap<std::string>> legacy_drawings;
  // Normalised tag part name → its pairs, shared by every holder.
  TextMap<std::shared_ptr<const TagList>> tag_cache;
  // Normalised part name → whether the part has relationships of its own.
  TextMap<bool> own_rels;
  // What the import may still build; every reader charges it.
  ImportBudget budget;
  // The largest model id given out so far.
  std::uint32_t id_counter = 1;
  // The package's content types, parsed at the first question: a deck may
  // hold thousands of media items.
  std::optional<opc::ContentTypes> content_types;
  // The parts the graphic frames of the slide being read take their charts
  // and SmartArt from, which the slide keeps from its first listing to its
  // last (slides.cpp, frames.h); null while the masters and layouts, each
  // read once, are read.
  FrameParts* frame_parts = nullptr;

  // The next model id: the counter plus one, saturating.
  std::uint32_t take_id() { return sheetloom_model::next_id(id_counter); }

  // The item of a package part, made on first use; nothing when the package
  // has no such part. Names differing only in case, leading '/' or
  // backslashes reach one item.
  std::optional<sheetloom_model::MediaId> media_for(std::string_view part_name);
  // The item of an external address, made on first use; matched by exact
  // address text.
  sheetloom_model::MediaId media_link(std::string_view address);

  // The package's content type of a part.
  std::optional<std::string> content_type(std::string_view part_name);
  // Whether the part has relationships of its own, its relationship part
  // read once per import however many frames ask.
  bool has_own_rels(std::string_view part_name);
  // The content type of the media item made from a part: the package's,
  // else the one its item name suggests.
  std::string media_type(std::string_view part_name, std::string_view item_name);
};

// What a reader knows about the XML part it is reading.
struct Part {
  std::string name;  // as the driver asked for it
  opc::Rels rels;
  Attrs root_attrs;  // every attribute of the root, declarations among them
  // Prefixed namespace declarations made below the root: first of each
  // name in document order, leaving out names declared with two values and
  // names the root itself carries.
  Attrs inner_decls;

  Part() = default;
  // Reads the part's relationships afresh.
  Part(const opc::Package& package, std::string_view name, const xml::Doc& doc);

  // `keep_xml` of the element with the root's attributes, then the inner
  // declarations, as candidates.
  std::string keep_inner(const xml::El& element) const;
};

// Lists of large records (shapes, paragraphs, runs) read from an element's
// children are sized once for the children that may each give one record,
// up to a cap: a growing list would move every record it holds on each
// step. Children that give nothing (an empty run, a budget spent) leave
// room unused; give_back_unused returns it when it is more than a grown
// list would hold, so what the import keeps stays near what it charged.
inline constexpr std::size_t kMaxReservedRecords = 1024;

template <class T, class Wanted>
void reserve_for_children(std::vector<T>& list, const xml::El& element, Wanted&& wanted) {
  std::size_t count = 0;
  for (const xml::Node& node : element.children)
    if (const xml::El* child = node.element(); child && wanted(child->local()) && ++count == kMaxReservedRecords)
      break;
  list.reserve(list.size() + count);
}

template <class T>
void give_back_unused(std::vector<T>& list) {
  if (list.capacity() > 2 * list.size()) list.shrink_to_fit();
}

// The part parsed, its AlternateContent resolved with its relationships;
// nothing when the package has no such part or it is not XML.
std::optional<xml::Doc> load(const opc::Package& package, std::string_view part_name);

// The element as a standalone fragment: it gains the candidate prefixed
// declarations ("xmlns:p" …, in candidate order) for the prefixes its
// subtree uses and does not declare itself. No XML declaration.
std::string keep_xml(const xml::El& element, std::span<const Attr> candidates);

// Whether a part may be kept whole (not under ppt/, not the core or
// extended properties, not the content types, no "..").
bool keepable(std::string_view part_name);

// Whether an attribute names a relationship (r:id, r:embed, x:link, …).
bool is_rel_attr(std::string_view name, std::string_view value);

// The relationship ids the element's subtree refers to, sorted byte-wise,
// without repeats.
std::vector<std::string> rel_refs(const xml::El& element);

// Replaces every AlternateContent below the element by its understood
// branch, in place. With relationships, one whose Choice holds a 3-D model
// is kept whole for the shape-tree reader.
void resolve_mc_rels(xml::El& element, int depth, const opc::Rels* rels);

// Whether the element or a descendant (16 levels) is a contentPart whose
// relationship is a 3-D model.
bool choice_has_model3d(const xml::El& element, const opc::Rels& rels);
bool is_model3d(const opc::Rel& rel);

}  // namespace sheetloom_pptx::read
