/*
 * Builds the model's masters, layouts, slides, notes and comments from parsed parts of the
 * package. read_masters has to run first: it fills deck.layout_ids and the fallback layout, which
 * read_slides uses to tie a slide to its layout, and it supplies the theme that a handout master
 * without one borrows. read_slides goes through the entries in order with one SlideReading, which
 * holds what repeated listings of a slide share, and lets go of a slide's tree after its last
 * listing. New ids for masters and layouts come from the counter in Imp, so the order of reading
 * decides the numbers.
 */
#include "pptx/read/slides.h"

#include <algorithm>
#include <utility>

#include "model/defaults.h"
#include "model/theme.h"
#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/dml_text.h"
#include "pptx/read/frames.h"
#include "pptx/read/shapes.h"
#include "pptx/read/tags.h"
#include "pptx/read/theme.h"
#include "pptx/read/timing.h"

namespace sheetloom_pptx::read {

namespace {

using sheetloom_model::Layout;
using sheetloom_model::LayoutType;
using sheetloom_model::Master;
using sheetloom_model::Presentation;
using sheetloom_model::Shared;
using sheetloom_model::Slide;

constexpr std::size_t kMaxLayoutsPerMaster = 1'000;
// Counts top-level comments for each comment part separately, so a slide with two parts can hold
// twice this number. Replies have a limit of their own in read_comments::one.
constexpr std::size_t kMaxCommentsPerPart = 10'000;
// The default master's ids come after the counter; later ids skip past
// them so the two never meet.
constexpr std::uint32_t kDefaultMasterIds = 200;

// The theme of the part's first theme relationship; nothing when there is
// none or it does not parse.
std::optional<sheetloom_model::Theme> related_theme(Imp& imp, const Part& part) {
  const opc::Rel* rel = part.rels.first_internal("theme");
  if (!rel) return std::nullopt;
  std::optional<xml::Doc> doc = imp.package.xml(rel->target_part);
  if (!doc) return std::nullopt;
  // The theme gets a Part of its own so that relationship ids inside its fills and lines resolve
  // against the theme's relationships and not those of the master that led here.
  const Part theme_part(imp.package, rel->target_part, *doc);
  return theme::read_theme(imp, theme_part, doc->root);
}

// Name, background and shapes of a cSld, each shape tree with ids of its own.
struct CommonData {
  std::string name;
  std::optional<sheetloom_model::Background> background;
  std::vector<sheetloom_model::Shape> shapes;
  shapes::IdCtx ids;
};

// Serves layouts, masters and the notes and handout masters; read_slide takes the same steps
// itself because it puts a budget check before the shape tree. Without a cSld the result is empty,
// and callers take over its empty name, absent background and empty shape list as they are.
CommonData common_data(Imp& imp, const Part& part, const xml::El* c_sld) {
  CommonData data;
  if (!c_sld) return data;
  data.name = std::string(c_sld->attr("name").value_or(""));
  data.background = background(imp, part, *c_sld);
  if (const xml::El* tree = c_sld->child("spTree")) data.shapes = shapes::sp_tree(imp, part, data.ids, *tree, 0);
  return data;
}

// Nothing means that the layout or slide brings no map of its own. That is also the result when
// clrMapOvr is there but holds something other than overrideClrMapping, such as masterClrMapping.
std::optional<sheetloom_model::ColorMap> override_map(const xml::El& root) {
  const xml::El* over = root.child("clrMapOvr");
  if (!over) return std::nullopt;
  const xml::El* mapping = over->child("overrideClrMapping");
  if (!mapping) return std::nullopt;
  return color_map_pairs(*mapping);
}

// Gives the layouts in the order of sldLayoutIdLst, followed by those that only a relationship
// names. With a list of B, A and relationships to A, B and C the result is B, A, C. An entry whose
// r:id matches no relationship is passed over.
std::vector<std::string> layout_list(const Part& part, const xml::El& root) {
  std::vector<std::string> layouts;
  if (const xml::El* list = root.child("sldLayoutIdLst")) {
    list->for_each_child([&](const xml::El& entry) {
      if (!entry.is("sldLayoutId")) return;
      auto id = entry.attr("r:id");
      if (!id) return;
      if (const opc::Rel* rel = part.rels.get(*id)) layouts.push_back(rel->target_part);
    });
  }
  // Compares normalised names, so a layout spelled differently in the list and in the
  // relationships is not added a second time. Repeats inside the list itself stay in the result;
  // read_master drops them through deck.layout_ids.
  TextMap<bool> listed;
  for (const std::string& name : layouts) listed.emplace(opc::norm(name), true);
  for (const opc::Rel& rel : part.rels.items) {
    if (rel.kind != "slideLayout" || rel.external) continue;
    if (listed.emplace(opc::norm(rel.target_part), true).second) layouts.push_back(rel.target_part);
  }
  return layouts;
}

// Absent attributes have defaults here: the type becomes "cust", the master's shapes are shown and
// preserve is off. The caller must enter the new id in deck.layout_ids, or slides that use this
// layout end up on the fallback.
Layout read_layout(Imp& imp, const Part& part, const xml::El& root) {
  Layout layout;
  layout.id = imp.take_id();
  auto type = root.attr("type");
  layout.kind = LayoutType::from_xml(type.value_or("cust"));
  layout.show_master_shapes = root.boolean("showMasterSp").value_or(true);
  layout.preserve = root.boolean("preserve").value_or(false);
  CommonData data = common_data(imp, part, root.child("cSld"));
  layout.name = std::move(data.name);
  layout.background = std::move(data.background);
  layout.shapes = std::move(data.shapes);
  layout.color_map_override = override_map(root);
  layout.kept_extensions = kept_extension_list(part, root);
  return layout;
}

// Gives nothing only when the part is not in deck.parts. Lesser gaps are filled: an absent or
// unreadable theme becomes the default theme, and a master without layouts gets a blank one.
std::optional<Master> read_master(Imp& imp, DeckState& deck, const std::string& name) {
  auto found = deck.parts.find(opc::norm(name));
  if (found == deck.parts.end()) {
    log::warn(log::kRead, "pptx: master {} missing; skipped", name);
    return std::nullopt;
  }
  const xml::El& root = found->second.root;
  const Part part(imp.package, name, found->second);
  Master master;
  master.preserve = root.boolean("preserve").value_or(false);
  master.theme = related_theme(imp, part).value_or(sheetloom_model::theme::default_theme());
  master.id = imp.take_id();
  if (const xml::El* map = root.child("clrMap")) master.color_map = color_map_pairs(*map);
  CommonData data = common_data(imp, part, root.child("cSld"));
  // The theme has to be read by now, as its name stands in for a master whose cSld has none.
  master.name = data.name.empty() ? master.theme.name : std::move(data.name);
  master.background = std::move(data.background);
  master.shapes = std::move(data.shapes);
  if (const xml::El* styles = root.child("txStyles")) {
    if (const xml::El* title = styles->child("titleStyle")) master.title_style = dml::list_style(imp, part.rels, *title);
    if (const xml::El* body = styles->child("bodyStyle")) master.body_style = dml::list_style(imp, part.rels, *body);
    if (const xml::El* other = styles->child("otherStyle")) master.other_style = dml::list_style(imp, part.rels, *other);
  }

  std::vector<std::string> layouts = layout_list(part, root);
  // Cuts the list before any layout is looked up, so repeated and missing names use up places
  // among the 1,000 too.
  if (layouts.size() > kMaxLayoutsPerMaster) layouts.resize(kMaxLayoutsPerMaster);
  for (const std::string& layout_name : layouts) {
    std::string key = opc::norm(layout_name);
    // A layout belongs to the first master that reads it. If two masters name the same part, the
    // second skips it, which keeps one id for each layout part and makes the lookup in read_slide
    // unambiguous.
    if (deck.layout_ids.contains(key)) continue;
    auto layout_doc = deck.parts.find(key);
    if (layout_doc == deck.parts.end()) continue;
    const Part layout_part(imp.package, layout_name, layout_doc->second);
    Layout layout = read_layout(imp, layout_part, layout_doc->second.root);
    deck.layout_ids.emplace(std::move(key), layout.id);
    master.layouts.push_back(std::move(layout));
  }
  // Gives each master read here at least one layout, so that the first one can supply the fallback
  // layout. The blank layout has no part behind it and therefore gets no entry in deck.layout_ids.
  if (master.layouts.empty()) {
    Layout blank;
    blank.id = imp.take_id();
    blank.name = "Blank";
    blank.kind = LayoutType::Blank;
    master.layouts.push_back(std::move(blank));
  }
  master.kept_extensions = kept_extension_list(part, root);
  return master;
}

// What the listings of the slides share. A deck may list one slide part
// ten thousand times: its relationships and declarations (a walk of the
// whole tree), its notes slide, its comment parts and the comment authors
// are read once, and each listing builds its model from them, charged to
// the budget as before. A slide's parts are let go at its last listing.
struct SlideReading {
  struct Parsed {
    xml::Doc doc;
    Part part;
  };
  TextMap<Part> slides;
  // Notes and comment part name → the tree, or nothing when it does not read.
  TextMap<std::optional<Parsed>> notes;
  TextMap<std::optional<xml::Doc>> comments;
  FrameParts frames;
  // Slide part name → its kept extension list.
  TextMap<std::optional<std::string>> extensions;
  std::optional<read_comments::Authors> authors;

  const Part& slide(const opc::Package& package, const std::string& name, const xml::Doc& doc) {
    // Making a Part walks the whole tree, so this happens only when the name is new. The result
    // must not be used after forget has been called for the slide.
    auto [at, added] = slides.try_emplace(name);
    if (added) at->second = Part(package, name, doc);
    return at->second;
  }

  // What these give holds for the rest of the slide's listings.
  const Parsed* notes_slide(const opc::Package& package, const std::string& name) {
    return kept_once(notes, name, [&]() -> std::optional<Parsed> {
      std::optional<xml::Doc> loaded = load(package, name);
      if (!loaded) return std::nullopt;
      // The part is made while the tree is still in loaded; the next line moves the tree away, so
      // the two steps cannot change places.
      Part part(package, name, *loaded);
      return Parsed{std::move(*loaded), std::move(part)};
    });
  }

  // Written out once; each listing copies it.
  const std::string* kept_extensions(const std::string& name, const Part& part, const xml::El& root) {
    return kept_once(extensions, name, [&] { return kept_extension_list(part, root); });
  }

  const xml::Doc* comment_part(const opc::Package& package, const std::string& name) {
    return kept_once(comments, name, [&] { return package.xml(name); });
  }

  // A notes slide named by two slides is read again for the second after
  // the first's last listing: only the cost, never the model, differs.
  void forget(const std::string& slide_name) {
    // The slide's relationships tell which notes, comment and frame entries to drop, so the
    // slide's own entry has to be erased last. The keys are the target names exactly as read_notes
    // and read_comments_of passed them in; a relationship of another kind simply finds nothing to
    // erase.
    auto found = slides.find(slide_name);
    if (found == slides.end()) return;
    for (const opc::Rel& rel : found->second.rels.items) {
      notes.erase(rel.target_part);
      comments.erase(rel.target_part);
    }
    frames.forget(found->second.rels);
    extensions.erase(slide_name);
    slides.erase(found);
  }
};

// The text of the notes slide's first body placeholder with a text body;
// an empty default body without one or when it holds no character.
sheetloom_model::text::TextBody read_notes(Imp& imp, const Part& slide_part, SlideReading& reading) {
  const opc::Rel* rel = slide_part.rels.first_internal("notesSlide");
  if (!rel) return {};
  const SlideReading::Parsed* parsed = reading.notes_slide(imp.package, rel->target_part);
  if (!parsed) return {};
  const Part& notes_part = parsed->part;
  const xml::El* tree = parsed->doc.root.path({"cSld", "spTree"});
  if (!tree) return {};
  // Looks at direct children of the shape tree, not inside groups. A placeholder without a type
  // counts as a body, and one without a txBody is passed over in favour of the next.
  for (const xml::Node& node : tree->children) {
    const xml::El* sp = node.element();
    if (!sp || !sp->is("sp")) continue;
    const xml::El* ph = sp->path({"nvSpPr", "nvPr", "ph"});
    if (!ph) continue;
    auto type = ph->attr("type");
    if (type && *type != "body") continue;
    const xml::El* body = sp->child("txBody");
    if (!body) continue;
    sheetloom_model::text::TextBody notes = dml::text_body(imp, notes_part, *body);
    // The first body with a txBody settles the matter: if it is empty, later placeholders are not
    // tried.
    if (notes.is_empty()) return {};
    return notes;
  }
  return {};
}

// Collects authors from both kinds of author part into one table keyed by id. The "authors" part
// is read second, so where both use an id its entry replaces the earlier one. An author without an
// id is skipped, and a missing name or initials become empty text.
read_comments::Authors read_authors(Imp& imp, const Part& presentation_part) {
  read_comments::Authors authors;
  for (std::string_view kind : {"commentAuthors", "authors"}) {
    const opc::Rel* rel = presentation_part.rels.first_internal(kind);
    if (!rel) continue;
    std::optional<xml::Doc> doc = imp.package.xml(rel->target_part);
    if (!doc) continue;
    doc->root.for_each_child([&](const xml::El& author) {
      auto id = author.attr("id");
      if (!id) return;
      authors.insert_or_assign(std::string(*id), read_comments::Author{std::string(author.attr("name").value_or("")),
                                                                       std::string(author.attr("initials").value_or(""))});
    });
  }
  return authors;
}

constexpr std::string_view kModernCommentsType = "application/vnd.ms-powerpoint.comments+xml";

// Writers that list no override give the part a generic content type; its
// root still tells the modern form apart.
bool modern_comments(Imp& imp, const opc::Rel& rel, const xml::El& root) {
  if (imp.content_type(rel.target_part) == kModernCommentsType) return true;
  return root.name.starts_with("p188:");
}

// Works in two passes, because whether an older part counts depends on all the others: the first
// finds the readable comment parts and their form, the second reads the comments. Parts are taken
// in relationship order, and comments are appended in that order.
void read_comments_of(Imp& imp, const Part& slide_part, const Part& presentation_part, SlideReading& reading,
                      Slide& slide) {
  struct Found {
    const xml::Doc* doc;
    bool modern;
  };
  std::vector<Found> parts;
  for (const opc::Rel& rel : slide_part.rels.items) {
    if (rel.kind != "comments" || rel.external) continue;
    const xml::Doc* doc = reading.comment_part(imp.package, rel.target_part);
    if (!doc) continue;
    parts.push_back({doc, modern_comments(imp, rel, doc->root)});
  }
  if (parts.empty()) return;
  bool any_modern = std::ranges::any_of(parts, [](const Found& found) { return found.modern; });
  // Authors are read when the first slide with a readable comment part comes up and then kept for
  // the other slides; a deck without comments does not load them at all.
  if (!reading.authors) reading.authors = read_authors(imp, presentation_part);
  const read_comments::Authors& authors = *reading.authors;
  for (const Found& found : parts) {
    // One modern part on the slide shuts out the older ones. With one part of each form, only the
    // modern comments reach the slide.
    if (any_modern && !found.modern) continue;
    // The two forms store positions in different units, and the divisor brings them to a common
    // one: 25400 in a modern part and 16 in an older one both become 2.
    double scale = found.modern ? 12700.0 : 8.0;
    std::size_t read = 0;
    found.doc->root.for_each_child([&](const xml::El& cm) {
      if (!cm.is("cm") || read >= kMaxCommentsPerPart) return;
      ++read;
      slide.comments.push_back(read_comments::one(cm, authors, 0, scale));
    });
  }
}

Slide read_slide(Imp& imp, DeckState& deck, const Part& presentation_part, SlideReading& reading,
                 const SlideEntry& entry) {
  // The result is used without a check, so the part of each entry must be in deck.parts.
  // read_slides keeps it there until the entry's last listing is done.
  const xml::Doc& doc = deck.parts.find(entry.part)->second;
  const xml::El& root = doc.root;
  const Part& part = reading.slide(imp.package, entry.part, doc);
  Slide slide;
  // Stands unless the slide names a layout that read_masters took in; a missing relationship and
  // an unread layout both leave it in place.
  slide.layout_id = deck.fallback_layout;
  if (const opc::Rel* rel = part.rels.first_internal("slideLayout")) {
    auto layout = deck.layout_ids.find(opc::norm(rel->target_part));
    if (layout != deck.layout_ids.end()) slide.layout_id = layout->second;
  }
  slide.id = entry.id;
  // The attribute is optional and compared as such: an absent show is not equal to false, so only
  // a slide that explicitly turns it off is hidden.
  slide.hidden = root.boolean("show") == false;
  slide.show_master_shapes = root.boolean("showMasterSp").value_or(true);
  slide.color_map_override = override_map(root);

  // The slide's graphic frames read their parts through the shared reading.
  struct FramesScope {
    Imp& imp;
    // Clears the pointer however the function is left, by an exception too. The reading it points
    // to is a local of read_slides, and Imp must not hold on to it after that.
    ~FramesScope() { imp.frame_parts = nullptr; }
  } frames_scope{imp};
  imp.frame_parts = &reading.frames;
  // Each listing pays for walking the slide's markup, which costs as much
  // when it builds nothing. Once the budget is spent the shape tree and the
  // animations are not walked: they would add nothing.
  const auto markup = imp.package.get(entry.part);
  // A refusal holds back the shape tree, the controls and the animations. Name, tags, background,
  // transition, notes and comments are still read.
  const bool walk = imp.budget.take_markup(markup ? markup->size() : 0);
  // One id context goes through the shape tree, the controls and then the animations, in that
  // order. Giving the animations a new one would cut them off from the shapes read before.
  shapes::IdCtx ids;
  if (const xml::El* c_sld = root.child("cSld")) {
    slide.name = std::string(c_sld->attr("name").value_or(""));
    slide.tags = tags(imp, part, *c_sld);
    slide.background = background(imp, part, *c_sld);
    if (const xml::El* tree = walk ? c_sld->child("spTree") : nullptr)
      slide.shapes = shapes::sp_tree(imp, part, ids, *tree, 0);
    if (const xml::El* controls = walk ? c_sld->child("controls") : nullptr) {
      std::vector<sheetloom_model::Shape> extra = shapes::controls(imp, part, ids, *controls);
      for (auto& shape : extra) slide.shapes.push_back(std::move(shape));
    }
  }
  if (const xml::El* transition = root.child("transition")) slide.transition = timing::transition(imp, part, *transition);
  if (const xml::El* timing_el = walk ? root.child("timing") : nullptr)
    slide.animations = timing::animations(imp, part, ids, *timing_el);
  // Each listing keeps a copy of its own, paid for as its text is.
  const std::string* extensions = reading.kept_extensions(entry.part, part, root);
  if (extensions && imp.budget.take_bytes(extensions->size())) slide.kept_extensions = *extensions;
  slide.file_slide_id = entry.file_id;
  slide.notes = read_notes(imp, part, reading);
  read_comments_of(imp, part, presentation_part, reading, slide);
  return slide;
}

// Reads the notes or the handout master, chosen by the relationship kind. The result has no
// layouts, and the name passed in is used when the cSld has none.
std::optional<Master> read_side_master(Imp& imp, const Part& presentation_part, std::string_view kind,
                                       std::string_view name, const Presentation& presentation) {
  const opc::Rel* rel = presentation_part.rels.first_internal(kind);
  if (!rel) return std::nullopt;
  std::optional<xml::Doc> doc = load(imp.package, rel->target_part);
  if (!doc) return std::nullopt;
  const xml::El& root = doc->root;
  const Part part(imp.package, rel->target_part, *doc);
  Master master;
  master.id = imp.take_id();
  master.name = std::string(name);
  std::optional<sheetloom_model::Theme> theme = related_theme(imp, part);
  if (theme)
    master.theme = std::move(*theme);
  else if (kind == "handoutMaster" && !presentation.masters.empty())
    master.theme = presentation.masters.front()->theme;
  else
    master.theme = sheetloom_model::theme::default_theme();
  CommonData data = common_data(imp, part, root.child("cSld"));
  if (!data.name.empty()) master.name = std::move(data.name);
  master.background = std::move(data.background);
  master.shapes = std::move(data.shapes);
  if (const xml::El* map = root.child("clrMap")) master.color_map = color_map_pairs(*map);
  if (kind == "notesMaster")
    if (const xml::El* style = root.child("notesStyle")) master.body_style = dml::list_style(imp, part.rels, *style);
  return master;
}

}  // namespace

// Used for a master's clrMap as well as for an override. Attributes with an empty value are kept.
sheetloom_model::ColorMap color_map_pairs(const xml::El& element) {
  sheetloom_model::ColorMap pairs;
  for (const auto& [name, value] : element.attrs)
    if (!name.starts_with("xmlns")) pairs.emplace_back(name, value);
  return pairs;
}

std::optional<std::string> kept_extension_list(const Part& part, const xml::El& root) {
  const xml::El* list = root.child("extLst");
  // A single relationship reference anywhere in the list drops the whole list, not just the
  // extension that holds it. A list that is there but has no children gives empty text, which is
  // different from nothing.
  if (!list || !rel_refs(*list).empty()) return std::nullopt;
  std::string kept;
  list->for_each_child([&](const xml::El& ext) { kept += part.keep_inner(ext); });
  return kept;
}

// Must run before read_slides and before the notes and handout masters. A master that cannot be
// read is left out without stopping the others; only when none remains is the default one built.
void read_masters(Imp& imp, DeckState& deck, const std::vector<std::string>& master_parts, Presentation& presentation) {
  for (const std::string& name : master_parts)
    if (std::optional<Master> master = read_master(imp, deck, name))
      presentation.masters.emplace_back(std::move(*master));
  if (presentation.masters.empty()) {
    log::warn(log::kRead, "pptx: no readable slide master; using a default one");
    presentation.masters.emplace_back(sheetloom_model::defaults::build_master(
        sheetloom_model::theme::default_theme(), imp.id_counter, presentation.slide_size.width,
        presentation.slide_size.height));
    // The comparison comes before the addition so that the sum cannot pass kLastId. A counter at
    // 50 moves to 250, while one within the last 200 ids goes to kLastId itself.
    imp.id_counter = imp.id_counter > sheetloom_model::kLastId - kDefaultMasterIds ? sheetloom_model::kLastId
                                                                                   : imp.id_counter + kDefaultMasterIds;
  }
  const Master& first = *presentation.masters.front();
  deck.fallback_layout = first.layouts.empty() ? 0 : first.layouts.front().id;
}

void read_slides(Imp& imp, DeckState& deck, const Part& presentation_part, const std::vector<SlideEntry>& entries,
                 Presentation& presentation) {
  // A slide's tree is let go once its last listing is read: only the model
  // of the slides already read and the trees of those still to come are held.
  TextMap<std::size_t> listings;
  // Counts how often each part is still to come. For entries A, B, A the counts are A 2 and B 1,
  // so B is released after the second entry and A after the third.
  for (const SlideEntry& entry : entries) ++listings[entry.part];
  SlideReading reading;
  for (const SlideEntry& entry : entries) {
    Slide slide = read_slide(imp, deck, presentation_part, reading, entry);
    deck.slide_by_file_id.insert_or_assign(entry.file_id, entry.id);
    presentation.slides.emplace_back(std::move(slide));
    // The shared reading is cleared first and the tree it was made from is erased after it.
    if (--listings[entry.part] == 0) {
      reading.forget(entry.part);
      deck.parts.erase(entry.part);
    }
  }
}

void read_notes_and_handout_masters(Imp& imp, const Part& presentation_part, Presentation& presentation) {
  if (auto notes = read_side_master(imp, presentation_part, "notesMaster", "Notes Master", presentation))
    presentation.notes_master = Shared<Master>(std::move(*notes));
  if (auto handout = read_side_master(imp, presentation_part, "handoutMaster", "Handout Master", presentation))
    presentation.handout_master = Shared<Master>(std::move(*handout));
}

}  // namespace sheetloom_pptx::read
