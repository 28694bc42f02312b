/*
 * Assembles the value from the inside out: open_ is a stack of unfinished containers, and each
 * finished value goes through add into the innermost one, or becomes the root when none is open.
 */
#include "json5/value_builder.h"

#include "core/json.h"

namespace json5::detail {

void ValueBuilder::begin_container(bool object, std::size_t) {
    open_.push_back(Open{object ? core::Json::object() : core::Json::array(), {}, {}});
}

void ValueBuilder::end_container(std::size_t) {
    // Popping first makes the enclosing container the one add sees.
    core::Json done = std::move(open_.back().value);
    open_.pop_back();
    add(std::move(done));
}

void ValueBuilder::key(std::string& name, std::size_t) { open_.back().key = std::move(name); }

void ValueBuilder::scalar(core::Json&& value, std::size_t, std::size_t) { add(std::move(value)); }

void ValueBuilder::add(core::Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return;
    }
    Open& into = open_.back();
    if (into.value.is_array()) {
        into.value.get_ref<core::Json::array_t&>().push_back(std::move(value));
        return;
    }
    // The ordered object is a vector of pairs underneath; with the index
    // doing the lookup, members go straight onto the vector.
    auto& members = static_cast<core::Json::object_t::Container&>(into.value.get_ref<core::Json::object_t&>());
    // For {"a":1,"b":2,"a":3} the index holds a at 0 and b at 1; the second "a" finds 0 and
    // overwrites, giving a 3, b 2.
    const auto [place, fresh] = into.places.try_emplace(into.key, members.size());
    if (fresh) {
        core::reserve_members(into.value, 1);
        members.emplace_back(std::move(into.key), std::move(value));
    } else {
        members[place->second].second = std::move(value);
    }
}

}  // namespace json5::detail
