// Table styles: the deck's table style part read into style definitions,
// and table style ids mapped to the keys of the built-in styles. Built-in
// styles have ids of their own too, derived from their keys, so a deck that
// names a built-in style by such an id gets the built-in look back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/table.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
struct Part;
}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::tables {

// The two offset bases of the FNV-1a hashes behind own_guid. Every place
// that derives ids for built-in table styles must use this very pair, or
// the ids it writes stop mapping back to their keys.
inline constexpr std::uint64_t kOwnGuidBasisHigh = 0x6a09e667f3bcc908ULL;
inline constexpr std::uint64_t kOwnGuidBasisLow = 0xbb67ae8584caa73bULL;

// A hostile part may hold any number of styles; no deck needs more.
inline constexpr std::size_t kMaxTableStyles = 256;

// The tblStyle children of the table style part's root, in order; the
// first kMaxTableStyles of them are read, whether or not each one yields a
// definition.
std::vector<sheetloom_model::table::TableStyleDef> read_styles(read::Imp& imp, const read::Part& part,
                                                               const xml::El& root);
// One tblStyle; nothing without a styleId.
std::optional<sheetloom_model::table::TableStyleDef> read_style(read::Imp& imp, const read::Part& part,
                                                                const xml::El& el);

// The derived id of a built-in key: "{XXXXXXXX-XXXX-4XXX-8XXX-XXXXXXXXXXXX}".
std::string own_guid(std::string_view key);
// Whether the id, in any case, is the derived id of a built-in key.
bool is_own_guid(std::string_view id);
// The built-in key an id stands for (one of the nine well-known GUIDs or a
// derived id, in any case); any other id comes back as given, and an empty
// one is "none".
std::string style_from_guid(std::string_view id);

}  // namespace sheetloom_pptx::tables
