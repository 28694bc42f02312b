#include "pptx/read/frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pptx/dgm.h"
#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/chart.h"
#include "pptx/read/chartex.h"
#include "pptx/read/dml.h"
#include "pptx/read/dml_text.h"
#include "pptx/read/shapes.h"
#include "pptx/read/theme.h"
#include "pptx/tables.h"

namespace sheetloom_pptx::read::shapes {

namespace frames_detail {

using sheetloom_model::MediaId;
using sheetloom_model::ObjectPart;
using sheetloom_model::table::Cell;
using sheetloom_model::table::CellMargins;
using sheetloom_model::table::Row;
using sheetloom_model::table::Table;
using sheetloom_model::text::TextDir;

// Divides the EMU lengths read here into points: 914400 EMU gives 72 points.
constexpr double kEmuPerPoint = 12700;

// An EMU length in points held to 0 .. kMaxTableLength; nothing when the
// attribute is absent or not an integer.
std::optional<double> table_length(const xml::El& el, std::string_view name) {
  const auto emu = el.i64(name);
  if (!emu) return std::nullopt;
  // The division is done in double, so a very large attribute cannot overflow before the clamp.
  // 300,000,000 EMU is about 23,622 points and is held to 20,000; a negative length becomes 0.
  return std::clamp(static_cast<double>(*emu) / kEmuPerPoint, 0.0, kMaxTableLength);
}

// A span is at least 1: absent, non-integer, zero and negative values all read as a cell that
// covers only itself.
std::uint32_t span(const xml::El& el, std::string_view name) {
  const auto value = el.i64(name);
  if (!value || *value <= 0) return 1;
  // The cap is applied in 64 bits before narrowing, so a value past the 32-bit range becomes 1000
  // instead of wrapping to some small number.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*value, kMaxCellSpan));
}

// Touches only the bytes a to z, independent of the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The result is a view into `text`, so the string behind it must outlive the result. Text of
// nothing but blanks gives an empty view.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Matches the id against the deck's own styles in upper case, so the letter case used in the slide
// does not matter. An id the deck defines is kept as it is, unless `is_own_guid` claims it;
// everything else goes through `style_from_guid`.
std::string style_id_of(const Imp& imp, const xml::El& style_el) {
  // Held in a named local because `trimmed` is a view into it and is still used in the last line.
  const std::string text = style_el.text();
  const std::string_view trimmed = trim_ascii(text);
  const std::string upper = ascii_upper(trimmed);
  const bool deck_style = std::ranges::find(imp.table_style_ids, upper) != imp.table_style_ids.end();
  if (deck_style && !tables::is_own_guid(upper)) return upper;
  return tables::style_from_guid(trimmed);
}

void read_table_props(Imp& imp, const Part& part, const xml::El& props, Table& table) {
  // Only the first candidate counts, even when it reads as nothing.
  for (const xml::Node& node : props.children) {
    const xml::El* child = node.element();
    // `noFill` also ends in "Fill", so it has to be excluded by name. It does not end the search:
    // a later fill element can still be taken.
    if (!child || !child->local().ends_with("Fill") || child->is("noFill")) continue;
    table.fill = dml::fill_el(imp, part.rels, *child);
    break;
  }
  auto& options = table.options;
  // For each of these flags an absent or unreadable attribute means off, which matches the
  // all-clear options `table` sets before calling here.
  options.first_row = props.boolean("firstRow").value_or(false);
  options.first_column = props.boolean("firstCol").value_or(false);
  options.last_row = props.boolean("lastRow").value_or(false);
  options.last_column = props.boolean("lastCol").value_or(false);
  options.banded_rows = props.boolean("bandRow").value_or(false);
  options.banded_columns = props.boolean("bandCol").value_or(false);
  // Without this element the style id stays at the "grid" that `table` assigned beforehand.
  if (const xml::El* style = props.child("tableStyleId")) table.style_id = style_id_of(imp, *style);
}

void read_cell_props(Imp& imp, const Part& part, const xml::El& props, Cell& cell) {
  const auto margin = [&](std::string_view name, double fallback) {
    const auto emu = props.i64(name);
    return emu ? static_cast<double>(*emu) / kEmuPerPoint : fallback;
  };
  // One given side is enough to make all four margins explicit, with the others taking the
  // fallbacks in points. A cell with only marL="0" gets 0 left, 7.2 right and 3.6 top and bottom;
  // a cell with none of the four keeps its margins unset.
  if (props.attr("marL") || props.attr("marR") || props.attr("marT") || props.attr("marB"))
    cell.margins = CellMargins{margin("marL", 7.2), margin("marR", 7.2), margin("marT", 3.6), margin("marB", 3.6)};
  if (const auto anchor = props.attr("anchor")) cell.anchor = dml::anchor_from(*anchor);
  if (const auto vert = props.attr("vert")) cell.direction = TextDir::from_xml(*vert);
  // Pairs each border element with the member it fills, so one loop reads all six. A border whose
  // element is absent keeps its unset state, which is different from a line that was read.
  const std::pair<std::string_view, sheetloom_model::OptionalBox<sheetloom_model::style::Line> Cell::*> borders[] = {
      {"lnL", &Cell::border_left},          {"lnR", &Cell::border_right},
      {"lnT", &Cell::border_top},           {"lnB", &Cell::border_bottom},
      {"lnTlToBr", &Cell::border_diagonal_down}, {"lnBlToTr", &Cell::border_diagonal_up}};
  for (const auto& [name, member] : borders)
    if (const xml::El* ln = props.child(name)) cell.*member = dml::line(imp, part.rels, *ln);
  cell.fill = dml::fill_of(imp, part.rels, props);
}

// The colours and fonts of the chart part's theme override, over the
// built-in theme's where the override leaves a slot out.
void theme_override(const opc::Package& package, std::string_view chart_part, sheetloom_model::chart::Chart& chart) {
  // The override hangs off the chart part, so the chart's own relationships are needed here, not
  // those of the slide that shows it.
  const opc::Rels rels = package.rels(chart_part);
  const opc::Rel* rel = rels.first_internal("themeOverride");
  if (!rel) return;
  const auto doc = package.xml(rel->target_part);
  if (!doc || !doc->root.is("themeOverride")) return;
  const sheetloom_model::Theme base = sheetloom_model::theme::default_theme();
  if (const xml::El* colors = doc->root.child("clrScheme")) {
    // The base colours must be assigned first: `color_scheme` writes into the existing value, and
    // there is none to dereference until this line has run.
    chart.theme_colors = base.colors;
    theme::color_scheme(*colors, *chart.theme_colors);
  }
  if (const xml::El* fonts = doc->root.child("fontScheme")) {
    chart.theme_fonts = base.fonts;
    // Major and minor fonts are replaced as whole sets and independently. An override that has
    // only `majorFont` keeps the built-in minor set.
    if (const xml::El* major = fonts->child("majorFont")) chart.theme_fonts->major = theme::font_set(major);
    if (const xml::El* minor = fonts->child("minorFont")) chart.theme_fonts->minor = theme::font_set(minor);
  }
}

// VML shape id → the picture part its imagedata shows, for one drawing.
// An object's spid names the shape's o:spid; a drawing that gives its
// shapes a readable id ("Content_x0020_Placeholder_x0020_3") keeps the
// spid there, so a shape is found under either.
TextMap<std::string> legacy_picture_map(const opc::Package& package, std::string_view drawing) {
  TextMap<std::string> map;
  const auto doc = package.xml(drawing);
  // An unreadable drawing gives an empty map, not an error. The caller caches that too, so the
  // drawing is not parsed again for the next object.
  if (!doc) return map;
  const opc::Rels rels = package.rels(drawing);
  for (const xml::El* shape : doc->root.find_all("shape")) {
    const auto id = shape->attr("id");
    const auto spid = shape->attr("o:spid");
    // The first shape with a usable picture owns a name; later shapes with the same id or spid do
    // not replace it.
    const bool new_id = id && !map.contains(*id);
    const bool new_spid = spid && !map.contains(*spid);
    if (!new_id && !new_spid) continue;
    const xml::El* image = shape->find("imagedata");
    // A shape without a picture is passed over before any name is recorded, so a later shape with
    // the same id can still supply one.
    if (!image) continue;
    auto rel_id = image->attr("o:relid");
    if (!rel_id) rel_id = image->attr("r:id");
    if (!rel_id) continue;
    const opc::Rel* rel = rels.get(*rel_id);
    if (!rel || rel->external) continue;
    // When a shape's id and spid are the same text, the second `emplace` finds the key taken and
    // does nothing, which is harmless as both would store the same target.
    if (new_spid) map.emplace(std::string(*spid), rel->target_part);
    if (new_id) map.emplace(std::string(*id), rel->target_part);
  }
  return map;
}

// The picture a legacy VML drawing of the part holds for the OLE object's
// `spid`; each drawing is read once per import.
std::optional<MediaId> legacy_fallback(Imp& imp, const Part& part, const xml::El& graphic_data) {
  const xml::El* ole = graphic_data.find("oleObj");
  if (!ole) return std::nullopt;
  const auto spid = ole->attr("spid");
  if (!spid) return std::nullopt;
  for (const opc::Rel& rel : part.rels.items) {
    if (rel.kind != "vmlDrawing" || rel.external) continue;
    // The normalised name is the cache key, so different spellings of one part share an entry.
    std::string key = opc::norm(rel.target_part);
    auto cached = imp.legacy_drawings.find(key);
    if (cached == imp.legacy_drawings.end())
      cached = imp.legacy_drawings.emplace(std::move(key), legacy_picture_map(imp.package, rel.target_part)).first;
    const auto hit = cached->second.find(*spid);
    // A part can have several VML drawings, so a miss moves on to the next. The first hit decides,
    // even if `media_for` then gives nothing.
    if (hit == cached->second.end()) continue;
    return imp.media_for(hit->second);
  }
  return std::nullopt;
}

// The parts the frame's markup refers to, each a media item; empty when
// any one cannot be kept. Every reference is checked before any item is
// made, so a refused list leaves no stray items in the media table.
std::vector<ObjectPart> kept_parts(Imp& imp, const Part& part, const xml::El& graphic_frame,
                                   DataModelStore store_data_model) {
  std::vector<const opc::Rel*> rels;
  for (const std::string& id : rel_refs(graphic_frame)) {
    const opc::Rel* rel = part.rels.get(id);
    if (!rel || rel->external || !imp.package.get(rel->target_part)) return {};
    // A part with relationships of its own refuses the whole list: the entries built below are
    // filled with only a relationship id, a type and a media item.
    if (imp.has_own_rels(rel->target_part)) return {};
    rels.push_back(rel);
  }
  std::vector<ObjectPart> parts;
  for (const opc::Rel* rel : rels) {
    const bool data_model = rel->kind == "diagramData";
    if (data_model && !store_data_model) return {};
    const auto media = data_model ? store_data_model(imp, rel->target_part) : imp.media_for(rel->target_part);
    if (!media) return {};
    parts.push_back(ObjectPart{rel->id, rel->type, *media});
  }
  return parts;
}

// The shapes of a SmartArt frame's drawing as a group over the frame's
// box, with the diagram its data model outlines; nothing when a part is
// missing or the drawing holds no shape.
std::optional<sheetloom_model::Shape> smartart_group(Imp& imp, const Part& part, const sheetloom_model::Shape& frame_shape,
                                                     const xml::El& graphic_data, int depth) {
  const xml::El* rel_ids = graphic_data.child("relIds");
  const auto dm_id = rel_ids ? rel_ids->attr("r:dm") : std::nullopt;
  const opc::Rel* dm_rel = dm_id ? part.rels.get(*dm_id) : nullptr;
  // From here the path is frame, data model, drawing. The data model's relationship and the
  // drawing's are both looked up in the part that holds the frame, while the node pictures further
  // down use the data model's own relationships.
  if (!dm_rel || dm_rel->external) return std::nullopt;
  // Stands in as the cache when the import has none. `data_model` and `drawing` point into it, so
  // it must stay alive until the function returns.
  FrameParts read_once;
  FrameParts& parts = imp.frame_parts ? *imp.frame_parts : read_once;
  const FrameParts::DataModel* data_model = parts.data_model(imp.package, dm_rel->target_part);
  if (!data_model) return std::nullopt;
  const std::optional<std::string>& drawing_id = data_model->facts.drawing_id;
  const opc::Rel* drawing_rel = drawing_id ? part.rels.get(*drawing_id) : nullptr;
  if (!drawing_rel || drawing_rel->external) return std::nullopt;
  const FrameParts::Drawing* drawing = parts.drawing(imp.package, drawing_rel->target_part);
  if (!drawing) return std::nullopt;
  const xml::El* tree = drawing->doc.root.child("spTree");
  if (!tree) return std::nullopt;
  // The drawing is read with an id context separate from the slide's and with renumbering
  // requested. Drawing parts are not among those the import scans for the largest shape id, so ids
  // written in them could equal ones already in use.
  IdCtx drawing_ids;
  drawing_ids.renumber = true;
  std::vector<sheetloom_model::Shape> shapes = sp_tree(imp, drawing->part, drawing_ids, *tree, depth + 1);
  if (shapes.empty()) return std::nullopt;

  // Starts from a copy of the frame's shape, so whatever `base` and the transform gave it carries
  // over to the group; only the kind and the diagram are set here.
  sheetloom_model::Shape group = frame_shape;
  sheetloom_model::shape_kinds::Group kind;
  kind.members = smartart_text_rects(imp, drawing_ids, *tree, std::move(shapes), 0);
  // The child extent equals the group's own extent, so members are shown at their drawn size. A
  // frame 400 by 300 points gets a 400 by 300 child space, a scale of 1.
  if (frame_shape.transform) kind.child_frame.ext = frame_shape.transform->ext;
  group.kind = std::move(kind);

  group.diagram = diagram_outline(imp, part, *rel_ids, data_model->facts);
  if (group.diagram) {
    for (const auto& [index, rel_id] : data_model->facts.pictures) {
      const opc::Rel* picture = data_model->rels.get(rel_id);
      // Out-of-outline indices are checked first so no stray item is made.
      if (!picture || picture->external || index >= group.diagram->nodes.size()) continue;
      // A picture that cannot be stored leaves its node without one; the rest of the diagram is
      // unaffected.
      if (auto media = imp.media_for(picture->target_part)) group.diagram->nodes[index].picture = media;
    }
  }
  return group;
}

// What one empty cell that widens a short row holds: its record and the
// empty paragraph of its text, which is four times the record's size.
std::uint64_t filler_cell_bytes() {
  const sheetloom_model::table::Cell filler = sheetloom_model::table::Cell::with_text("");
  return sizeof(filler) + filler.out_of_line_bytes() +
         filler.text.paragraphs.size() * sizeof(sheetloom_model::text::Paragraph);
}

// Takes the empty cells that will widen short rows to the grid from the
// budget; rows it cannot pay for are left out.
void charge_filler_cells(Imp& imp, sheetloom_model::table::Table& table) {
  static const std::uint64_t kCellBytes = filler_cell_bytes();
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::size_t have = table.rows[r].cells.size();
    const std::uint64_t filler = have < table.grid.size() ? table.grid.size() - have : 0;
    if (filler > 0 && !imp.budget.take_bytes(filler * kCellBytes)) {
      table.rows.resize(r);
      return;
    }
  }
}

std::uint64_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// What a chart's series, categories, texts and kept parts hold; the chart
// part's own text among them, which each frame naming the part keeps a copy
// of.
std::uint64_t chart_bytes(const sheetloom_model::chart::Chart& chart) {
  // Points are counted at the size of an optional, since a missing value takes up as much room in
  // the vector as a present one.
  constexpr std::uint64_t kPoint = sizeof(std::optional<double>);
  std::uint64_t bytes = sizeof(chart);
  for (const auto& series : chart.series) {
    bytes += sizeof(series) + series.name.size() +
             (series.values.size() + series.x_values.size() + series.bubble_sizes.size()) * kPoint +
             series.point_fills.size() * sizeof(sheetloom_model::chart::PointFill) +
             series.trendlines.size() * sizeof(sheetloom_model::chart::Trendline) + text_bytes(series.marker_symbol) +
             text_bytes(series.label_number_format);
    if (series.error_bars)
      bytes += (series.error_bars->plus_values.size() + series.error_bars->minus_values.size()) * kPoint;
  }
  for (const auto& text : chart.categories) bytes += sizeof(text) + text.size();
  for (const auto& level : chart.category_levels)
    for (const auto& text : level) bytes += sizeof(text) + text.size();
  for (const auto& kept : chart.kept.parts) bytes += sizeof(kept) + kept.bytes.size();
  for (const auto* text : {&chart.title, &chart.legend_position, &chart.language, &chart.value_number_format,
                           &chart.value_title, &chart.category_title, &chart.secondary_number_format, &chart.source})
    bytes += text_bytes(*text);
  return bytes + chart.color_style.size();
}

}  // namespace frames_detail


sheetloom_model::table::Cell cell(Imp& imp, const Part& part, const xml::El& tc) {
  sheetloom_model::table::Cell result;
  // Spans are only limited here, not checked against the grid or the neighbouring cells, which a
  // single cell cannot see.
  result.grid_span = frames_detail::span(tc, "gridSpan");
  result.row_span = frames_detail::span(tc, "rowSpan");
  result.h_merge = tc.boolean("hMerge").value_or(false);
  result.v_merge = tc.boolean("vMerge").value_or(false);
  if (const xml::El* body = tc.child("txBody")) result.text = dml::text_body(imp, part, *body);
  if (const xml::El* props = tc.child("tcPr")) frames_detail::read_cell_props(imp, part, *props, result);
  // The cell stays when this spends the budget, as a shape's record does.
  if (const std::size_t held = result.out_of_line_bytes()) (void)imp.budget.take_bytes(held);
  return result;
}

sheetloom_model::table::Table table(Imp& imp, const Part& part, const xml::El& tbl) {
  sheetloom_model::table::Table result;
  result.style_id = "grid";
  result.options = {false, false, false, false, false, false};
  if (const xml::El* props = tbl.child("tblPr")) frames_detail::read_table_props(imp, part, *props, result);
  // The fill is charged whether or not the budget can cover it, and the table stays. If this
  // spends the budget, the check at the top of each row stops any rows from being read.
  if (const std::size_t held = result.fill.out_of_line_bytes()) (void)imp.budget.take_bytes(held);
  if (const xml::El* grid = tbl.child("tblGrid")) {
    grid->for_each_child([&](const xml::El& col) {
      if (!col.is("gridCol") || result.grid.size() >= kMaxTableColumns) return;
      // Only a missing or non-integer width takes the default of 72 points; a written width of 0
      // stays 0.
      result.grid.push_back(frames_detail::table_length(col, "w").value_or(kDefaultColumnWidth));
    });
  }
  // Every row is made as wide as the grid: a row of the file charges the
  // cells it reads, and then (below) the empty cells that fill it out.
  tbl.for_each_child([&](const xml::El& tr) {
    if (!tr.is("tr") || result.rows.size() >= kMaxTableRows || imp.budget.spent()) return;
    sheetloom_model::table::Row row;
    row.height = frames_detail::table_length(tr, "h").value_or(0);
    tr.for_each_child([&](const xml::El& tc) {
      if (!tc.is("tc") || row.cells.size() >= kMaxRowCells) return;
      // The cell's fixed size is paid before its content is parsed, so a refused cell costs no
      // reading. `cell` then charges only what the cell holds outside itself. A refusal drops that
      // cell but keeps the row with the cells it already has.
      if (imp.budget.take_bytes(sizeof(sheetloom_model::table::Cell))) row.cells.push_back(cell(imp, part, tc));
    });
    result.rows.push_back(std::move(row));
  });
  // Without any usable column the grid is taken from the widest row: rows of 2 and 4 cells give 4
  // columns of 72 points. This must come before the filler charge, which measures rows against the
  // grid.
  if (result.grid.empty()) {
    std::size_t widest = 0;
    for (const auto& row : result.rows) widest = std::max(widest, row.cells.size());
    result.grid.assign(widest, kDefaultColumnWidth);
  }
  // Has to run before `normalize`, so that the widening is paid for before it takes up memory.
  frames_detail::charge_filler_cells(imp, result);
  result.normalize();
  return result;
}

std::optional<sheetloom_model::shape_kinds::Chart> chart(Imp& imp, const Part& part, const xml::El& graphic_data,
                                                         std::string_view uri) {
  const xml::El* chart_el = graphic_data.child("chart");
  if (!chart_el) return std::nullopt;
  const auto rel_id = chart_el->attr("r:id");
  const opc::Rel* rel = rel_id ? part.rels.get(*rel_id) : nullptr;
  // An external chart target is an address, never a part of this package.
  if (!rel || rel->external) return std::nullopt;
  FrameParts read_once;
  FrameParts& parts = imp.frame_parts ? *imp.frame_parts : read_once;
  // The end of the URI picks both the parser and the cache map, so it must describe the part's
  // real format.
  const sheetloom_model::chart::Chart* read = parts.chart(imp, rel->target_part, uri.ends_with("/chartex"));
  if (!read) return std::nullopt;
  // Every frame that names the chart part holds a chart of its own.
  if (!imp.budget.take_bytes(frames_detail::chart_bytes(*read))) return std::nullopt;
  // Copies the chart instead of moving it: the cached one must stay whole for the next frame that
  // names the part, and `read_once` is gone after the return.
  return sheetloom_model::shape_kinds::Chart{sheetloom_model::Box<sheetloom_model::chart::Chart>(*read)};
}

std::string object_label(const xml::El* graphic_data, std::string_view uri) {
  if (graphic_data) {
    if (const xml::El* ole = graphic_data->find("oleObj")) {
      // An empty program id names nothing; fall through as if absent.
      if (const auto prog = ole->attr("progId"); prog && !prog->empty()) return std::string(*prog);
      if (const auto name = ole->attr("name"); name && !name->empty()) return std::string(*name);
      // An OLE object gets this fixed word when it has neither a program id nor a name; its URI is
      // not consulted.
      return "Object";
    }
  }
  if (uri.ends_with("/diagram")) return "SmartArt";
  // A substring test, so it covers both the chart and the chartex URIs.
  if (uri.find("chart") != std::string_view::npos) return "Chart";
  const auto slash = uri.rfind('/');
  // Falls back on the last path segment: "a/b/media" gives "media", text without a slash is used
  // whole, and an empty URI gives an empty label.
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

sheetloom_model::shape_kinds::Object kept_object(Imp& imp, const Part& part, const xml::El& graphic_frame,
                                                 DataModelStore store_data_model) {
  sheetloom_model::shape_kinds::Object object;
  const xml::El* graphic = graphic_frame.child("graphic");
  const xml::El* graphic_data = graphic ? graphic->child("graphicData") : nullptr;
  const std::string_view uri = graphic_data ? graphic_data->attr("uri").value_or("") : std::string_view{};

  object.fallback = first_blip(imp, part, graphic_frame);
  // The VML drawings are consulted only when the frame's own markup yields no picture, which
  // spares loading them for most purposes.
  if (!object.fallback && graphic_data) object.fallback = frames_detail::legacy_fallback(imp, part, *graphic_data);
  object.label = object_label(graphic_data, uri);
  // An empty list does not discard the object: label, picture and markup are kept regardless.
  object.parts = frames_detail::kept_parts(imp, part, graphic_frame, store_data_model);
  // The inner declarations cover prefixes declared on an AlternateContent
  // that markup compatibility has already taken away.
  object.markup = part.keep_inner(graphic_frame);
  return object;
}

sheetloom_model::Shape frame(Imp& imp, const Part& part, IdCtx& ids, const xml::El& graphic_frame, int depth) {
  sheetloom_model::Shape shape = base(imp, part, ids, graphic_frame.child("nvGraphicFramePr"));
  // Set before any content is read, because `smartart_group` copies this shape and sizes its child
  // space from the transform.
  if (const xml::El* xfrm = graphic_frame.child("xfrm")) shape.transform = dml::xfrm(*xfrm).xfrm;
  const xml::El* graphic = graphic_frame.child("graphic");
  if (const xml::El* data = graphic ? graphic->child("graphicData") : nullptr) {
    const std::string_view uri = data->attr("uri").value_or("");
    // A table is recognised by its element, not by the URI, and once found it is final: there is
    // no fallback to a kept object.
    if (const xml::El* tbl = data->child("tbl")) {
      shape.kind = sheetloom_model::shape_kinds::Table{table(imp, part, *tbl)};
      return shape;
    }
    if (auto read = chart(imp, part, *data, uri)) {
      shape.kind = std::move(*read);
      return shape;
    }
    if (uri.ends_with("/diagram"))
      if (auto group = frames_detail::smartart_group(imp, part, shape, *data, depth)) return std::move(*group);
  }
  // Reached by unknown content, by frames without graphic data, and by charts or diagrams that
  // could not be read.
  shape.kind = kept_object(imp, part, graphic_frame, &diagram_data);
  return shape;
}

}  // namespace sheetloom_pptx::read::shapes

namespace sheetloom_pptx::read {

const FrameParts::DataModel* FrameParts::data_model(const opc::Package& package, const std::string& name) {
  return kept_once(data_models, name, [&]() -> std::optional<DataModel> {
    std::optional<xml::Doc> doc = package.xml(name);
    if (!doc) return std::nullopt;
    // Only the facts and the relationships are stored; the parsed document is released when this
    // function object returns.
    return DataModel{shapes::data_model_facts(*doc), package.rels(name)};
  });
}

const FrameParts::Drawing* FrameParts::drawing(const opc::Package& package, const std::string& name) {
  return kept_once(drawings, name, [&]() -> std::optional<Drawing> {
    std::optional<xml::Doc> doc = package.xml(name);
    if (!doc) return std::nullopt;
    // Alternate content is settled before the `Part` is built, so that the part is made from the
    // same tree that is stored.
    resolve_mc_rels(doc->root, 0, nullptr);
    // Must be built while `doc` still holds the document; the next line moves it away.
    Part part(package, name, *doc);
    return Drawing{std::move(*doc), std::move(part)};
  });
}

const sheetloom_model::chart::Chart* FrameParts::chart(Imp& imp, const std::string& name, bool chartex) {
  // The two chart formats have separate maps, so a part named once as each kind cannot return the
  // result of the other parser.
  return kept_once(chartex ? chartex_charts : charts, name, [&]() -> std::optional<sheetloom_model::chart::Chart> {
    const auto bytes = imp.package.get(name);
    if (!bytes) return std::nullopt;
    // The size is checked before parsing, so an oversized part costs no tree. The limit of
    // 100,663,296 bytes is 96 MiB, and a part of exactly that size is still read.
    if (bytes->size() > shapes::kMaxChartPartBytes) {
      log::warn(log::kOpc, "pptx: XML part {} too large", name);
      return std::nullopt;
    }
    // A picture or texture filling the chart space is a relationship of the
    // chart part, read as shape fills are.
    const auto space_fill = [&](const xml::El& sp_pr) { return dml::fill_of(imp, imp.package.rels(name), sp_pr); };
    auto read = chartex ? chartex::read_chartex_xml(*bytes) : chart::read_chart_xml(*bytes, space_fill);
    if (!read) return std::nullopt;
    // Companion parts and theme override are attached before the chart is cached, so each frame's
    // copy includes them and `chart_bytes` can count the kept parts.
    read->kept = chart::capture_kept(imp.package, name);
    shapes::frames_detail::theme_override(imp.package, name, *read);
    return read;
  });
}

// A relationship's target could sit in any of the four maps, so each is tried; erasing an absent
// name does nothing. Pointers handed out earlier for these parts are invalid afterwards.
void FrameParts::forget(const opc::Rels& rels) {
  for (const opc::Rel& rel : rels.items) {
    data_models.erase(rel.target_part);
    drawings.erase(rel.target_part);
    charts.erase(rel.target_part);
    chartex_charts.erase(rel.target_part);
  }
}

}  // namespace sheetloom_pptx::read
