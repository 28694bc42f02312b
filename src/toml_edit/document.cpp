/*
 * Keeps a TOML text together with its parsed form and edits the text through planned splices. A
 * change is planned against the current pair, applied to a copy of the text, and parsed again by
 * load. Only a result that parses replaces the state, so a failed edit leaves the document as it
 * was.
 */
#include "toml_edit/document.h"

#include "core/json.h"
#include "toml_edit/edits.h"
#include "toml_edit/parser.h"

namespace toml_edit {

// The planner uses positions from parsed to cut text, so the two must be replaced together.
struct Document::State {
    std::string text;
    detail::Parsed parsed;
};

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as unique_ptr needs that to delete it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

core::Result<Document> Document::load(std::string_view text) {
    auto parsed = TRY(detail::parse(text));
    return Document(std::make_unique<State>(State{std::string(text), std::move(parsed)}));
}

core::Json Document::value() const { return state_->parsed.model.to_json(detail::Model::kRoot); }

std::optional<core::Json> Document::get(const KeyPath& path) const {
    const std::size_t node = state_->parsed.model.resolve(path);
    if (node == detail::kNone) return std::nullopt;
    return state_->parsed.model.to_json(node);
}

bool Document::is_table(const KeyPath& path) const {
    const std::size_t node = state_->parsed.model.resolve(path);
    return node != detail::kNone && state_->parsed.model.is_table(node);
}

const std::string& Document::text() const { return state_->text; }

core::Status Document::set(const KeyPath& path, const core::Json& value) {
    if (path.empty()) return core::fail("a key path is needed to set a value");
    const detail::EditPlanner planner(state_->text, state_->parsed);
    const auto splices = TRY(planner.set(path, value));
    // No splices means the value is already equal, so the parse is skipped.
    if (splices.empty()) return {};
    return replace_text(detail::apply_splices(state_->text, splices));
}

core::Result<bool> Document::remove(const KeyPath& path) {
    // An empty path counts as nothing found, so the root table cannot be removed.
    const std::size_t node = path.empty() ? detail::kNone : state_->parsed.model.resolve(path);
    if (node == detail::kNone) return false;
    const detail::EditPlanner planner(state_->text, state_->parsed);
    TRY(replace_text(detail::apply_splices(state_->text, planner.remove(node))));
    return true;
}

core::Status Document::replace_text(std::string text) {
    auto edited = load(text);
    // Every edit is planned to keep the text valid; this only guards the
    // user's file should a plan ever go wrong.
    if (!edited.ok()) return core::fail("the edit would leave the text invalid: {}", edited.error());
    state_ = std::move(edited->state_);
    return {};
}

}  // namespace toml_edit
