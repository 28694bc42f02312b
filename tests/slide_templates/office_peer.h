// The outside programs the template tests check against: LibreOffice for
// conversions, unzip for parts and xmllint for XPath over them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace slide_templates_test {

// LibreOffice converts the files into `out_dir` as `format` ("pptx", "pdf",
// "potx", ...), with a private profile under `out_dir`; the paths of the
// files it wrote, in the order given (a file it could not convert is left
// out).
std::vector<std::filesystem::path> soffice_convert(const std::vector<std::filesystem::path>& files,
                                                   const std::string& format, const std::filesystem::path& out_dir);

// The entry's bytes as unzip gives them; nothing when it has no such entry.
std::optional<std::string> unzip_entry(const std::filesystem::path& archive, const std::string& entry);

// xmllint's answer to a string XPath expression over the text, trimmed.
std::string xpath_string(const std::string& xml_text, const std::string& expression);

// pdfinfo's page count of a PDF; nothing when it cannot tell.
std::optional<int> pdf_pages(const std::filesystem::path& pdf);

}  // namespace slide_templates_test
