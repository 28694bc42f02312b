// The compiler's driver: edits one by one against the deck, each on a copy
// of the slide list that is put back when the edit fails, and the four
// operations that add, duplicate, delete and move whole slides.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/text.h"
#include "crypto/crypto.h"
#include "gslides/compile.h"

namespace gslides::compile {

namespace {

using core::Json;
using model::Page;
using model::Slides;

constexpr std::string_view kNameTheSlide = "name the slide: slide (its number) or slide_id.";
constexpr std::string_view kNoSlideNumber = "the presentation has {} slides; there is no slide {}.";
constexpr std::string_view kNoSlideId = "the presentation has no slide with id {}.";
constexpr std::string_view kNoLayouts = "the deck has no slide layouts.";
constexpr std::string_view kNoLayout = "no layout {}; this deck has {}.";
constexpr std::string_view kKeepOneSlide = "a presentation keeps at least one slide.";
constexpr std::string_view kOpFailed = "op {} ({}): {}";

constexpr std::string_view kAddedSlide = "added slide {} (id {}) on layout \"{}\"";
constexpr std::string_view kDuplicatedSlide = "duplicated slide {} as slide {} (id {})";
constexpr std::string_view kDeletedSlide = "deleted slide {} (id {})";
constexpr std::string_view kMovedSlide = "moved slide {} (id {}) to position {}";

// Every slide's number set to its place. Only pages whose number changed
// are written, so slides still shared with another copy of the deck stay
// shared when they kept their place.
void renumber(Slides& slides) {
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (slides[i].number != i + 1) slides.edit(i).number = i + 1;
    }
}

// A position of the language (from 1; 0 counts as 1) as a place from 0, at
// most `last`.
std::size_t slide_position(std::uint64_t position, std::size_t last) {
    const std::uint64_t from_zero = position == 0 ? 0 : position - 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(from_zero, last));
}

std::string_view layout_label(const model::Layout& layout) {
    return layout.display_name.empty() ? std::string_view(layout.name) : std::string_view(layout.display_name);
}

core::Error no_such_layout(const model::Deck& deck, const Json& wanted) {
    std::vector<std::string> labels;
    labels.reserve(deck.layouts.size());
    for (const auto& layout : deck.layouts) labels.push_back(fmt::format("\"{}\"", layout_label(layout)));
    return core::fail(fmt::runtime(kNoLayout), core::to_compact_json(wanted), fmt::join(labels, ", "));
}

// A whole positive number, integral or floating as JSON writes it.
std::optional<std::uint64_t> layout_number(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number >= 0 && number < 18446744073709551616.0 && std::trunc(number) == number) {
            return static_cast<std::uint64_t>(number);
        }
    }
    return std::nullopt;
}

// The layout an add_slide names: exact display name or id first, then
// display name or name in any ASCII case, or its number from 1.
core::Result<const model::Layout*> named_layout(const model::Deck& deck, const Json& wanted) {
    if (wanted.is_string()) {
        const auto& text = wanted.get_ref<const std::string&>();
        for (const auto& layout : deck.layouts) {
            if (layout.display_name == text || layout.object_id == text) return &layout;
        }
        for (const auto& layout : deck.layouts) {
            if (core::iequals_ascii(layout.display_name, text) || core::iequals_ascii(layout.name, text)) {
                return &layout;
            }
        }
    } else if (const auto number = layout_number(wanted); number && *number >= 1 && *number <= deck.layouts.size()) {
        return &deck.layouts[static_cast<std::size_t>(*number - 1)];
    }
    return no_such_layout(deck, wanted);
}

// Without a layout, a new slide takes its neighbour's: the slide before
// its place, or the first slide when it goes first.
core::Result<const model::Layout*> neighbour_layout(const model::Deck& deck, std::size_t at) {
    if (deck.layouts.empty()) return core::fail(std::string(kNoLayouts));
    if (!deck.slides.empty()) {
        const Page& neighbour = deck.slides[at == 0 ? 0 : at - 1];
        if (neighbour.layout_object_id) {
            for (const auto& layout : deck.layouts) {
                if (layout.object_id == *neighbour.layout_object_id) return &layout;
            }
        }
    }
    return &deck.layouts.front();
}

model::Element placeholder_element(std::string object_id, const model::LayoutPlaceholder& source) {
    model::Element element;
    element.object_id = std::move(object_id);
    element.kind = "placeholder";
    element.placeholder_type = source.type;
    element.placeholder_index = source.index;
    if (source.frame) {
        const Frame& frame = *source.frame;
        element.frame = frame;
        element.size = model::Size{static_cast<double>(frame.width), static_cast<double>(frame.height)};
        element.affine = model::Affine{1, 0, 0, 1, static_cast<double>(frame.x), static_cast<double>(frame.y)};
        element.frame_from_layout = true;
    }
    return element;
}

// Gives the element and everything nested in it new ids, noting each old
// id's new one.
void rename_tree(model::Element& element, std::map<std::string, std::string>& ids) {
    if (!element.object_id.empty()) {
        std::string fresh = fresh_id();
        ids.insert_or_assign(element.object_id, fresh);
        element.object_id = std::move(fresh);
    }
    for (auto& child : element.children) rename_tree(child, ids);
}

class Driver {
   public:
    // `renumber` false leaves slide numbers to the caller, who renumbers
    // once after many edits.
    Driver(model::Deck& deck, CompiledEdit& compiled, bool renumber)
        : deck_(deck), compiled_(compiled), renumber_(renumber) {}

    core::Status run(const slide_ops::SlideEdit& edit) {
        return std::visit([this](const auto& kind) { return apply(kind); }, edit.kind);
    }

   private:
    core::Status apply(const slide_ops::OnSlide& edit) {
        const std::size_t at = TRY(page_index(deck_, edit.target));
        return run_ops(at, edit.ops);
    }

    core::Status apply(const slide_ops::AddSlide& edit) {
        const std::size_t at = edit.position ? slide_position(*edit.position, deck_.slides.size()) : deck_.slides.size();
        const model::Layout* layout =
            TRY(edit.layout ? named_layout(deck_, *edit.layout) : neighbour_layout(deck_, at));

        Page page;
        page.object_id = fresh_id();
        page.layout_object_id = layout->object_id;
        Json mappings = Json::array();
        for (const auto& placeholder : layout->placeholders) {
            std::string id = fresh_id();
            mappings.push_back({{"layoutPlaceholderObjectId", placeholder.object_id}, {"objectId", id}});
            page.elements.push_back(placeholder_element(std::move(id), placeholder));
        }
        compiled_.requests.push_back({{"createSlide",
                                       {{"insertionIndex", at},
                                        {"objectId", page.object_id},
                                        {"placeholderIdMappings", std::move(mappings)},
                                        {"slideLayoutReference", {{"layoutId", layout->object_id}}}}}});
        compiled_.ops.push_back(fmt::format(fmt::runtime(kAddedSlide), at + 1, page.object_id, layout_label(*layout)));
        deck_.slides.insert(at, std::move(page));
        slides_changed();
        return run_ops(at, edit.ops);
    }

    core::Status apply(const slide_ops::DuplicateSlide& edit) {
        const std::size_t source = TRY(page_index(deck_, edit.target));
        const std::size_t count = deck_.slides.size();

        // Google copies every object of the slide, nested ones too; naming
        // each copy here keeps the model's ids those Google gives. The copy's
        // speaker-notes shape gets an id nobody knows until the deck is read
        // again, so the model has none: writing notes to the copy fails
        // rather than reaching the source's.
        Page copy = deck_.slides[source];
        std::map<std::string, std::string> ids;
        copy.object_id = fresh_id();
        ids.insert_or_assign(deck_.slides[source].object_id, copy.object_id);
        for (auto& element : copy.elements) rename_tree(element, ids);
        copy.notes_object_id.reset();

        Json object_ids = Json::object();
        for (auto& [old_id, new_id] : ids) object_ids[old_id] = std::move(new_id);
        compiled_.requests.push_back(
            {{"duplicateObject",
              {{"objectId", deck_.slides[source].object_id}, {"objectIds", std::move(object_ids)}}}});

        const std::string copy_id = copy.object_id;
        deck_.slides.insert(source + 1, std::move(copy));
        std::size_t at = source + 1;
        if (edit.position) {
            const std::size_t target = slide_position(*edit.position, count);
            if (target != at) {
                compiled_.requests.push_back(move_request(copy_id, at, target));
                deck_.slides.move(at, target);
                at = target;
            }
        }
        slides_changed();
        compiled_.ops.push_back(fmt::format(fmt::runtime(kDuplicatedSlide), source + 1, at + 1, copy_id));
        return run_ops(at, edit.ops);
    }

    core::Status apply(const slide_ops::DeleteSlide& edit) {
        const std::size_t at = TRY(page_index(deck_, edit.target));
        if (deck_.slides.size() == 1) return core::fail(std::string(kKeepOneSlide));
        const std::string id = deck_.slides[at].object_id;
        deck_.slides.erase(at);
        slides_changed();
        compiled_.requests.push_back({{"deleteObject", {{"objectId", id}}}});
        compiled_.ops.push_back(fmt::format(fmt::runtime(kDeletedSlide), at + 1, id));
        return {};
    }

    core::Status apply(const slide_ops::MoveSlide& edit) {
        const std::size_t from = TRY(page_index(deck_, edit.target));
        const std::size_t to = slide_position(edit.position, deck_.slides.size() - 1);
        const std::string id = deck_.slides[from].object_id;
        if (to != from) {
            compiled_.requests.push_back(move_request(id, from, to));
            deck_.slides.move(from, to);
            slides_changed();
        }
        compiled_.ops.push_back(fmt::format(fmt::runtime(kMovedSlide), from + 1, id, to + 1));
        compiled_.slide_id = id;
        return {};
    }

    // The edit's shape operations on the slide at `at`, in order; the first
    // message ends the edit.
    core::Status run_ops(std::size_t at, const std::vector<slide_ops::ShapeOp>& ops) {
        compiled_.slide_id = deck_.slides[at].object_id;
        if (ops.empty()) return {};
        Page& page = deck_.slides.edit(at);
        for (std::size_t k = 0; k < ops.size(); ++k) {
            auto result = compile_op(page, deck_.width, deck_.height, deck_.brand, ops[k], compiled_);
            if (!result) return core::fail(fmt::runtime(kOpFailed), k + 1, ops[k].name(), result.error());
            compiled_.ops.push_back(std::move(result).value());
        }
        return {};
    }

    void slides_changed() {
        if (renumber_) renumber(deck_.slides);
    }

    model::Deck& deck_;
    CompiledEdit& compiled_;
    bool renumber_;
};

}  // namespace

std::vector<EditPlan> compile(model::Deck& deck, const core::Json& edits) {
    std::vector<EditPlan> plans;
    if (!edits.is_array()) return plans;
    plans.reserve(edits.size());
    for (std::size_t index = 0; index < edits.size(); ++index) {
        const Json& edit = edits[index];
        // An edit changes nothing of the deck but its slides; the copy shares
        // every page, and a page the edit writes is cloned then.
        Slides before = deck.slides;
        CompiledEdit compiled;
        compiled.index = index;
        if (edit.is_object()) {
            if (const auto found = edit.find("op"); found != edit.end()) compiled.op = *found;
        }
        auto parsed = slide_ops::SlideEdit::parse(edit);
        if (!parsed) {
            plans.emplace_back(Failed{parsed.error(), {}, index});
            continue;
        }
        // Nothing between the edits reads slide numbers, so they are set once
        // at the end instead of after every slide operation, which would give
        // each edit its own copy of every slide after the one it moved.
        auto done = Driver(deck, compiled, false).run(*parsed);
        if (done) {
            plans.emplace_back(Compiled{std::move(compiled)});
        } else {
            deck.slides = std::move(before);
            plans.emplace_back(Failed{done.error(), std::move(compiled.ops), index});
        }
    }
    renumber(deck.slides);
    return plans;
}

core::Status compile_one(model::Deck& deck, const slide_ops::SlideEdit& edit, CompiledEdit& compiled) {
    return Driver(deck, compiled, true).run(edit);
}

core::Result<std::size_t> page_index(const model::Deck& deck, const slide_ops::SlideTarget& target) {
    if (const std::optional<std::string> id = target.text_id()) {
        for (std::size_t i = 0; i < deck.slides.size(); ++i) {
            if (deck.slides[i].object_id == *id) return i;
        }
        return core::fail(fmt::runtime(kNoSlideId), *id);
    }
    if (target.slide) {
        const std::uint64_t number = *target.slide;
        if (number >= 1 && number <= deck.slides.size()) return static_cast<std::size_t>(number - 1);
        return core::fail(fmt::runtime(kNoSlideNumber), deck.slides.size(), number);
    }
    return core::fail(std::string(kNameTheSlide));
}

core::Json move_request(std::string_view slide_id, std::size_t from, std::size_t to) {
    // The insertion index counts places in the order before the move, the
    // moved slide still in it.
    const std::size_t insertion = to > from ? to + 1 : to;
    return {{"updateSlidesPosition",
             {{"insertionIndex", insertion}, {"slideObjectIds", Json::array({std::string(slide_id)})}}}};
}

std::string fresh_id() {
    std::string hex;
    hex.reserve(32);
    for (const char c : crypto::uuid_v4()) {
        if (c != '-') hex.push_back(c);
    }
    hex.resize(20);
    return "pw_" + hex;
}

}  // namespace gslides::compile
