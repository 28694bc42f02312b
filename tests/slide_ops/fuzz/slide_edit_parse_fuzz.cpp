// SlideEdit::parse on any JSON an agent can send: each edit parses or is
// refused with a message, the same one every time; every frame it carries
// resolves, on any slide size, to a frame a part can hold or to a message;
// and the layout warnings, run over the same JSON as if it were an
// inspection, add "layout_warnings" lists of sentences and change nothing
// else.
#include "core/json.h"
#include "slide_ops/frames.h"
#include "slide_ops/language.h"
#include "slide_ops/layout_warnings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

// The abort is what makes the fuzzer keep the input as a crash; an ordinary return would count as
// a pass. The detail is a string_view with no promised terminator, so its length is handed to
// fprintf with it.
[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

struct SlideSize {
    std::int64_t width;
    std::int64_t height;
};
// Two real sizes in EMU (914400 to the inch, so about 13.33 by 7.5 inches and 10 by 5.625 inches),
// then sizes with nothing to divide by, with a negative side, and at the ends of int64.
constexpr SlideSize slide_sizes[] = {{12192000, 6858000}, {9144000, 5143500}, {0, 0}, {1, -1}, {int64_max, int64_min}};

// A refusal passes if it carries a message. A resolved frame must have positive width and height,
// and its four values must lie between min_coordinate and max_coordinate, both ends allowed.
void check_frame(const core::Result<slide_ops::EmuFrame>& frame) {
    if (!frame.ok()) {
        if (frame.error().empty()) fault("a frame refused without a message", "");
        return;
    }
    if (frame->width <= 0 || frame->height <= 0) fault("a frame without size", slide_ops::describe(*frame));
    for (const std::int64_t value : {frame->x, frame->y, frame->width, frame->height}) {
        if (value < slide_ops::min_coordinate || value > slide_ops::max_coordinate) {
            fault("a frame a part cannot hold", slide_ops::describe(*frame));
        }
    }
    (void)slide_ops::frame_json(*frame);
}

void resolve_everywhere(const slide_ops::FrameArgs& args) {
    // A picture with no known size, a square one, one of extreme proportions and one of zero size,
    // which would break a ratio taken without a check.
    const std::optional<slide_ops::EmuSize> naturals[] = {std::nullopt, slide_ops::EmuSize{1, 1},
                                                          slide_ops::EmuSize{int64_max, 3}, slide_ops::EmuSize{0, 0}};
    for (const SlideSize& size : slide_sizes) {
        check_frame(args.resolve({0, 0, 914400, 914400}, size.width, size.height));
        // These values sit at the ends of int64: y plus height is int64_max + 1, so plain addition
        // would overflow.
        check_frame(args.resolve({int64_min, int64_max, int64_max, 1}, size.width, size.height));
        for (const auto& natural : naturals) check_frame(args.resolve_picture(natural, size.width, size.height));
    }
}

void visit(const slide_ops::ShapeOp& op) {
    std::visit(
        [](const auto& kind) {
            // The choice is made at compile time, so an op kind without a frame member skips the
            // call. Renaming that member would drop the check without a build error.
            if constexpr (requires { kind.frame; }) resolve_everywhere(kind.frame);
            if constexpr (requires { kind.shape; }) (void)kind.shape.placeholder_kinds();
        },
        op.kind);
}

void check_edit(const core::Json& value) {
    const auto edit = slide_ops::SlideEdit::parse(value);
    const auto again = slide_ops::SlideEdit::parse(value);
    if (edit.ok() != again.ok()) fault("parsed once and refused once", value.dump());
    if (!edit.ok()) {
        if (edit.error().empty()) fault("refused without a message", value.dump());
        // Reading again.error() is allowed here because both results have already been shown to
        // agree on ok().
        if (edit.error() != again.error()) fault("refused with two messages", edit.error());
        return;
    }
    std::visit(
        [](const auto& kind) {
            if constexpr (requires { kind.ops; }) {
                for (const slide_ops::ShapeOp& op : kind.ops) visit(op);
            }
            if constexpr (requires { kind.target; }) (void)kind.target.text_id();
        },
        edit->kind);
}

// The warnings add or replace "layout_warnings" on slide objects, and only that.
void check_warnings(const core::Json& slides, const core::Json& size) {
    core::Json warned = slides;
    slide_ops::attach_layout_warnings(warned, size);
    if (!slides.is_array()) {
        if (warned != slides) fault("a value that is no slide list changed", slides.dump());
        return;
    }
    for (std::size_t i = 0; i < slides.size(); ++i) {
        core::Json before = slides[i];
        core::Json after = warned[i];
        const core::Json* old_warnings = core::json_member(&before, "layout_warnings");
        const core::Json* warnings = core::json_member(&after, "layout_warnings");
        // The input may bring its own layout_warnings of any type, so an unchanged value passes. A
        // new or changed one must be a non-empty array of non-empty strings.
        if (warnings != nullptr && (old_warnings == nullptr || *warnings != *old_warnings)) {
            if (!warnings->is_array() || warnings->empty()) fault("warnings that are no list", warnings->dump());
            for (const core::Json& warning : *warnings) {
                if (!warning.is_string() || warning.get_ref<const std::string&>().empty()) {
                    fault("a warning that is no sentence", warning.dump());
                }
            }
        }
        // The key is taken out of both copies, so whatever still differs is a change outside the
        // warnings.
        if (before.is_object()) before.erase("layout_warnings");
        if (after.is_object()) after.erase("layout_warnings");
        if (before != after) fault("a slide changed beyond its warnings", before.dump());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = core::read_json(text);
    if (!value.ok()) return 0;

    check_edit(*value);
    if (value->is_array()) {
        for (const core::Json& edit : *value) check_edit(edit);
    }
    const core::Json* slide_size = core::json_member(&*value, "size");
    // The three calls try the same JSON as the slide list itself, as a single slide, and as an
    // inspection that holds a "slides" member. Here a missing size is passed as JSON null.
    check_warnings(*value, slide_size != nullptr ? *slide_size : core::Json());
    check_warnings(core::Json::array({*value}), *value);
    if (const core::Json* slides = core::json_member(&*value, "slides")) check_warnings(*slides, *value);
    return 0;
}
