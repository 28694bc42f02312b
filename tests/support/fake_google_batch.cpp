// Batch updates of the fake: all requests or none, guarded by a revision,
// each request's members checked as Google checks them.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

// Read twice in apply_batch: to compare with the revision a sender requires, and to name the
// current one in the refusal. Each batch that succeeds replaces the member, so a sender that still
// names an earlier value is turned away.
std::string revision_of(const core::Json& file) { return string_member(file, "revisionId"); }

// Checks one value against a shape's leaf word: string, boolean, number, integer or string_map.
// Null passes, since it counts as a member left out. A word outside that list lets every value
// through, so a misspelt word in a shape switches its check off.
core::Status check_leaf(const core::Json& value, const std::string& word, const std::string& path) {
    if (value.is_null()) return {};
    if (word == "string" && !value.is_string()) return core::fail(invalid_value(path, "TYPE_STRING", value));
    if (word == "boolean" && !value.is_boolean()) return core::fail(invalid_value(path, "TYPE_BOOL", value));
    if (word == "number" && !value.is_number()) return core::fail(invalid_value(path, "TYPE_DOUBLE", value));
    if (word == "integer") {
        // A float with nothing after the point counts as whole: 3.0 passes and 3.5 is refused.
        const bool whole = value.is_number_integer() ||
                           (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
        if (!whole) return core::fail(invalid_value(path, "TYPE_INT32", value));
    }
    if (word == "string_map") {
        if (!value.is_object()) return core::fail(invalid_value(path, "map<string, string>", value));
        for (const auto& [key, item] : value.items()) {
            // The key goes into the path in brackets, so a bad value under key a of map m is named
            // as m[a]. A null is no string either and is refused here.
            if (!item.is_string()) return core::fail(invalid_value(path + "[" + key + "]", "TYPE_STRING", item));
        }
    }
    return {};
}

// Google reads a member set to null as one left out.
core::Json without_nulls(const core::Json& value) {
    // Recurses through objects and lists, so nulls go at every depth: {"a": null, "b": [{"c":
    // null}]} becomes {"b": [{}]}.
    if (value.is_object()) {
        core::Json out = core::Json::object();
        for (const auto& [key, member] : value.items()) {
            if (!member.is_null()) out[key] = without_nulls(member);
        }
        return out;
    }
    if (value.is_array()) {
        core::Json out = core::Json::array();
        // A null item would keep its place in the list; check_members has already refused such
        // lists by the time apply_batch calls this.
        for (const auto& item : value) out.push_back(without_nulls(item));
        return out;
    }
    return value;
}

// The members of a field mask, spaces around each dropped.
std::vector<std::string> split_mask(const std::string& fields) {
    std::vector<std::string> out;
    // The end of the text stands in for a missing comma, and start then moves one past it, which
    // ends the loop. "bold, italic" gives bold and italic, and the empty piece in "bold,,italic"
    // is skipped.
    for (std::size_t start = 0; start <= fields.size();) {
        const std::size_t comma = std::min(fields.find(',', start), fields.size());
        std::string field = fields.substr(start, comma - start);
        // With nothing but spaces, the search gives npos and this erases the whole field. The next
        // erase then starts at npos + 1, which wraps to 0, on a string that is already empty.
        field.erase(0, field.find_first_not_of(' '));
        field.erase(field.find_last_not_of(' ') + 1);
        if (!field.empty()) out.push_back(std::move(field));
        start = comma + 1;
    }
    return out;
}

}  // namespace

// The value is printed as JSON, so the string "5" keeps its quotes in a refusal and can be told
// from the number 5.
std::string invalid_value(const std::string& path, std::string_view type, const core::Json& value) {
    return fmt::format("Invalid value at '{}' ({}), {}", path, type, core::to_compact_json(value));
}

// Turns a mask into paths that exist in the shape, so a caller need not look them up again. A star
// works only alone: beside other names it is looked up like a field and refused.
core::Result<std::vector<std::string>> masked_fields(const std::string& fields, const core::Json& shape) {
    std::vector<std::string> out = split_mask(fields);
    if (out.empty()) return core::fail("At least one field must be listed in 'fields'. To update all fields use '*'.");
    if (out.size() == 1 && out[0] == "*") {
        out.clear();
        // The star expands to the shape's top-level members; nested ones come along with their
        // parent.
        for (const auto& [key, unused] : shape.items()) out.push_back(key);
        return out;
    }
    for (const std::string& field : out) {
        const core::Json* known = &shape;
        // Walks the shape one dotted step at a time: for link.url, known moves from the whole
        // shape to link's object to the word for url. A step below a leaf, as in bold.x, fails
        // because a word is not an object, and a trailing dot fails on the empty name after it.
        for (std::size_t start = 0; start <= field.size();) {
            const std::size_t dot = std::min(field.find('.', start), field.size());
            const std::string_view key = std::string_view(field).substr(start, dot - start);
            known = known->is_object() ? core::json_member(known, key) : nullptr;
            if (!known) return core::fail("Invalid field mask: \"{}\" is not a field.", field);
            start = dot + 1;
        }
    }
    return out;
}

// Walks value and shape side by side. A string in the shape is a leaf word for check_leaf, a list
// holds the one shape its items must meet, and an object names the members allowed. A missing
// member is no error here; a kind that needs one says so itself.
core::Status check_members(const core::Json& value, const core::Json& shape, const std::string& path) {
    if (shape.is_string()) return check_leaf(value, shape.get<std::string>(), path);
    if (value.is_null()) return {};
    if (shape.is_array()) {
        if (!value.is_array()) return core::fail(invalid_value(path, "list", value));
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string item = fmt::format("{}[{}]", path, i);
            // Tested before the recursion, which would let a null item through as if it were a
            // member left out.
            if (value[i].is_null()) return core::fail(invalid_value(item, "list item", value[i]));
            TRY(check_members(value[i], shape[0], item));
        }
        return {};
    }
    if (!value.is_object())
        return core::fail("Invalid JSON payload received. Expected an object at '{}', got {}.", path,
                          core::to_compact_json(value));
    for (const auto& [key, member] : value.items()) {
        // The name is looked up before the value is considered, so an unknown name is refused even
        // when its value is null.
        const core::Json* member_shape = core::json_member(&shape, key);
        if (!member_shape)
            return core::fail("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", key,
                              path);
        TRY(check_members(member, *member_shape, path + "." + key));
    }
    return {};
}

// Requests run in order and each sees the edits of those before it, so an index in the second
// request must count what the first one inserted. The first refusal returns at once and leaves the
// file as it was. Only the file is held back this way: what a kind does to state stays done.
FakeReply apply_batch(State& state, core::Json& file, const std::map<std::string, FakeBatchKind>& kinds,
                      const std::map<std::string, core::Json>& shapes, const core::Json& body, std::string_view id_key,
                      std::string_view api) {
    const core::Json* requests = core::json_member(&body, "requests");
    if (!requests || !requests->is_array()) {
        return google_error(400, "INVALID_ARGUMENT", "Invalid JSON payload received. \"requests\" must be a list.");
    }
    // A body without writeControl gives no required revision, and the batch then runs against
    // whatever the file holds now.
    const core::Json* required = core::json_member(core::json_member(&body, "writeControl"), "requiredRevisionId");
    if (required && (!required->is_string() || required->get<std::string>() != revision_of(file))) {
        const std::string named =
            required->is_string() ? required->get<std::string>() : core::to_compact_json(*required);
        return google_error(400, "FAILED_PRECONDITION",
                            fmt::format("The revision {} given as the required revision does not match the current "
                                        "revision {}: the file has changed since then.",
                                        named, revision_of(file)));
    }
    // Every request is applied to a copy, which replaces the file only when
    // all of them succeeded.
    core::Json edited = file;
    core::Json replies = core::Json::array();
    for (std::size_t i = 0; i < requests->size(); ++i) {
        const core::Json& request = (*requests)[i];
        // The size test also guards the calls to begin() below, which need an object with a member
        // in it.
        if (!request.is_object() || request.size() != 1) {
            return google_error(400, "INVALID_ARGUMENT",
                                fmt::format("Invalid requests[{}]: a request must name exactly one kind.", i));
        }
        const std::string name = request.begin().key();
        const auto kind = kinds.find(name);
        if (kind == kinds.end()) {
            return google_error(
                400, "INVALID_ARGUMENT",
                fmt::format("Invalid JSON payload received. Unknown name \"{}\" at 'requests[{}]': Cannot find field.",
                            name, i));
        }
        core::Json parameters = request.begin().value();
        const std::string path = fmt::format("requests[{}].{}", i, name);
        // A kind with no shape skips both steps and sees its parameters as sent. Nulls are taken
        // out only after the check, which must still see them to refuse an unknown name or a null
        // list item.
        if (const auto shape = shapes.find(name); shape != shapes.end()) {
            const auto checked = check_members(parameters, shape->second, path);
            if (!checked) return google_error(400, "INVALID_ARGUMENT", checked.error());
            parameters = without_nulls(parameters);
        }
        if (const auto values = check_request_values(api, name, parameters, path); !values)
            return google_error(400, "INVALID_ARGUMENT", values.error());
        // A kind that trips over a value it did not expect must not take the
        // server's thread down: the request is refused instead.
        core::Result<core::Json> reply = core::fail("the request could not be applied.");
        try {
            reply = kind->second(edited, parameters);
        } catch (const std::exception& error) {
            reply = core::fail("the request could not be applied: {}", error.what());
        }
        if (!reply)
            return google_error(400, "INVALID_ARGUMENT",
                                fmt::format("Invalid requests[{}].{}: {}", i, name, reply.error()));
        replies.push_back(std::move(*reply));
    }
    // Set once every request has succeeded and before the move, so the stored file and the reply
    // carry the same revision. An empty list of requests also gets here and gives the file a new
    // revision.
    edited["revisionId"] = state.fresh("rev-");
    file = std::move(edited);
    // Reads from file because edited has been moved from. The new revision goes back under the
    // name a sender uses to guard the next batch.
    return json_reply(200, core::Json{{std::string(id_key), file[std::string(id_key)]},
                                      {"replies", std::move(replies)},
                                      {"writeControl", {{"requiredRevisionId", file["revisionId"]}}}});
}

}  // namespace hubtest::fake_google
