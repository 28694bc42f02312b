/*
 * Builds small presentation packages and XML parts from string templates for tests, and checks
 * results. The part builders return plain text that package_of stores under part names; part_text
 * reads such text back, and xmllint_errors passes text to an external parser. Templates insert
 * arguments verbatim, so callers must supply text already escaped for XML.
 */
#include "editor_fixtures.h"

#include "support/env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace editor_test {

pptx_file::Package package_of(std::initializer_list<std::pair<std::string_view, std::string>> parts) {
    pptx_file::Package package;
    for (const auto& [name, text] : parts) package.set_part(name, text);
    return package;
}

std::string content_types(std::initializer_list<std::pair<std::string_view, std::string_view>> overrides) {
    std::string text = fmt::format(
        "{}<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
        kDeclaration);
    // The leading slash is added here: "ppt/a.xml" becomes PartName="/ppt/a.xml".
    for (const auto& [part, type] : overrides)
        text += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", part, type);
    return text + "</Types>";
}

std::string rels(std::initializer_list<std::tuple<std::string_view, std::string_view, std::string_view>> entries) {
    std::string text = fmt::format("{}<Relationships xmlns=\"{}\">", kDeclaration, kPackageRelationshipsNs);
    // The type is only the tail after kRelTypeBase, so "slide" yields a URI ending in
    // "/relationships/slide".
    for (const auto& [id, type, target] : entries)
        text += fmt::format("<Relationship Id=\"{}\" Type=\"{}{}\" Target=\"{}\"/>", id, kRelTypeBase, type, target);
    return text + "</Relationships>";
}

std::string slide(std::string_view shapes) {
    return fmt::format(
        "{}<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld><p:spTree>"
        "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
        "<p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>",
        kDeclaration, kDrawingNs, kRelationshipsNs, kPresentationNs, shapes);
}

std::string xmllint_errors(std::string_view text) {
    hubtest::TempDir dir;
    const std::filesystem::path file = dir / "part.xml";
    hubtest::write_file(file, std::string(text));
    // --noout suppresses the parsed document, and 2>&1 brings error messages into the pipe, which
    // otherwise carries only standard output.
    const std::string command = fmt::format("/usr/bin/xmllint --noout '{}' 2>&1", file.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "xmllint could not be started";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A failure that printed nothing still needs a message, since callers take an empty string as
    // success. The status is pclose's wait status, so exit code 1 typically prints as 256.
    if (status != 0 && out.empty()) return fmt::format("xmllint exited with {}", status);
    return out;
}

std::string part_text(const pptx_file::Package& package, std::string_view name) {
    const pptx_file::PartBytes bytes = package.part(name);
    // EXPECT_TRUE records the failure without returning, so the test continues with an empty
    // string.
    EXPECT_TRUE(bytes) << "no part " << name;
    return bytes ? *bytes : std::string();
}

std::filesystem::path corpus_dir() { return std::filesystem::path(HUB_CORPUS_DIR) / "pptx"; }

pptx_file::Package corpus_deck(std::string_view file_name) {
    std::ifstream in(corpus_dir() / file_name, std::ios::binary);
    // Braces keep this from being parsed as a function declaration.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto package = pptx_file::Package::read(bytes);
    EXPECT_TRUE(package.ok()) << file_name << ": " << (package.ok() ? "" : package.error());
    return package.ok() ? std::move(package).value() : pptx_file::Package();
}

}  // namespace editor_test
