#include "model/presentation.h"

#include <algorithm>
#include <array>
#include <functional>

namespace sheetloom_model {

LayoutType LayoutType::from_xml(std::string_view text) {
  struct Name {
    std::string_view xml;
    LayoutTypeValue value;
  };
  static constexpr std::array<Name, 13> kNames{{
      {"title", Title},
      {"obj", TitleAndContent},
      {"tx", TitleAndContent},
      {"secHead", SectionHeader},
      {"twoObj", TwoContent},
      {"twoColTx", TwoContent},
      {"twoTxTwoObj", Comparison},
      {"titleOnly", TitleOnly},
      {"blank", Blank},
      {"objTx", ContentWithCaption},
      {"picTx", PictureWithCaption},
      {"vertTx", VerticalText},
      {"vertTitleAndTx", VerticalTitleAndText},
  }};
  for (const Name& name : kNames) {
    if (name.xml == text) return name.value;
  }
  return Custom;
}

namespace {

// The slot a scheme alias names when read as a colour of its own.
SchemeSlot plain_slot(SchemeSlot slot) {
  switch (slot.value) {
    case SchemeSlot::Bg1: return SchemeSlot::Lt1;
    case SchemeSlot::Tx1: return SchemeSlot::Dk1;
    case SchemeSlot::Bg2: return SchemeSlot::Lt2;
    case SchemeSlot::Tx2: return SchemeSlot::Dk2;
    case SchemeSlot::PhClr: return SchemeSlot::Accent1;
    default: return slot;
  }
}

void raise_to_shapes(std::uint32_t& counter, const std::vector<Shape>& shapes) {
  walk(shapes, [&](const Shape& shape, unsigned) { counter = std::max(counter, shape.id); });
}

void raise_to_master(std::uint32_t& counter, const Master& master) {
  counter = std::max(counter, master.id);
  raise_to_shapes(counter, master.shapes);
  for (const Layout& layout : master.layouts) {
    counter = std::max(counter, layout.id);
    raise_to_shapes(counter, layout.shapes);
  }
}

}  // namespace

SchemeSlot color_map_slot(const ColorMap& map, SchemeSlot slot) {
  const bool alias = slot == SchemeSlot::Bg1 || slot == SchemeSlot::Tx1 || slot == SchemeSlot::Bg2 || slot == SchemeSlot::Tx2;
  if (!alias) return slot;
  const auto pair = std::ranges::find(map, slot.xml_name(), &ColorMap::value_type::first);
  if (pair == map.end()) return plain_slot(slot);
  return SchemeSlot::from_xml(pair->second).value_or(plain_slot(slot));
}

ColorScheme Master::scheme_with(const ColorMap& map) const {
  ColorScheme scheme = theme.colors;
  if (map.empty()) return scheme;
  const ColorScheme& before = theme.colors;
  scheme.set(SchemeSlot::Lt1, before.get(plain_slot(color_map_slot(map, SchemeSlot::Bg1))));
  scheme.set(SchemeSlot::Dk1, before.get(plain_slot(color_map_slot(map, SchemeSlot::Tx1))));
  scheme.set(SchemeSlot::Lt2, before.get(plain_slot(color_map_slot(map, SchemeSlot::Bg2))));
  scheme.set(SchemeSlot::Dk2, before.get(plain_slot(color_map_slot(map, SchemeSlot::Tx2))));
  return scheme;
}

std::optional<std::pair<const Master*, const Layout*>> Presentation::master_for(const Slide& slide) const {
  for (const Shared<Master>& master : masters) {
    for (const Layout& layout : master->layouts) {
      if (layout.id == slide.layout_id) return std::pair{&master.read(), &layout};
    }
  }
  if (masters.empty()) return std::nullopt;
  const Master& first = masters.front().read();
  return std::pair{&first, first.layouts.empty() ? nullptr : &first.layouts.front()};
}

void Presentation::fix_next_id() {
  std::uint32_t counter = id_counter;
  for (const Shared<Slide>& slide : slides) {
    counter = std::max(counter, static_cast<std::uint32_t>(slide->id));
    raise_to_shapes(counter, slide->shapes);
  }
  for (const Shared<Master>& master : masters) raise_to_master(counter, *master);
  for (const MediaItem& item : media_items) counter = std::max(counter, static_cast<std::uint32_t>(item.id));
  if (notes_master) raise_to_master(counter, **notes_master);
  if (handout_master) raise_to_master(counter, **handout_master);
  id_counter = counter;
}

const MediaItem* Presentation::media(MediaId id) const {
  if (id == MediaId{}) return nullptr;  // no item has the empty id
  // Items are made with rising ids, so the table is nearly always in id
  // order and a binary search finds the item; a slide of thousands of
  // pictures asks for thousands. A table put together otherwise is walked.
  const auto near = std::ranges::lower_bound(media_items, id, std::less<>{}, &MediaItem::id);
  if (near != media_items.end() && near->id == id) return &*near;
  const auto item = std::ranges::find(media_items, id, &MediaItem::id);
  return item == media_items.end() ? nullptr : &*item;
}

}  // namespace sheetloom_model
