/*
 * Fills in what belongs to the deck rather than to one slide, and finishes shapes that are already
 * in the model. read_records runs the record readers; they look slides up by file id or normalised
 * part name, so both tables must be filled before it is called. inherit_placeholder_geometry,
 * default_text_anchors and detect_header_footer are separate passes over the shapes of masters,
 * layouts or slides. Missing optional parts and lists are passed over, and unusable entries are
 * skipped one by one without failing the import.
 */
#include "pptx/read/deck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "model/ids.h"
#include "model/resolve.h"
#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/dml.h"
#include "pptx/read/shapes.h"
#include "pptx/read/tags.h"

namespace sheetloom_pptx::read::deck {

namespace {

using sheetloom_model::Geom;
using sheetloom_model::KeptPart;
using sheetloom_model::Shape;
using sheetloom_model::SlideId;
using sheetloom_model::text::TextAnchor;

constexpr std::size_t kMaxSections = 10'000;
constexpr std::size_t kMaxGuides = 1'000;
constexpr std::size_t kMaxKeptParts = 400;
// Counts the entries looked at, usable or not, so unusable ones use up the limit too.
constexpr std::size_t kMaxEmbeddedFonts = 64;
constexpr std::size_t kMaxTypefaceChars = 255;
// 32 MiB for one font file; a larger one is skipped with a warning.
constexpr std::size_t kMaxFontBytes = 33'554'432;
// The extension with this uri is read into presentation.sections, so it is not kept as text a
// second time.
constexpr std::string_view kSectionListUri = "{521415D9-36F7-43E2-AB2F-B90AF26B5E84}";
constexpr std::string_view kCustomPropertiesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
constexpr std::string_view kClassificationLabelsType =
    "http://schemas.microsoft.com/office/2020/02/relationships/classificationlabels";
constexpr std::string_view kCustomXmlType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";

// Values outside the range stick to the nearer bound instead of wrapping: -5 becomes 0 and
// 4294967296 becomes 4294967295.
std::uint32_t clamp_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 4'294'967'295));
}

// Parses straight from the package and not through load, so an AlternateContent in such a part is
// still in the tree.
std::optional<xml::Doc> related(const Imp& imp, const opc::Rels& rels, std::string_view kind) {
  const opc::Rel* rel = rels.first_internal(kind);
  if (!rel) return std::nullopt;
  return imp.package.xml(rel->target_part);
}

// The size test comes first because std::equal walks b by the length of a. The casts are needed
// too: tolower on a negative char is undefined.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A custom geometry without paths is treated as not given; inherit_placeholder_geometry replaces
// it.
bool is_empty_geometry(const Geom& geometry) {
  const auto* custom = geometry.get_if<Geom::Custom>();
  return custom && custom->paths.empty();
}

// The whole text has to be one number: " +12 " gives 12, while "12a", "+-3" and 4294967296, which
// does not fit, give nothing.
std::optional<std::uint32_t> parse_revision(std::string_view text) {
  text = xml::trim_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Splits the extension list in two: the section list goes into the model, and the other extensions
// that can stand alone are joined into one string of fragments.
void sections_and_extensions(const Part& part, const xml::El& root, const DeckState& deck,
                             Presentation& presentation) {
  const xml::El* ext_lst = root.child("extLst");
  if (!ext_lst) return;
  if (const xml::El* list = ext_lst->find("sectionLst")) {
    std::vector<sheetloom_model::Section> sections;
    list->for_each_child([&](const xml::El& section) {
      if (!section.is("section") || sections.size() >= kMaxSections) return;
      sheetloom_model::Section read{std::string(section.attr("name").value_or("")), {}};
      if (const xml::El* ids = section.child("sldIdLst")) {
        ids->for_each_child([&](const xml::El& entry) {
          if (!entry.is("sldId")) return;
          auto id = entry.i64("id");
          if (!id) return;
          // An id without a slide is left out, but its section stays in the list, even with no
          // slides at all.
          auto found = deck.slide_by_file_id.find(clamp_u32(*id));
          if (found != deck.slide_by_file_id.end()) read.slides.push_back(found->second);
        });
      }
      sections.push_back(std::move(read));
    });
    presentation.sections = std::move(sections);
  }
  std::string kept;
  ext_lst->for_each_child([&](const xml::El& ext) {
    // An extension that names relationships is left out, because its ids mean something only
    // beside this part's own relationships.
    if (!ext.is("ext") || ext.attr("uri") == kSectionListUri || !rel_refs(ext).empty()) return;
    kept += keep_xml(ext, part.root_attrs);
  });
  if (!kept.empty()) presentation.kept_extensions = std::move(kept);
}

// Each entry is followed from r:id to relationship, to part name, to slide id, and dropped where a
// step fails. Order and repeats are kept, so a show can present one slide twice.
void custom_shows(const Imp& imp, const Part& part, const xml::El& root, Presentation& presentation) {
  const xml::El* list = root.child("custShowLst");
  if (!list) return;
  std::vector<std::pair<std::string, std::vector<SlideId>>> shows;
  list->for_each_child([&](const xml::El& show) {
    if (!show.is("custShow")) return;
    std::vector<SlideId> slides;
    if (const xml::El* sld_lst = show.child("sldLst")) {
      sld_lst->for_each_child([&](const xml::El& sld) {
        if (!sld.is("sld")) return;
        auto id = sld.attr("r:id");
        const opc::Rel* rel = id ? part.rels.get(*id) : nullptr;
        if (!rel) return;
        // The table is keyed by normalised part names, so the target has to be normalised before
        // the lookup.
        auto found = imp.slide_ids.find(opc::norm(rel->target_part));
        if (found != imp.slide_ids.end()) slides.push_back(found->second);
      });
    }
    shows.emplace_back(std::string(show.attr("name").value_or("")), std::move(slides));
  });
  presentation.custom_shows = std::move(shows);
}

// Existing guides are replaced only when the view properties hold a guide list. A pos of 2160 is
// stored as 270, and one that is missing or unreadable as 0.
void guides(const Imp& imp, const Part& part, Presentation& presentation) {
  std::optional<xml::Doc> doc = related(imp, part.rels, "viewProps");
  if (!doc) return;
  const xml::El* view = doc->root.find("slideViewPr");
  const xml::El* list = view ? view->find("guideLst") : nullptr;
  if (!list) return;
  std::vector<sheetloom_model::Guide> read;
  list->for_each_child([&](const xml::El& guide) {
    if (!guide.is("guide") || read.size() >= kMaxGuides) return;
    double position = guide.f64("pos").value_or(0) / 8.0;
    if (!std::isfinite(position)) return;
    // The flag is true unless orient is exactly "horz", so a guide without the attribute counts as
    // vertical.
    read.push_back({position, guide.attr("orient") != "horz"});
  });
  presentation.guides = std::move(read);
}

// Without a presProps part or a showPr element, presentation.show stays untouched; otherwise it is
// replaced as a whole, with a default for each missing attribute.
void show_settings(const Imp& imp, const Part& part, Presentation& presentation) {
  std::optional<xml::Doc> doc = related(imp, part.rels, "presProps");
  if (!doc) return;
  const xml::El* show = doc->root.child("showPr");
  if (!show) return;
  sheetloom_model::ShowSettings settings;
  settings.loop = show->boolean("loop").value_or(false);
  // Comparing the optional with false holds only when the attribute is present and false; a
  // missing one leaves narration and animation on.
  settings.without_narration = show->boolean("showNarration") == false;
  settings.without_animation = show->boolean("showAnimation") == false;
  settings.use_timings = show->boolean("useTimings").value_or(true);
  // browse is tested first, so it wins if both elements are there; with neither, the show is a
  // speaker's.
  settings.show_type = show->child("browse") ? "browsed" : show->child("kiosk") ? "kiosk" : "speaker";
  if (const xml::El* range = show->child("sldRg")) {
    // A missing bound counts as 1, and smaller values are raised to 1: st="0" end="7" gives the
    // range 1 to 7.
    auto bound = [&](std::string_view name) {
      auto value = range->i64(name);
      return value ? static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 1, 4'294'967'295)) : 1u;
    };
    settings.slide_range = std::pair{bound("st"), bound("end")};
  }
  if (const xml::El* custom = show->child("custShow")) {
    // The names must already be in imp.custom_show_names, which custom_shows above does not fill.
    // An unknown id is stored as its own text, so the reference is not lost.
    std::string id(custom->attr("id").value_or(""));
    auto found = imp.custom_show_names.find(id);
    settings.custom_show = found != imp.custom_show_names.end() ? found->second : id;
  }
  // Only a colour with a plain RGB base is taken; with any other kind the pen colour keeps its
  // default.
  if (const xml::El* pen = show->child("penClr")) {
    if (auto color = dml::color(*pen))
      if (const auto* rgb = color->base.get_if<sheetloom_model::style::ColorBase::Rgb>()) settings.pen_color = rgb->color;
  }
  presentation.show = std::move(settings);
}

// The empty name asks for the relationships of the package itself, where the property parts hang,
// and not those of the presentation part.
void properties(const Imp& imp, Presentation& presentation) {
  const opc::Rels package_rels = imp.package.rels("");
  sheetloom_model::Properties& props = presentation.properties;
  if (std::optional<xml::Doc> core = related(imp, package_rels, "core-properties")) {
    core->root.for_each_child([&](const xml::El& element) {
      // Matching by local name makes the prefix irrelevant, so title is found whichever prefix the
      // file binds. If an element is repeated, the last one wins.
      std::string_view name = element.local();
      std::string* field = name == "title"            ? &props.title
                           : name == "subject"        ? &props.subject
                           : name == "creator"        ? &props.creator
                           : name == "keywords"       ? &props.keywords
                           : name == "description"    ? &props.description
                           : name == "category"       ? &props.category
                           : name == "created"        ? &props.created
                           : name == "modified"       ? &props.modified
                           : name == "lastModifiedBy" ? &props.last_modified_by
                                                      : nullptr;
      if (field)
        *field = element.text();
      else if (name == "revision")
        props.revision = parse_revision(element.text()).value_or(0);
    });
  }
  if (std::optional<xml::Doc> app = related(imp, package_rels, "extended-properties")) {
    // Unlike the core fields, which keep their value when their element is missing, company is
    // emptied once the extended properties part has been read.
    const xml::El* company = app->root.child("Company");
    props.company = company ? company->text() : std::string();
  }
}

// Collects parts that are carried along as they are: first those the package's relationships name,
// then those the presentation part names. It reads the relationship markup directly and compares
// the full Type text, with a separate list of accepted types for each source.
void kept_parts(Imp& imp, const Part& part, Presentation& presentation) {
  std::vector<KeptPart> kept;
  // Names are compared without regard to ASCII case, so a part reached through several
  // relationships is kept once, with the type it was first reached by.
  auto already_kept = [&](std::string_view name) {
    return std::ranges::any_of(kept, [&](const KeptPart& existing) { return same_name(existing.name, name); });
  };
  // Gives false and adds nothing when the package lacks the part or KeptPart::make refuses it.
  // Callers that ignore the result just go without that part.
  auto keep = [&](const std::string& name, std::string relationship_type, bool from_package) {
    std::optional<std::span<const std::uint8_t>> bytes = imp.package.get(name);
    if (!bytes) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::optional<KeptPart> made = KeptPart::make(name, imp.content_type(name).value_or(""), text,
                                                  std::move(relationship_type), from_package);
    if (!made) return false;
    kept.push_back(std::move(*made));
    return true;
  };
  for (bool from_package : {true, false}) {
    const std::string source = from_package ? std::string() : part.name;
    std::optional<xml::Doc> rels_doc = imp.package.xml(opc::rels_path(source));
    if (!rels_doc) continue;
    rels_doc->root.for_each_child([&](const xml::El& rel) {
      if (!rel.is("Relationship")) return;
      auto type = rel.attr("Type");
      auto target = rel.attr("Target");
      if (!type || !target) return;
      // An external target has no bytes in the package to keep.
      if (auto mode = rel.attr("TargetMode"); mode && same_name(*mode, "external")) return;
      bool accepted = from_package ? (*type == kCustomPropertiesType || *type == kClassificationLabelsType)
                                   : *type == kCustomXmlType;
      if (!accepted) return;
      // Targets are relative to the folder of the part that owns the relationships, so the
      // source's folder is the base.
      std::string name = opc::resolve(opc::dir_of(source), *target);
      if (!keepable(name) || already_kept(name) || kept.size() >= kMaxKeptParts) return;
      if (!keep(name, std::string(*type), from_package)) return;
      // The part's own relationships come along, so it can be written back whole.
      std::string own_rels = opc::rels_path(name);
      std::optional<std::span<const std::uint8_t>> rels_bytes = imp.package.get(own_rels);
      if (!rels_bytes) return;
      std::string_view rels_text(reinterpret_cast<const char*>(rels_bytes->data()), rels_bytes->size());
      if (!sheetloom_model::is_utf8(rels_text)) return;
      // Goes one step only: the parts these ones refer to in turn are not followed. An empty
      // relationship type marks a part that came along with another.
      for (const opc::Rel& related_rel : imp.package.rels(name).items) {
        if (related_rel.external || !keepable(related_rel.target_part) || already_kept(related_rel.target_part)) continue;
        keep(related_rel.target_part, std::string(), false);
      }
      if (auto made = KeptPart::make(own_rels, std::string(), rels_text, std::string(), false))
        kept.push_back(std::move(*made));
    });
  }
  presentation.kept_parts = std::move(kept);
}

// Needs the slide tables in deck and imp, and the custom show names, to be filled already. The
// geometry, anchor, header and font functions below are not run from here.
void read_records(Imp& imp, const Part& part, const xml::El& root, const DeckState& deck,
                  Presentation& presentation) {
  sections_and_extensions(part, root, deck, presentation);
  presentation.tags = tags(imp, part, root);
  custom_shows(imp, part, root, presentation);
  guides(imp, part, presentation);
  show_settings(imp, part, presentation);
  read_notes_and_handout_masters(imp, part, presentation);
  properties(imp, presentation);
  kept_parts(imp, part, presentation);
}

// Works from the top down, so an empty geometry passes through the levels: if a slide's title and
// its layout's title have none, the layout first takes the master's, and the slide then finds it
// on the layout. Only top-level shapes inherit; shapes further down in a tree get the default.
void inherit_placeholder_geometry(Presentation& presentation) {
  auto give_default = [](Shape& shape, unsigned) {
    if (is_empty_geometry(shape.geometry)) shape.geometry = Geom();
  };
  // A master has nothing above it to inherit from, so its gaps are closed at once, before layouts
  // look there.
  for (auto& master : presentation.masters) sheetloom_model::walk(master.write().shapes, give_default);

  // New geometries are gathered against the unchanged model, then stored.
  std::map<std::pair<std::uint32_t, std::size_t>, Geom> layout_geoms;
  for (const auto& master : presentation.masters) {
    for (const auto& layout : master->layouts) {
      const auto ctx = sheetloom_model::resolve::Ctx::for_layout(presentation, *master, layout);
      for (std::size_t i = 0; i < layout.shapes.size(); ++i) {
        const Shape& shape = layout.shapes[i];
        if (!is_empty_geometry(shape.geometry)) continue;
        const Shape* parent = sheetloom_model::resolve::parents(ctx, shape).master;
        // Each empty shape gets an entry, with the default geometry when there is no usable
        // parent, so it does not stay empty.
        layout_geoms[{layout.id, i}] = parent && !is_empty_geometry(parent->geometry) ? parent->geometry : Geom();
      }
    }
  }
  for (auto& master : presentation.masters) {
    bool touched = std::ranges::any_of(master->layouts, [&](const auto& layout) {
      // Finds the first stored shape at or after this layout. With keys {7,2} and {9,0}, layout 8
      // lands on {9,0}, whose id differs, so it has nothing to store.
      auto at = layout_geoms.lower_bound({layout.id, 0});
      return at != layout_geoms.end() && at->first.first == layout.id;
    });
    if (!touched) continue;
    for (auto& layout : master.write().layouts)
      for (std::size_t i = 0; i < layout.shapes.size(); ++i)
        if (auto found = layout_geoms.find({layout.id, i}); found != layout_geoms.end())
          layout.shapes[i].geometry = found->second;
  }

  // Keyed by slide position and shape index. This has to follow the storing of the layout
  // geometries, because slides read them here.
  std::map<std::pair<std::size_t, std::size_t>, Geom> slide_geoms;
  for (std::size_t s = 0; s < presentation.slides.size(); ++s) {
    const auto& slide = *presentation.slides[s];
    const auto ctx = sheetloom_model::resolve::Ctx::for_slide(presentation, slide);
    // A slide that cannot be resolved is not lost: the last sweep over the slides gives its empty
    // shapes the default.
    if (!ctx) continue;
    for (std::size_t i = 0; i < slide.shapes.size(); ++i) {
      const Shape& shape = slide.shapes[i];
      if (!is_empty_geometry(shape.geometry)) continue;
      const auto parents = sheetloom_model::resolve::parents(*ctx, shape);
      Geom geometry;
      // The layout is nearer to the slide, so it goes before the master; if neither helps, the
      // default made above stands.
      if (parents.layout && !is_empty_geometry(parents.layout->geometry))
        geometry = parents.layout->geometry;
      else if (parents.master && !is_empty_geometry(parents.master->geometry))
        geometry = parents.master->geometry;
      slide_geoms[{s, i}] = std::move(geometry);
    }
  }
  // The indexes still fit, as no shape or slide was added or removed since they were noted.
  for (auto& [at, geometry] : slide_geoms) presentation.slides[at.first].write().shapes[at.second].geometry = geometry;

  // Final sweep for shapes the passes above did not reach, such as nested ones. It looks first and
  // calls write() only where something is empty.
  for (auto& slide : presentation.slides) {
    bool needs = false;
    sheetloom_model::walk(slide->shapes, [&](const Shape& shape, unsigned) { needs |= is_empty_geometry(shape.geometry); });
    if (needs) sheetloom_model::walk(slide.write().shapes, give_default);
  }
  for (auto& master : presentation.masters) {
    bool needs = false;
    for (const auto& layout : master->layouts)
      sheetloom_model::walk(layout.shapes, [&](const Shape& shape, unsigned) { needs |= is_empty_geometry(shape.geometry); });
    if (needs)
      for (auto& layout : master.write().layouts) sheetloom_model::walk(layout.shapes, give_default);
  }
}

// Gives ordinary shapes with text the theme's anchor when they name none; placeholders, text boxes
// and tables are left alone. Run it once: a centred shape ends with no anchor, which a second run
// would fill with the fallback.
void default_text_anchors(Presentation& presentation) {
  auto anchor_with = [](TextAnchor fallback) {
    return [fallback](Shape& shape, unsigned) {
      if (shape.placeholder || shape.text_box || shape.kind.is<sheetloom_model::ShapeKind::Table>() || !shape.text)
        return;
      auto& anchor = shape.text->body.anchor;
      if (!anchor) anchor = fallback;
      // Centre is stored as no anchor, whether the shape named it or the theme supplied it. So
      // after this pass an absent anchor on these shapes means centre, not unknown.
      if (anchor == TextAnchor::Center) anchor.reset();
    };
  };
  for (auto& master : presentation.masters) {
    TextAnchor fallback = theme_shape_anchor(master->theme).value_or(TextAnchor::Top);
    sheetloom_model::Master& writable = master.write();
    sheetloom_model::walk(writable.shapes, anchor_with(fallback));
    for (auto& layout : writable.layouts) sheetloom_model::walk(layout.shapes, anchor_with(fallback));
  }
  for (auto& slide : presentation.slides) {
    auto found = presentation.master_for(*slide);
    TextAnchor fallback = TextAnchor::Top;
    // A slide without a master keeps Top, the same value used when a theme names no anchor.
    if (found) fallback = theme_shape_anchor(found->first->theme).value_or(TextAnchor::Top);
    sheetloom_model::walk(slide.write().shapes, anchor_with(fallback));
  }
}

// One slide with the placeholder is enough to switch an item on for the deck. The texts come from
// the first slide that has a non-empty one; only top-level slide shapes are looked at, not layouts
// or masters.
void detect_header_footer(Presentation& presentation) {
  sheetloom_model::HeaderFooter found;
  using sheetloom_model::PhType;
  for (const auto& slide : presentation.slides) {
    for (const Shape& shape : slide->shapes) {
      if (!shape.placeholder) continue;
      const PhType type = shape.placeholder->type;
      if (type == PhType::SldNum) {
        found.slide_number_shown = true;
      } else if (type == PhType::Ftr) {
        found.footer_shown = true;
        if (found.footer.empty() && shape.text) found.footer = shape.text->text();
      } else if (type == PhType::Dt) {
        found.date_shown = true;
        if (!found.date.empty() || !shape.text) continue;
        // A field in the date means its text is computed, not fixed, so only date_shown is set.
        // The search goes on, and a later slide with a typed date can still supply the text.
        bool live = std::ranges::any_of(shape.text->paragraphs, [](const auto& paragraph) {
          return std::ranges::any_of(paragraph.runs, [](const auto& run) {
            return run.kind.template is<sheetloom_model::text::RunKind::Field>();
          });
        });
        if (!live) found.date = shape.text->text();
      }
    }
  }
  presentation.header_footer = std::move(found);
}

// A font is kept when at least one of its four styles has usable data. The list is replaced even
// when the deck names no fonts, which leaves it empty.
void embedded_fonts(Imp& imp, const Part& part, const xml::El& root, Presentation& presentation) {
  std::vector<sheetloom_model::EmbeddedFont> fonts;
  if (const xml::El* list = root.child("embeddedFontLst")) {
    std::size_t considered = 0;
    list->for_each_child([&](const xml::El& entry) {
      if (!entry.is("embeddedFont") || considered >= kMaxEmbeddedFonts) return;
      ++considered;
      const xml::El* font = entry.child("font");
      if (!font) return;
      std::string_view typeface = xml::trim_space(font->attr("typeface").value_or(""));
      if (typeface.empty()) return;
      sheetloom_model::EmbeddedFont read;
      read.typeface = std::string(typeface.substr(0, kMaxTypefaceChars));
      auto data = [&](std::string_view name) -> std::optional<sheetloom_model::MediaId> {
        const xml::El* child = entry.child(name);
        auto id = child ? child->attr("r:id") : std::nullopt;
        const opc::Rel* rel = id ? part.rels.get(*id) : nullptr;
        if (!rel || rel->external) return std::nullopt;
        auto bytes = imp.package.get(rel->target_part);
        if (!bytes) return std::nullopt;
        if (bytes->empty() || bytes->size() > kMaxFontBytes) {
          log::warn(log::kRead, "pptx: embedded font {} skipped ({} bytes)", rel->target_part, bytes->size());
          return std::nullopt;
        }
        // Reached only after the size checks, so a font file that is skipped does not get a media
        // item through this call.
        return imp.media_for(rel->target_part);
      };
      read.regular = data("regular");
      read.bold = data("bold");
      read.italic = data("italic");
      read.bold_italic = data("boldItalic");
      if (!read.regular && !read.bold && !read.italic && !read.bold_italic) return;
      std::string_view panose = xml::trim_space(font->attr("panose").value_or(""));
      // PANOSE is ten bytes written as twenty hex digits; any other length or character leaves the
      // field unset, but the font is still kept.
      if (panose.size() == 20 &&
          std::ranges::all_of(panose, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        read.panose = std::string(panose);
      // Values from 256 up give nothing instead of being cut to their low byte, which would turn
      // 300 into 44.
      auto small = [&](std::string_view name) -> std::optional<std::uint8_t> {
        auto value = font->i64(name);
        if (!value) return std::nullopt;
        std::uint32_t clamped = clamp_u32(*value);
        if (clamped >= 256) return std::nullopt;
        return static_cast<std::uint8_t>(clamped);
      };
      read.pitch_family = small("pitchFamily");
      read.charset = small("charset");
      fonts.push_back(std::move(read));
    });
  }
  presentation.embedded_fonts = std::move(fonts);
}

}  // namespace sheetloom_pptx::read::deck
