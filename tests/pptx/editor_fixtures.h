// Small packages and checks shared by the editor's tests: parts are written
// by hand so each test shows the XML that matters to it, and whatever the
// editor writes is handed to xmllint, a parser nobody here wrote.
#pragma once

#include "pptx_file/package.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace editor_test {

inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
inline constexpr std::string_view kPresentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kRelTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package of the named parts, in order.
pptx_file::Package package_of(std::initializer_list<std::pair<std::string_view, std::string>> parts);

// A content types part with the usual two defaults and these overrides
// (part name without "/", content type).
std::string content_types(std::initializer_list<std::pair<std::string_view, std::string_view>> overrides = {});

// A rels part holding these relationships: (id, short type, target).
std::string rels(std::initializer_list<std::tuple<std::string_view, std::string_view, std::string_view>> entries);

// A slide part whose shape tree holds `shapes` (markup under the usual p, a
// and r prefixes) after the group properties.
std::string slide(std::string_view shapes);

// "" when xmllint reads the text as well-formed XML, else what it said.
std::string xmllint_errors(std::string_view text);

// The text of a part; fails the current test when it is missing.
std::string part_text(const pptx_file::Package& package, std::string_view name);

// The corpus of real decks, and one deck of it read into a package (fails the
// current test when it does not read).
std::filesystem::path corpus_dir();
pptx_file::Package corpus_deck(std::string_view file_name);

}  // namespace editor_test
