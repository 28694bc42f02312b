// Document::parse on any text: it refuses with a message or reads a tree,
// never crashes, and a tree it read writes a text that reads back as the
// same tree. Setting an attribute to any text and reading it back gives
// that text without the characters XML cannot hold.
#include "pptx/paragraph_info.h"
#include "pptx/xml.h"
#include "pptx_file/xml_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Walks the tree through the read-only operations the editor uses.
void visit(const pptx::xml::Element& element) {
    std::vector<const pptx::xml::Element*> found;
    element.find_all("t", found);
    for (const pptx::xml::Element* t : found) (void)t->text();
    (void)element.attr("r:id");
    (void)element.attr_i64("id");
    (void)pptx::text::ParagraphInfo::read(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = pptx::xml::Document::parse(text);
    if (!document.ok()) {
        if (document.error().empty()) fault("refused without a message", "");
        return 0;
    }
    visit(document->root);

    const std::string written = document->to_text();
    auto again = pptx::xml::Document::parse(written);
    if (!again.ok()) fault("a written tree does not read back", again.error());
    if (again->to_text() != written) fault("a written tree reads back as another", written);

    // The input as an attribute value: escaped on the way in, decoded on
    // the way out, and the part still reads.
    pptx::xml::Document edited = std::move(again).value();
    edited.root.set_attr("descr", text);
    if (edited.root.attr("descr") != pptx_file::strip_xml_forbidden(text)) fault("an attribute did not come back", text);
    const pptx::xml::Ns ns = pptx::xml::Ns::of(edited);
    edited.root.get_or_add(ns.a("extLst"), {});
    auto reread = pptx::xml::Document::parse(edited.to_text());
    if (!reread.ok()) fault("an edited tree does not read back", reread.error());
    return 0;
}
