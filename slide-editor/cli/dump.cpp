/*
 * Imports a presentation from its bytes and gives it back as JSON text, either the whole model or
 * only per-slide counts and texts. Both entry points pass through run_import, which captures the
 * import's warnings, imports, lets a callback build the JSON and then serialises it. The builders
 * follow the model downwards, from deck to masters and slides, then to shapes and their contents,
 * and shape_json calls itself for the members of groups. Bad UTF-8 is replaced by safe on the way
 * or by the final serialisation at the latest. The JSON type keeps keys in the order they were
 * inserted, so that order is part of the output.
 */
#include "dump.h"

#include "model/presentation.h"
#include "model/resolve.h"
#include "pptx/log.h"
#include "pptx/read/import.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace slide_editor {
namespace {

namespace m = sheetloom_model;
using Json = nlohmann::ordered_json;

// Collects the import's warnings for the length of one dump and puts the
// previous sink back afterwards.
class WarningCapture {
 public:
  // The sink holds `this`, so the object must stay where it is until the destructor has replaced
  // the sink; that is why copying is deleted. Captures that overlap must end in reverse order, or
  // the wrong sink is put back.
  WarningCapture() {
    previous_ = sheetloom_pptx::log::set_sink([this](std::string_view target, std::string_view text) {
      const std::lock_guard lock(mutex_);
      // Stored as received, without a UTF-8 check; the bytes are repaired when the warnings are
      // written out.
      warnings_.push_back({{"target", std::string(target)}, {"text", std::string(text)}});
    });
  }
  ~WarningCapture() { sheetloom_pptx::log::set_sink(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  Json take() {
    const std::lock_guard lock(mutex_);
    // Leaves an empty array behind rather than null, so a later take still gives a list and a dump
    // without warnings prints [].
    return std::exchange(warnings_, Json::array());
  }

 private:
  sheetloom_pptx::log::Sink previous_;
  std::mutex mutex_;
  Json warnings_ = Json::array();
};

// Text that is not UTF-8 would make the JSON writer throw; such bytes print
// as U+FFFD instead.
std::string safe(std::string_view text) {
  // Valid text comes back unchanged. Otherwise the JSON writer makes the replacements and parsing
  // its output undoes the quoting and escaping, so only the bad bytes differ: an "a", a stray 0xFF
  // and a "b" become "a", U+FFFD, "b".
  if (m::is_utf8(text)) return std::string(text);
  Json j = std::string(text);
  return Json::parse(j.dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

Json xfrm_json(const m::Xfrm& x) {
  return {{"x", x.off.x}, {"y", x.off.y}, {"width", x.ext.cx}, {"height", x.ext.cy},
          {"rotation", x.rot}, {"flip_h", x.flipH}, {"flip_v", x.flipV}};
}

// One string per paragraph, with empty paragraphs kept, so positions in the array match paragraph
// numbers.
Json body_json(const m::text::TextBody& body) {
  Json paragraphs = Json::array();
  for (const auto& p : body.paragraphs) paragraphs.push_back(safe(p.text()));
  return paragraphs;
}

Json action_json(const m::text::Action& action) {
  namespace k = m::text::action_kinds;
  if (const auto* link = action.get_if<k::Link>()) return {{"kind", "link"}, {"target", safe(link->target)}};
  if (const auto* slide = action.get_if<k::Slide>())
    return {{"kind", "slide"}, {"slide", static_cast<std::uint32_t>(slide->slide)}};
  if (const auto* show = action.get_if<k::CustomShow>())
    return {{"kind", "custom_show"}, {"name", safe(show->name)}, {"return", show->return_after}};
  if (const auto* program = action.get_if<k::Program>()) return {{"kind", "program"}, {"target", safe(program->target)}};
  // Indexed by the position of the action's alternative in its variant: index 2 gives
  // "next_slide". The empty entries hold the places of the four kinds returned above. The table
  // must follow the variant's order, and a new alternative needs an entry here.
  static constexpr std::string_view jumps[] = {"", "", "next_slide", "previous_slide", "first_slide", "last_slide",
                                               "end_show", "last_slide_viewed", "", "", "media"};
  return {{"kind", jumps[action.value.index()]}};
}

Json hyperlink_json(const m::text::Hyperlink& link) {
  Json j = action_json(link.action);
  if (!link.tooltip.empty()) j["tooltip"] = safe(link.tooltip);
  // The tooltip key is present only when there is one.
  return j;
}

// The runs that jump somewhere when clicked, with their texts.
Json text_links_json(const m::text::TextBody& body) {
  Json links = Json::array();
  for (const auto& p : body.paragraphs)
    for (const auto& run : p.runs)
      if (run.props.click) links.push_back({{"text", safe(run.text)}, {"click", hyperlink_json(*run.props.click)}});
  return links;
}

std::string_view kind_name(const m::ShapeKind& kind) {
  // Indexed by the variant's alternative, as with the jumps above: a kind added or moved in the
  // model must be added or moved here too, or the index names the wrong kind or runs past the
  // table.
  static constexpr std::string_view names[] = {"plain", "picture", "group", "connector", "table",
                                               "chart", "media",   "ink",   "model3d",   "object"};
  return names[kind.value.index()];
}

Json geometry_json(const m::Geom& g) {
  if (const auto* preset = g.get_if<m::Geom::Preset>()) return {{"preset", safe(preset->name)}, {"adjust", preset->adjust}};
  // What is not a preset is taken to be custom, and the pointer below is used without a test, so
  // these must remain the only two alternatives.
  Json paths = Json::array();
  for (const auto& path : g.get_if<m::Geom::Custom>()->paths)
    paths.push_back({{"width", path.width}, {"height", path.height}, {"data", path.data}});
  return {{"custom", paths}};
}

Json table_json(const m::table::Table& t) {
  // Cells with a merge flag are written like the others, so a cell's position in its row is the
  // same as in the model.
  Json rows = Json::array();
  for (const auto& row : t.rows) {
    Json cells = Json::array();
    for (const auto& cell : row.cells)
      cells.push_back({{"text", body_json(cell.text)}, {"grid_span", cell.grid_span}, {"row_span", cell.row_span},
                       {"h_merge", cell.h_merge}, {"v_merge", cell.v_merge}});
    rows.push_back(std::move(cells));
  }
  return {{"grid", t.grid}, {"rows", rows}};
}

Json chart_json(const m::chart::Chart& c) {
  Json series = Json::array();
  for (const auto& s : c.series) {
    Json values = Json::array();
    // A missing point prints as null instead of being left out, so the values after it keep their
    // positions.
    for (const auto& v : s.values) values.push_back(v ? Json(*v) : Json(nullptr));
    series.push_back({{"name", safe(s.name)}, {"values", std::move(values)}});
  }
  // The kind is the enum's number, so reordering that enum changes the output. Categories are
  // given as a count only.
  Json j = {{"kind", static_cast<int>(c.kind)}, {"series", series}, {"categories", c.categories.size()}};
  j["title"] = c.title ? Json(safe(*c.title)) : Json(nullptr);
  return j;
}

// `transform` is what the shape itself states, null when it states none, while
// `resolved_transform` is the outcome after inheritance. The latter is missing altogether for
// group members and where no context could be made.
Json shape_json(const m::Shape& s, const std::optional<m::resolve::Ctx>& ctx, bool top_level) {
  Json j = {{"id", s.id}, {"name", safe(s.name)}, {"kind", kind_name(s.kind)}};
  if (s.placeholder)
    j["placeholder"] = {{"type", s.placeholder->type.xml_name()}, {"index", s.placeholder->index}};
  j["transform"] = s.transform ? xfrm_json(*s.transform) : Json(nullptr);
  // Members of a group sit in its child space, where inheritance means nothing.
  if (top_level && ctx) j["resolved_transform"] = xfrm_json(m::resolve::xfrm(*ctx, s));
  j["geometry"] = geometry_json(s.geometry);
  if (s.text) {
    j["text"] = body_json(*s.text);
    // The key appears only when at least one run has a click action.
    if (Json links = text_links_json(*s.text); !links.empty()) j["links"] = std::move(links);
  }
  if (s.click) j["click"] = hyperlink_json(*s.click);
  if (s.hover) j["hover"] = hyperlink_json(*s.hover);
  // At most one of these branches applies. Kinds without a branch, such as connectors and ink, are
  // told apart by "kind" alone.
  if (const auto* group = s.kind.get_if<m::ShapeKind::Group>()) {
    Json members = Json::array();
    // Passing false holds for the whole subtree, since a nested group hands false on to its own
    // members.
    for (const auto& member : group->members) members.push_back(shape_json(member, ctx, false));
    j["members"] = std::move(members);
  } else if (const auto* picture = s.kind.get_if<m::ShapeKind::Picture>()) {
    j["picture"] = {{"media", static_cast<std::uint32_t>(picture->picture.media)}};
  } else if (const auto* table = s.kind.get_if<m::ShapeKind::Table>()) {
    j["table"] = table_json(table->table);
  } else if (const auto* chart = s.kind.get_if<m::ShapeKind::Chart>()) {
    j["chart"] = chart_json(*chart->chart);
  } else if (const auto* media = s.kind.get_if<m::ShapeKind::Media>()) {
    j["media"] = {{"id", static_cast<std::uint32_t>(media->media)}, {"video", media->video}};
  } else if (const auto* object = s.kind.get_if<m::ShapeKind::Object>()) {
    j["label"] = safe(object->label);
  }
  // Kept out of the chain above because a shape can be a diagram besides having a kind of its own;
  // a group carrying one prints both its members and this summary.
  if (s.diagram) j["diagram"] = {{"kind", s.diagram->kind}, {"nodes", s.diagram->nodes.size()}};
  return j;
}

Json shapes_json(const std::vector<m::Shape>& shapes, const std::optional<m::resolve::Ctx>& ctx) {
  Json out = Json::array();
  for (const auto& s : shapes) out.push_back(shape_json(s, ctx, true));
  return out;
}

Json comment_json(const m::Comment& c) {
  Json replies = Json::array();
  // Replies are comments themselves, so threads nest to whatever depth the model holds.
  for (const auto& r : c.replies) replies.push_back(comment_json(r));
  return {{"author", safe(c.author_name)}, {"text", safe(c.text)}, {"x", c.x}, {"y", c.y}, {"replies", replies}};
}

Json animation_json(const m::anim::Animation& a) {
  // Class and start are printed as the numbers of their enums. The paragraph key is left out when
  // none is set, so a reader can tell that from paragraph 0.
  Json j = {{"effect", a.effect}, {"option", a.option}, {"class", static_cast<int>(a.effect_class)},
            {"target", a.target}, {"start", static_cast<int>(a.start)}, {"delay", a.delay},
            {"duration", a.duration}, {"by_paragraph", a.by_paragraph}};
  if (a.paragraph) j["paragraph"] = *a.paragraph;
  return j;
}

Json master_json(const m::Presentation& deck, const m::Master& master) {
  // Layout shapes are resolved in the layout's context and the master's own shapes in the
  // master's, so each inherits from its own level upwards.
  Json layouts = Json::array();
  for (const auto& layout : master.layouts)
    layouts.push_back({{"id", layout.id}, {"name", safe(layout.name)}, {"type", static_cast<int>(layout.kind.value)},
                       {"shapes", shapes_json(layout.shapes, m::resolve::Ctx::for_layout(deck, master, layout))}});
  return {{"id", master.id}, {"name", safe(master.name)},
          {"shapes", shapes_json(master.shapes, m::resolve::Ctx::for_master(deck, master))}, {"layouts", layouts}};
}

Json presentation_json(const m::Presentation& deck, const std::vector<std::string>& skipped) {
  Json j;
  j["slide_size"] = {{"width", deck.slide_size.width}, {"height", deck.slide_size.height}};
  Json masters = Json::array();
  for (const auto& master : deck.masters) masters.push_back(master_json(deck, *master));
  j["masters"] = std::move(masters);
  Json slides = Json::array();
  for (const auto& handle : deck.slides) {
    const m::Slide& slide = *handle;
    Json s = {{"id", static_cast<std::uint32_t>(slide.id)}, {"layout", slide.layout_id}, {"name", safe(slide.name)},
              {"hidden", slide.hidden}};
    // The context is made anew for each slide, as inheritance depends on the slide's layout. If
    // none can be made, the shapes are still listed, without resolved transforms.
    s["shapes"] = shapes_json(slide.shapes, m::resolve::Ctx::for_slide(deck, slide));
    if (slide.transition)
      s["transition"] = {{"kind", slide.transition->kind}, {"option", slide.transition->option},
                         {"duration", slide.transition->duration}};
    Json animations = Json::array();
    for (const auto& a : slide.animations) animations.push_back(animation_json(a));
    s["animations"] = std::move(animations);
    Json comments = Json::array();
    for (const auto& c : slide.comments) comments.push_back(comment_json(c));
    s["comments"] = std::move(comments);
    s["notes"] = safe(slide.notes.text());
    slides.push_back(std::move(s));
  }
  j["slides"] = std::move(slides);
  Json sections = Json::array();
  for (const auto& section : deck.sections) {
    Json ids = Json::array();
    for (const auto id : section.slides) ids.push_back(static_cast<std::uint32_t>(id));
    sections.push_back({{"name", safe(section.name)}, {"slides", ids}});
  }
  j["sections"] = std::move(sections);
  // Media, like the kept parts below, are described by name, type and size; their bytes are not
  // written.
  Json media = Json::array();
  for (const auto& item : deck.media_items) {
    Json entry = {{"id", static_cast<std::uint32_t>(item.id)}, {"name", safe(item.name)},
                  {"type", safe(item.content_type)}, {"size", item.bytes.size()}};
    entry["link"] = item.link ? Json(safe(*item.link)) : Json(nullptr);
    media.push_back(std::move(entry));
  }
  j["media"] = std::move(media);
  Json kept = Json::array();
  for (const auto& part : deck.kept_parts)
    kept.push_back({{"name", safe(part.name)}, {"type", safe(part.content_type)},
                    {"relationship", safe(part.relationship_type)}, {"size", part.content.size()}});
  j["kept_parts"] = std::move(kept);
  Json skipped_json = Json::array();
  for (const auto& name : skipped) skipped_json.push_back(safe(name));
  j["skipped"] = std::move(skipped_json);
  return j;
}

// What the counts call a text: every character a text element gave, so
// breaks (and the line feeds they came from) and math zones are left out.
std::string body_chars(const m::text::TextBody& body) {
  // Runs and paragraphs are joined with nothing between them: paragraphs "One" and "Two" give
  // "OneTwo".
  std::string out;
  for (const auto& p : body.paragraphs)
    for (const auto& run : p.runs)
      if (run.kind.is<m::text::RunKind::Text>() || run.kind.is<m::text::RunKind::Field>()) out += run.text;
  return out;
}

void collect_texts(const std::vector<m::Shape>& shapes, Json& texts, std::size_t& series, unsigned depth) {
  // Top-level shapes are at depth 0. Groups nested beyond the limit are passed over without an
  // error, which bounds the recursion on a deeply nested deck.
  if (depth > m::kMaxWalkDepth) return;
  for (const auto& s : shapes) {
    if (s.text) texts.push_back(safe(body_chars(*s.text)));
    if (const auto* group = s.kind.get_if<m::ShapeKind::Group>()) {
      // A diagram's group is not entered, so texts and chart series among its members stay out of
      // the counts; only text on the group shape itself is taken.
      if (!s.diagram) collect_texts(group->members, texts, series, depth + 1);
    } else if (const auto* table = s.kind.get_if<m::ShapeKind::Table>()) {
      // Each cell gives a text of its own: a table of two rows by three cells adds six entries, of
      // which counts_json later drops the empty ones.
      for (const auto& row : table->table.rows)
        for (const auto& cell : row.cells)
          texts.push_back(safe(body_chars(cell.text)));
    } else if (const auto* chart = s.kind.get_if<m::ShapeKind::Chart>()) {
      series += chart->chart->series.size();
    }
  }
}

Json counts_json(const m::Presentation& deck) {
  Json slides = Json::array();
  for (const auto& handle : deck.slides) {
    Json texts = Json::array();
    std::size_t series = 0;
    collect_texts(handle->shapes, texts, series, 0);
    // Empty bodies are a matter of taste between readers; only text counts.
    Json kept = Json::array();
    for (auto& t : texts)
      if (!t.get<std::string>().empty()) kept.push_back(std::move(t));
    // "shapes" counts the top level only, while texts and series come from inside groups too: a
    // group of five text boxes is one shape with up to five texts.
    slides.push_back({{"shapes", handle->shapes.size()}, {"texts", std::move(kept)}, {"series", series}});
  }
  return {{"slides", deck.slides.size()}, {"per_slide", std::move(slides)}};
}

template <class Make>
std::variant<std::string, DumpError> run_import(std::span<const std::uint8_t> bytes, Make&& make) {
  // Has to exist before the import starts, or warnings raised during it would go to the previous
  // sink. On each way out the destructor puts that sink back.
  WarningCapture capture;
  auto imported = sheetloom_pptx::read::import_checked(bytes);
  // Warnings collected before a failed import are dropped; the caller gets the error's text alone.
  if (!imported) return DumpError{imported.error().display()};
  // The warnings are taken before `make` runs, so one raised while the JSON is being built is
  // still captured but appears nowhere.
  Json j = make(imported.value(), capture.take());
  // Replacing bad bytes here covers strings that did not go through safe, such as the warnings in
  // the full dump; with the default handler the writer would throw on them.
  return j.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::variant<std::string, DumpError> dump_json(std::span<const std::uint8_t> bytes) {
  return run_import(bytes, [](const sheetloom_pptx::read::Imported& imported, Json warnings) {
    Json j = presentation_json(imported.presentation, imported.skipped);
    // Added after the model's keys, so the warnings come last in the output.
    j["warnings"] = std::move(warnings);
    return j;
  });
}

std::variant<std::string, DumpError> dump_counts(std::span<const std::uint8_t> bytes) {
  return run_import(bytes, [](const sheetloom_pptx::read::Imported& imported, const Json& warnings) {
    // The counts leave the warnings out of their JSON; what the reader
    // dropped (a spent budget, a skipped part) still has to be seen.
    for (const Json& warning : warnings)
      std::fprintf(stderr, "[%s] %s\n", safe(warning["target"].get<std::string>()).c_str(),
                   safe(warning["text"].get<std::string>()).c_str());
    return counts_json(imported.presentation);
  });
}

}  // namespace slide_editor
