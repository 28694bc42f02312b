// The signed-in user and the user's chart-defaults sets on the service: the
// list, and the push that changes, adds and deletes sets. A push is checked
// whole before any of it is kept: an organisation's set sent with an older
// version than the service's answers 409 (someone changed it meanwhile), a
// new set named like another answers 422. The user's own sets are the
// user's: the last push wins.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

using Sets = std::vector<core::Json>;

// A missing or non-integer member reads as 0, so a set sent without a version counts as older than
// any stored with a positive one.
std::int64_t integer_member(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

// Sorts its own copy and leaves the stored order alone. The sort is stable, so sets with equal
// positions keep the order they are stored in.
Sets in_position_order(Sets sets) {
    std::stable_sort(sets.begin(), sets.end(), [](const core::Json& a, const core::Json& b) {
        return integer_member(a, "position") < integer_member(b, "position");
    });
    return sets;
}

FakeReply sets_reply(const State& state) {
    core::Json data = core::Json::array();
    // The sets moved out here belong to the sorted copy; the stored ones stay whole.
    for (core::Json& set : in_position_order(state.chart_defaults_sync.sets)) data.push_back(std::move(set));
    return json_reply(200, core::Json{{"data", std::move(data)}});
}

// Gives sets.end() for an unknown id. The iterator holds only until the vector grows or shrinks,
// so callers use it at once.
Sets::iterator find_set(Sets& sets, const std::string& id) {
    return std::find_if(sets.begin(), sets.end(),
                        [&id](const core::Json& set) { return string_member(set, "id") == id; });
}

// Outer whitespace and ASCII case do not tell names apart: " Blue " and "blue" are the same name.
bool same_name(const core::Json& set, std::string_view name) {
    return core::iequals_ascii(core::trim_unicode_whitespace(string_member(set, "name")),
                               core::trim_unicode_whitespace(name));
}

// Compares as JSON, so only a string item can match: the number 7 in the list is not the id "7".
bool holds_text(const core::Json& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&text](const core::Json& item) { return item == text; });
}

// Why the push cannot be kept as a whole, if it cannot.
std::optional<FakeReply> refusal(State& state, const core::Json& pushed, const core::Json& deleted) {
    // The sets are only read here, and the first reason found is the one returned.
    Sets& sets = state.chart_defaults_sync.sets;
    for (const core::Json& set : pushed) {
        // The order of these tests matters: indexing a const object by name needs the member to
        // exist, which json_member settles first.
        if (!set.is_object() || string_member(set, "id").empty() || !core::json_member(&set, "name") ||
            !set["name"].is_string()) {
            return json_reply(
                422, core::Json{{"errors", {{"sets", core::Json::array({"each set needs an id and a name"})}}}});
        }
        const std::string id = string_member(set, "id");
        const std::string name = set["name"].get<std::string>();
        if (auto known = find_set(sets, id); known != sets.end()) {
            const bool shared = known->value("shared", false);
            // With version 4 stored, a push made from version 3 is refused and one made from 4
            // goes on. A set that is not shared skips this test whatever version it sends.
            if (shared && integer_member(set, "version") < integer_member(*known, "version")) {
                return message_reply(409, fmt::format("The set \"{}\" was changed by someone else.", name));
            }
            continue;
        }
        // A new set may not take the name of one it does not replace.
        for (const core::Json& other : sets) {
            const std::string other_id = string_member(other, "id");
            if (holds_text(deleted, other_id)) continue;
            // A stored set that is also in the push takes its name from there, so its present name
            // does not stand in the way. The is_object test is needed because later entries of the
            // push have not been checked yet.
            const bool renamed = std::any_of(pushed.begin(), pushed.end(), [&](const core::Json& p) {
                return p.is_object() && string_member(p, "id") == other_id;
            });
            if (!renamed && same_name(other, name)) {
                return json_reply(
                    422,
                    core::Json{{"errors",
                                {{"name", core::Json::array({fmt::format("A set named {} already exists", name)})}}}});
            }
        }
    }
    return std::nullopt;
}

// Builds the stored set afresh, so members of the push not named here are dropped. Shared and
// version come from the caller: a push cannot set either itself.
core::Json kept_set(const core::Json& pushed, bool shared, std::int64_t version) {
    core::Json set = core::Json::object();
    set["id"] = pushed["id"];
    set["name"] = pushed["name"];
    set["style"] = pushed.contains("style") ? pushed["style"] : core::Json::object();
    set["thumbnail"] = pushed.contains("thumbnail") ? pushed["thumbnail"] : core::Json();
    set["position"] = integer_member(pushed, "position");
    set["shared"] = shared;
    set["version"] = version;
    return set;
}

// The refusal check comes before the first edit, which is what keeps a push whole. Deletions run
// before the pushed sets are stored, so a user's own set named in both lists is removed and then
// added again at version 1.
FakeReply push(State& state, const Request& request) {
    const auto body = request.json_body();
    const core::Json* pushed = body ? core::json_member(&*body, "sets") : nullptr;
    const core::Json* deleted = body ? core::json_member(&*body, "deleted_ids") : nullptr;
    if (!pushed || !pushed->is_array() || !deleted || !deleted->is_array()) {
        return json_reply(422,
                          core::Json{{"errors", {{"sets", core::Json::array({"sets and deleted_ids are lists"})}}}});
    }
    if (auto refused = refusal(state, *pushed, *deleted)) return std::move(*refused);
    Sets& sets = state.chart_defaults_sync.sets;
    // An organisation's set is not the user's to delete.
    std::erase_if(sets, [deleted](const core::Json& set) {
        return holds_text(*deleted, string_member(set, "id")) && !(set.value("shared", false));
    });
    for (const core::Json& set : *pushed) {
        const std::string id = string_member(set, "id");
        // A known set keeps its shared mark and moves one version on from the stored one, say 4 to
        // 5, whatever version the push gave. An id not found starts as the user's own at version
        // 1.
        if (auto known = find_set(sets, id); known != sets.end()) {
            *known = kept_set(set, known->value("shared", false), integer_member(*known, "version") + 1);
        } else {
            sets.push_back(kept_set(set, false, 1));
        }
    }
    // The reply is the full list after the push, so the sender learns the new versions it must
    // send next time.
    return sets_reply(state);
}

}  // namespace

// Gives nothing when path and method do not both match, so the caller can tell a request not meant
// for these endpoints from one that was refused.
std::optional<FakeReply> answer_chart_defaults_sync(State& state, const Request& request) {
    const std::string& method = request.raw.method;
    const std::vector<std::string>& s = request.segments;
    if (s.size() == 2 && s[0] == "api" && s[1] == "user" && method == "GET") {
        return json_reply(200, state.chart_defaults_sync.user);
    }
    if (s.size() == 2 && s[0] == "api" && s[1] == "chart-defaults" && method == "GET") return sets_reply(state);
    if (s.size() == 3 && s[0] == "api" && s[1] == "chart-defaults" && s[2] == "sync" && method == "POST") {
        return push(state, request);
    }
    return std::nullopt;
}

void set_service_user(State& state, core::Json user) { state.chart_defaults_sync.user = std::move(user); }

// Replaces the whole list as given, with none of the checks a push goes through.
void set_chart_default_sets(State& state, std::vector<core::Json> sets) {
    state.chart_defaults_sync.sets = std::move(sets);
}

std::vector<core::Json> chart_default_sets(const State& state) {
    return in_position_order(state.chart_defaults_sync.sets);
}

}  // namespace hubtest::fake_google

namespace hubtest {

std::vector<core::Json> FakeGoogle::chart_default_pushes() const {
    std::vector<core::Json> bodies;
    for (const RecordedRequest& request : requests()) {
        if (request.method != "POST" || request.path() != "/api/chart-defaults/sync") continue;
        auto body = core::read_json(request.body);
        // A body that cannot be read becomes a null entry, so the list still has one entry for
        // each recorded push, in order.
        bodies.push_back(body ? std::move(*body) : core::Json());
    }
    return bodies;
}

}  // namespace hubtest
