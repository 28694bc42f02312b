/*
 * Holds the XML of a minimal Word document and a minimal Excel workbook as compile-time text, and
 * packs a list of such parts into the bytes of one file. The parts depend on each other by name:
 * the content types list each main part by its path in the archive, the root relationships lead to
 * the document or workbook, and the workbook's own relationships lead on to its sheet and styles.
 * Renaming a part therefore means changing its entry in the array as well as the content types and
 * relationships that mention it.
 */
#include "blank_files/blank_files.h"

#include "pptx_file/package.h"

namespace blank_files {
namespace {

// Every part starts with this declaration and holds its root element on the
// next line, unindented.
#define BLANK_XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"

// Macros are used because adjacent string literals join at compile time, while a constexpr
// std::string_view cannot be spliced into a literal. They are undefined again after the last part,
// so they do not reach the code below.
#define PACKAGE_TYPES_NS "http://schemas.openxmlformats.org/package/2006/content-types"
#define PACKAGE_RELS_NS "http://schemas.openxmlformats.org/package/2006/relationships"
// Used in two ways: whole, as the namespace behind the workbook's "r:" prefix, and as the stem of
// relationship types, for example with "/worksheet" appended.
#define OFFICE_RELS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define WORD_MAIN_NS "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define SHEET_MAIN_NS "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
// Types given by file extension. The "xml" default is only generic, so the document, workbook,
// sheet and styles each need an Override with their exact type.
#define PACKAGE_DEFAULTS                                                                            \
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" \
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"

constexpr std::string_view kDocxContentTypes =
    BLANK_XML_DECLARATION
    "<Types xmlns=\"" PACKAGE_TYPES_NS "\">" PACKAGE_DEFAULTS
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

// A relationship target is relative to the part that owns the relationships, here the package
// root, so it has no leading slash, unlike the PartName values above.
constexpr std::string_view kDocxRootRels =
    BLANK_XML_DECLARATION
    "<Relationships xmlns=\"" PACKAGE_RELS_NS "\">"
    "<Relationship Id=\"rId1\" Type=\"" OFFICE_RELS "/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

// A4 portrait in twentieths of a point, one-inch margins.
constexpr std::string_view kDocxDocument =
    BLANK_XML_DECLARATION
    "<w:document xmlns:w=\"" WORD_MAIN_NS "\"><w:body><w:p/><w:sectPr>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
    "w:gutter=\"0\"/>"
    "</w:sectPr></w:body></w:document>";

constexpr std::string_view kXlsxContentTypes =
    BLANK_XML_DECLARATION
    "<Types xmlns=\"" PACKAGE_TYPES_NS "\">" PACKAGE_DEFAULTS
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kXlsxRootRels =
    BLANK_XML_DECLARATION
    "<Relationships xmlns=\"" PACKAGE_RELS_NS "\">"
    "<Relationship Id=\"rId1\" Type=\"" OFFICE_RELS "/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// The sheet's r:id must match an Id in kXlsxWorkbookRels: "rId1" there leads to
// worksheets/sheet1.xml.
constexpr std::string_view kXlsxWorkbook =
    BLANK_XML_DECLARATION
    "<workbook xmlns=\"" SHEET_MAIN_NS "\" xmlns:r=\"" OFFICE_RELS "\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";

// These targets start from the folder of the workbook, so "styles.xml" means xl/styles.xml. No
// element of the workbook refers to "rId2"; the styles are found by the relationship's type.
constexpr std::string_view kXlsxWorkbookRels =
    BLANK_XML_DECLARATION
    "<Relationships xmlns=\"" PACKAGE_RELS_NS "\">"
    "<Relationship Id=\"rId1\" Type=\"" OFFICE_RELS "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"" OFFICE_RELS "/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

// The least a workbook's styles need: the default font, the two fills every
// workbook reserves, an empty border and the one cell format that uses them.
constexpr std::string_view kXlsxStyles =
    BLANK_XML_DECLARATION
    "<styleSheet xmlns=\"" SHEET_MAIN_NS "\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "</styleSheet>";

constexpr std::string_view kXlsxSheet =
    BLANK_XML_DECLARATION
    "<worksheet xmlns=\"" SHEET_MAIN_NS "\"><sheetData/></worksheet>";

#undef PACKAGE_DEFAULTS
#undef SHEET_MAIN_NS
#undef WORD_MAIN_NS
#undef OFFICE_RELS
#undef PACKAGE_RELS_NS
#undef PACKAGE_TYPES_NS
#undef BLANK_XML_DECLARATION

}  // namespace

// The extern declarations in the header give these const arrays external linkage, and their
// lengths must be changed there and here together.
const std::array<BlankPart, 3> DOCX = {{
    {"[Content_Types].xml", kDocxContentTypes},
    {"_rels/.rels", kDocxRootRels},
    {"word/document.xml", kDocxDocument},
}};

const std::array<BlankPart, 6> XLSX = {{
    {"[Content_Types].xml", kXlsxContentTypes},
    {"_rels/.rels", kXlsxRootRels},
    {"xl/workbook.xml", kXlsxWorkbook},
    {"xl/_rels/workbook.xml.rels", kXlsxWorkbookRels},
    {"xl/styles.xml", kXlsxStyles},
    {"xl/worksheets/sheet1.xml", kXlsxSheet},
}};

core::Result<std::string> package(std::span<const BlankPart> parts) {
    // The presentation package's writer is the program's one ZIP writer; it
    // knows nothing of presentations when it writes, only of parts.
    pptx_file::Package blank;
    for (const BlankPart& part : parts) blank.set_part(part.name, std::string(part.text));
    return blank.to_bytes();
}

}  // namespace blank_files
