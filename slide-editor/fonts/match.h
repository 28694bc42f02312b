// Choosing a face for a family and style: the fixed substitute table, the
// families with metric-compatible twins, a document's replacement names and
// the variation requests a style may carry (Bold{wght:650}). The entry
// points themselves are members of `FontDb` (fontdb.h): `face`,
// `document_face`, `find`, `try_family` and `has_family`; their bodies live
// in match.cpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fonts/fontdb.h"

namespace sheetloom_fonts {

// The families tried in order when `family` (any ASCII case) is missing;
// empty for a family the table does not know.
std::span<const std::string_view> substitutes(std::string_view family);

// True for the families a metric-compatible face or substitute stands in
// for, so a document's name for them is kept as written.
bool has_metric_twin(std::string_view family);

// The family a document's name is replaced by when the machine lacks it:
// "Helv" gives "Arial", "Times New Roman CE" gives "Times New Roman",
// "Foo Cyr", "" and any other name give "Calibri". `FontDb::document_face`
// asks for it only for names without a row in the substitute table.
std::string_view document_replacement(std::string_view family);

// The base style of a variation request: the text before the first "{",
// trimmed ("Bold{wght:650}" gives "Bold").
std::string_view variation_base(std::string_view style);

// The axis values after the first "{" of a style, in the order written (a
// repeated tag keeps its last value). None when there is no "{" or any
// piece is malformed: no ":", a tag that is not 4 bytes, a value that is not
// a finite number ("nan" and "inf" included), or an empty piece (a trailing
// "," or empty braces).
std::optional<std::vector<AxisValue>> variation_axes(std::string_view style);

}  // namespace sheetloom_fonts
