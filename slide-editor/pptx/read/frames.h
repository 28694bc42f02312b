// Graphic frames: the shape-tree elements that hold a table, a chart, a
// SmartArt graphic or content this engine keeps as XML with a picture to
// show. The shape-tree reader hands each `graphicFrame` to `frame`; the
// pieces below it are public so that tests and the fuzzer reach them
// without a whole shape tree around them. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/shape.h"
#include "model/table.h"
#include "pptx/dgm.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {

// The parts graphic frames read a chart or a SmartArt group from, by part
// name, each read at its first use: a slide listed thousands of times reads
// them once, not once a listing. A chart part is kept as the chart it reads
// as, before the budget pays for it; of a data model only what its frames
// take; a drawing as its tree, for its shapes. Nothing is kept for a part
// that does not read. Map nodes stay where they are as the maps grow, so
// what these give holds while the maps are kept.
struct FrameParts {
  struct DataModel {
    shapes::DataModelFacts facts;
    opc::Rels rels;
  };
  struct Drawing {
    xml::Doc doc;  // its markup compatibility settled
    Part part;
  };
  TextMap<std::optional<DataModel>> data_models;
  TextMap<std::optional<Drawing>> drawings;
  TextMap<std::optional<sheetloom_model::chart::Chart>> charts;
  TextMap<std::optional<sheetloom_model::chart::Chart>> chartex_charts;

  // The chart a chart part (a chartex part when `chartex`) reads as, its
  // kept parts and theme override with it.
  const sheetloom_model::chart::Chart* chart(Imp& imp, const std::string& name, bool chartex);
  const DataModel* data_model(const opc::Package& package, const std::string& name);
  const Drawing* drawing(const opc::Package& package, const std::string& name);
  // Lets go of the parts that `rels` name.
  void forget(const opc::Rels& rels);
};

}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::read::shapes {

struct IdCtx;

// What a table may hold before normalisation.
inline constexpr std::size_t kMaxTableColumns = 1000;
inline constexpr std::size_t kMaxTableRows = 1000;
inline constexpr std::size_t kMaxRowCells = 1000;
inline constexpr std::uint32_t kMaxCellSpan = 1000;
// Widest column and tallest row, in points.
inline constexpr double kMaxTableLength = 20000;
// Column width when the grid gives none, in points.
inline constexpr double kDefaultColumnWidth = 72;
// Chart parts larger than this are not read.
inline constexpr std::uint64_t kMaxChartPartBytes = 100'663'296;

// One `graphicFrame` as a table, chart, SmartArt group or kept object.
// `depth` is the group level of the tree the frame stands in; a SmartArt
// drawing is read one level below it.
sheetloom_model::Shape frame(Imp& imp, const Part& part, IdCtx& ids, const xml::El& graphic_frame, int depth);

// A `tbl` element: style "grid" with every option clear unless it says
// otherwise, at most 1000 columns, rows and cells a row, normalised.
sheetloom_model::table::Table table(Imp& imp, const Part& part, const xml::El& tbl);
// One `tc` element; without `txBody` its text has no paragraph.
sheetloom_model::table::Cell cell(Imp& imp, const Part& part, const xml::El& tc);

// The chart a frame's `graphicData` points at, with its companion parts;
// nothing when it names no readable chart part.
std::optional<sheetloom_model::shape_kinds::Chart> chart(Imp& imp, const Part& part, const xml::El& graphic_data,
                                                         std::string_view uri);

// Keeps a SmartArt data-model part as a media item (`diagram_data`).
using DataModelStore = std::optional<sheetloom_model::MediaId> (*)(Imp& imp, std::string_view part_name);

// The frame kept as XML: its label, the parts it refers to (all or none)
// and the picture shown for it. `frame` stores data-model parts with
// `diagram_data`; without a store a frame that refers to one keeps no parts.
sheetloom_model::shape_kinds::Object kept_object(Imp& imp, const Part& part, const xml::El& graphic_frame,
                                                 DataModelStore store_data_model);

// The label of a kept object: the OLE program id or name, else what the
// graphic data's URI says.
std::string object_label(const xml::El* graphic_data, std::string_view uri);

}  // namespace sheetloom_pptx::read::shapes
