// New, empty Office files: a Word document (.docx) and an Excel workbook
// (.xlsx), each the smallest set of parts that Word, Excel, LibreOffice and
// the Python readers open without complaint. The templates store and the
// projects' file creation write these bytes to disk. New .pptx files do not
// come from here.
#pragma once

#include "core/result.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace blank_files {

// One part of a blank package: its name in the archive and its XML text.
struct BlankPart {
    std::string_view name;
    std::string_view text;
};

// An empty A4 portrait document: one empty paragraph and its section.
extern const std::array<BlankPart, 3> DOCX;
// A workbook with one empty sheet, "Sheet1".
extern const std::array<BlankPart, 6> XLSX;

// The parts as ZIP bytes, through the package's own writer:
// "[Content_Types].xml" first, then the others in the order given, every
// entry deflated and dated 1980-01-01 00:00, so one list always gives one
// byte string. Fails only when memory runs out.
core::Result<std::string> package(std::span<const BlankPart> parts);

}  // namespace blank_files
