/*
 * Keeps a JSON5 text together with the value and syntax nodes read from it, and edits by changing
 * the text first. To change a member, set and remove walk the nodes down the key path and have an
 * EditPlanner turn the change into splices. The new text goes to replace_text, which reads it
 * again through load and swaps in the whole new state. References and pointers into the old text,
 * value or nodes therefore do not outlive a successful change.
 */
#include "json5/document.h"

#include "core/json.h"
#include "core/text.h"
#include "json5/edits.h"
#include "json5/reader.h"
#include "json5/scanner.h"

#include <fmt/format.h>

namespace json5 {

using detail::kNone;

struct Document::State {
    std::string text;
    core::Json value;
    std::vector<detail::Node> nodes;  // none for a blank text
};

namespace {

// The value to write for the key before `first`: `value` inside one object
// per key from `first` on.
core::Json nested(const KeyPath& path, std::size_t first, const core::Json& value) {
    // Wraps from the innermost key outwards: for the path a, b, c and `first` 1 the value goes
    // under c and that under b, giving {"b": {"c": value}}. With `first` at the path's size the
    // value comes back as it is.
    core::Json result = value;
    for (std::size_t i = path.size(); i > first; --i) {
        core::Json wrapper = core::Json::object();
        wrapper[path[i - 1]] = std::move(result);
        result = std::move(wrapper);
    }
    return result;
}

std::string dotted(const KeyPath& path, std::size_t keys) {
    return fmt::format("{}", fmt::join(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(keys), "."));
}

// The last member named `key`: the one a reader takes.
std::size_t find_member(const detail::Node& object, std::string_view key) {
    for (std::size_t i = object.members.size(); i > 0; --i) {
        if (object.members[i - 1].key == key) return i - 1;
    }
    return kNone;
}

}  // namespace

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr needs that to destroy it. A
// moved-from document holds no state and can only be assigned to or destroyed.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

core::Result<Document> Document::load(std::string_view text) {
    auto state = std::make_unique<State>();
    state->text = text;
    // A blank text gets no nodes, which is how set and remove tell it from a written "{}".
    if (detail::is_blank(text)) {
        state->value = core::Json::object();
        return Document(std::move(state));
    }
    detail::SyntaxTree tree;
    TRY(detail::read_events(text, tree, core::kMaxJsonDepth));
    state->value = tree.take();
    state->nodes = tree.take_nodes();
    return Document(std::move(state));
}

const core::Json& Document::value() const { return state_->value; }

const std::string& Document::text() const { return state_->text; }

const core::Json* Document::get(const KeyPath& path) const {
    const core::Json* at = &state_->value;
    for (const std::string& key : path) {
        if (!at->is_object()) return nullptr;
        const auto member = at->find(key);
        if (member == at->end()) return nullptr;
        at = &*member;
    }
    return at;
}

core::Status Document::set(const KeyPath& path, const core::Json& value) {
    if (path.empty()) return core::fail("a key path is needed to set a value");
    const std::string& text = state_->text;
    const auto& nodes = state_->nodes;
    if (nodes.empty()) {
        // There is no layout to follow, so the whole text is replaced, with two-space steps and a
        // final line break.
        const detail::Style style{"  ", std::string(core::line_break_of(text))};
        return replace_text(detail::render_pretty(nested(path, 0, value), "", style) + style.line_break);
    }
    if (!nodes.front().object) return core::fail("the document's value is not an object");
    // Node 0 is the document's value. Each round steps into the last member with the next key, the
    // same one that get finds.
    std::size_t object = 0;
    for (std::size_t depth = 0;; ++depth) {
        const std::size_t at = find_member(nodes[object], path[depth]);
        // The first missing key ends the walk; the keys below it are written inside one new
        // member.
        if (at == kNone) {
            const detail::EditPlanner planner(text, nodes);
            return replace_text(
                core::apply_splices(text, planner.insert_member(object, path[depth], nested(path, depth + 1, value))));
        }
        const detail::Member& member = nodes[object].members[at];
        if (depth + 1 == path.size()) {
            // Returning early keeps the old spelling, such as 0x10 when the new value is 16.
            if (*get(path) == value) return {};
            const detail::EditPlanner planner(text, nodes);
            return replace_text(core::apply_splices(text, planner.replace_value(object, member, value)));
        }
        if (!nodes[member.value].object) return core::fail("{} is not an object", dotted(path, depth + 1));
        object = member.value;
    }
}

core::Result<bool> Document::remove(const KeyPath& path) {
    // Find the object that holds the member and how often the key stands in it.
    std::size_t object = 0, repeats = 0;
    // An empty path or a blank text skips this loop and leaves `repeats` at 0, so path.back()
    // below is not reached.
    for (std::size_t depth = 0; depth < path.size() && !state_->nodes.empty(); ++depth) {
        const auto& nodes = state_->nodes;
        const std::size_t at = find_member(nodes[object], path[depth]);
        if (at == kNone) break;
        if (depth + 1 == path.size()) {
            for (const detail::Member& member : nodes[object].members) repeats += member.key == path[depth];
            break;
        }
        if (!nodes[nodes[object].members[at].value].object) break;
        object = nodes[object].members[at].value;
    }
    // Each removal rereads the text; the object keeps its node number
    // because nothing before it changes.
    for (std::size_t done = 0; done < repeats; ++done) {
        // Looked up afresh because the previous removal shifted offsets and replaced the nodes.
        const std::size_t at = find_member(state_->nodes[object], path.back());
        if (at == kNone) break;
        const detail::EditPlanner planner(state_->text, state_->nodes);
        TRY(replace_text(core::apply_splices(state_->text, planner.remove_member(object, at))));
    }
    return repeats > 0;
}

core::Status Document::replace_text(std::string text) {
    // load fills a separate state, so a failure leaves the current one untouched.
    auto edited = load(text);
    // Every edit is planned to keep the text readable; this only guards
    // the user's file should a plan ever go wrong.
    if (!edited.ok()) return core::fail("the edit would leave the text unreadable: {}", edited.error());
    state_ = std::move(edited->state_);
    return {};
}

}  // namespace json5
