// Any bytes through the slide map, as a .pptx and as one slide's XML. Beyond
// not crashing, what comes out keeps its promises: at most 12 text boxes of
// non-empty UTF-8 text of at most 160 characters, each with a name, a title
// only on a slide with text, and slides numbered 1, 2, 3 in order.
#include "pptx_slide_map/slide_map.h"

#include "core/json.h"
#include "core/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The abort is what makes libFuzzer record the input as a crash. The length goes in as the
// precision of %.*s because a string_view need not end in a zero byte.
[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Counts the bytes that do not continue a character (continuation bytes look like 10xxxxxx), so
// "é", C3 A9, counts once. The count means characters only for valid UTF-8, which is why
// check_shape tests validity first.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

void check_shape(std::string_view name, std::string_view placeholder, std::string_view text) {
    if (!core::is_valid_utf8(name) || !core::is_valid_utf8(placeholder) || !core::is_valid_utf8(text))
        fault("a text box holds bytes that are not UTF-8", text);
    if (text.empty()) fault("a text box without text", name);
    if (name.empty()) fault("a text box without a name", text);
    if (code_points(text) > pptx_slide_map::kMaxTextChars) fault("a text box text past the limit", text);
}

// The number of shapes has no limit here, since parse_slide returns them all and the cut to
// kMaxTextBoxes belongs to the map.
void check_pass(std::string_view xml) {
    const pptx_slide_map::SlideContent content = pptx_slide_map::parse_slide(xml);
    if (content.pictures_and_charts > xml.size()) fault("more pictures than bytes", "");
    for (const pptx_slide_map::TextShape& shape : content.shapes) check_shape(shape.name, shape.placeholder, shape.text);
}

void check_map(std::string_view bytes) {
    const auto map = pptx_slide_map::slide_map(bytes, "fuzz");
    // A refusal is a normal outcome for arbitrary bytes, so it passes as long as it carries a
    // message.
    if (!map.ok()) {
        if (map.error().empty()) fault("refused without a message", "");
        return;
    }
    if (map->at("title") != "fuzz") fault("the title changed", "");
    std::size_t number = 0;
    for (const core::Json& slide : map->at("slides")) {
        if (slide.at("number") != ++number) fault("slides are not numbered in order", slide.dump());
        const core::Json& boxes = slide.at("text_boxes");
        if (boxes.size() > pptx_slide_map::kMaxTextBoxes) fault("more than 12 text boxes", slide.dump());
        for (const core::Json& box : boxes) {
            check_shape(box.at("name").get<std::string>(), box.at("placeholder").get<std::string>(),
                        box.at("text").get<std::string>());
        }
        const std::string title = slide.at("title").get<std::string>();
        // The title is the text of some shape on the slide, so with no text box it has nothing to
        // come from.
        if (!title.empty() && boxes.empty()) fault("a title on a slide without text", title);
        if (!core::is_valid_utf8(title) || !core::is_valid_utf8(slide.at("layout").get<std::string>()))
            fault("a title or layout that is not UTF-8", slide.dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes go both ways because few inputs form a readable package; the direct pass
    // still gives the XML code work on the others.
    check_map(bytes);
    check_pass(bytes);
    return 0;
}
