// The Slides request kinds that change a deck's pages and page elements:
// slides created, duplicated, moved and deleted; shapes, lines and pictures
// created; transforms, alt text, stacking order, shape and line properties.
// Each edits the stored presentation JSON the way Google's reply shows the
// change on the next read.
#include "support/fake_google_slides.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hubtest::fake_google {
namespace slides {
namespace {

using Kind = std::function<core::Result<core::Json>(core::Json&, const core::Json&)>;

// Gives a pointer into the object itself, so writes through it change the deck. A missing key or a
// member that is not an array gives null, and the contains test comes first because operator[] on
// a mutable object would add the key.
core::Json* member_array(core::Json& object, const char* key) {
    core::Json* list = object.is_object() && object.contains(key) ? &object[key] : nullptr;
    return list && list->is_array() ? list : nullptr;
}

// Depth-first search: an element is compared before the children of its own group, and groups
// inside groups are followed by recursion. The result holds pointers into the deck plus the list
// and index where the element sits, so callers can erase or insert beside it. Those pointers stop
// being valid once that list is changed in size. Children are passed top_level false because their
// list belongs to a group, not to a page.
std::optional<Placed> find_in(core::Json& list, std::string_view object_id, core::Json* slide, bool top_level) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        core::Json& element = list[i];
        if (string_member(element, "objectId") == object_id) return Placed{&element, &list, i, slide, top_level};
        if (element.contains("elementGroup")) {
            if (core::Json* children = member_array(element["elementGroup"], "children")) {
                if (auto found = find_in(*children, object_id, slide, false)) return found;
            }
        }
    }
    return std::nullopt;
}

// Checks with contains before each operator[], so looking for a notes page never adds an empty
// slideProperties or notesPage to a slide that lacks one.
core::Json* notes_page_of(core::Json& slide) {
    if (!slide.contains("slideProperties") || !slide["slideProperties"].is_object()) return nullptr;
    core::Json& properties = slide["slideProperties"];
    return properties.contains("notesPage") && properties["notesPage"].is_object() ? &properties["notesPage"] : nullptr;
}

// Every objectId of the value, at any depth.
void collect_ids(const core::Json& value, std::set<std::string>& ids) {
    // Only the key "objectId" counts. References such as layoutObjectId, parentObjectId and
    // speakerNotesObjectId are passed over, since they point at an object that carries its own
    // objectId elsewhere.
    if (value.is_object()) {
        if (const auto id = string_member(value, "objectId"); !id.empty()) ids.insert(id);
        for (const auto& member : value) collect_ids(member, ids);
    } else if (value.is_array()) {
        for (const auto& item : value) collect_ids(item, ids);
    }
}

// The length test must come first, because id[0] is read right after it. For example, "a-b:c"
// passes with exactly 5 characters, while "-abcd" fails because a hyphen or a colon may not open
// an id.
bool valid_object_id(std::string_view id) {
    if (id.size() < 5 || id.size() > 50) return false;
    const auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (!word(id[0])) return false;
    return std::all_of(id.begin() + 1, id.end(), [&](char c) { return word(c) || c == '-' || c == ':'; });
}

// An id a request gives to a new object: well formed and not yet taken.
core::Status check_new_id(const std::set<std::string>& taken, std::string_view id) {
    // The form is tested before uniqueness, so a malformed id is reported as invalid even when the
    // deck already holds it.
    if (!valid_object_id(id))
        return core::fail(
            "The object ID ({}) is invalid: it must be 5 to 50 characters of [a-zA-Z0-9_-:] starting with a "
            "letter, a digit or an underscore.",
            id);
    if (taken.contains(std::string(id)))
        return core::fail("The object ID ({}) should be unique among all pages and page elements.", id);
    return {};
}

// The id a create request names, or a fresh one.
core::Result<std::string> new_object_id(State& state, const core::Json& deck, const core::Json& parameters,
                                        const char* key = "objectId") {
    // An empty or missing id means the caller leaves the choice to the server. Only an id given in
    // the request goes through check_new_id, against the ids of the whole deck: masters, layouts,
    // slides and notes pages as well as their elements.
    std::string id = string_member(parameters, key);
    if (id.empty()) return state.fresh("g_fake_");
    std::set<std::string> taken;
    collect_ids(deck, taken);
    TRY(check_new_id(taken, id));
    return id;
}

// Creates the array when the deck has none, so callers can insert into the result without a check
// of their own. The reference is to the live array: inserting or erasing through it moves slides
// and invalidates pointers to them.
core::Json& slides_of(core::Json& deck) {
    if (!deck.contains("slides") || !deck["slides"].is_array()) deck["slides"] = core::Json::array();
    return deck["slides"];
}

// Looks at slides only, so the id of a layout, a master, a notes page or a page element gives
// nullopt. Callers use this to tell a slide from an element before they turn to find_element.
std::optional<std::size_t> slide_position(core::Json& deck, std::string_view object_id) {
    core::Json& slides = slides_of(deck);
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (string_member(slides[i], "objectId") == object_id) return i;
    }
    return std::nullopt;
}

// Builds the one-member reply of a create request, for example {"createShape": {"objectId":
// "abcde"}}. Requests with nothing to report return an empty object instead.
core::Json reply_with_id(const char* kind, const std::string& id) { return core::Json{{kind, {{"objectId", id}}}}; }

// An empty string is treated the same as a missing one, so callers can rely on a non-empty result.
core::Result<std::string> required_string(const core::Json& parameters, const char* key) {
    std::string value = string_member(parameters, key);
    if (value.empty()) return core::fail("{} is required.", key);
    return value;
}

// ------------------------------------------------------------------ slides

core::Result<core::Json*> layout_for(core::Json& deck, const core::Json& reference) {
    // Picks the layout in one of three ways: by layoutId, by the name in layoutProperties, or,
    // when the reference names neither, the first layout of the deck. The result points into the
    // deck, so it must not be kept across a change to the layouts array.
    const std::string id = string_member(reference, "layoutId");
    const std::string predefined = string_member(reference, "predefinedLayout");
    if (!id.empty() && !predefined.empty())
        return core::fail("slideLayoutReference names both a layoutId and a predefinedLayout.");
    core::Json* layouts = member_array(deck, "layouts");
    if (layouts) {
        for (auto& layout : *layouts) {
            if (!id.empty() && string_member(layout, "objectId") == id) return &layout;
            const core::Json* name = core::json_member(core::json_member(&layout, "layoutProperties"), "name");
            if (!predefined.empty() && name && name->is_string() && name->get<std::string>() == predefined)
                return &layout;
        }
        // Reached only after the loop found no match, and taken only when nothing was asked for. A
        // layout that was named but not found must fall through to its own error instead of
        // quietly becoming the first layout.
        if (id.empty() && predefined.empty() && !layouts->empty()) return &(*layouts)[0];
    }
    // The two named cases are reported before the general one, so a deck without a layouts array
    // still answers a named request with the name it could not find.
    if (!id.empty()) return core::fail("The layout ({}) could not be found.", id);
    if (!predefined.empty()) return core::fail("The predefined layout ({}) is not in this presentation.", predefined);
    return core::fail("The presentation has no layouts.");
}

// The layout placeholder a mapping names, by id or by type and index.
core::Result<std::size_t> mapped_placeholder(const std::vector<const core::Json*>& placeholders,
                                             const core::Json& mapping, const std::string& layout_id) {
    // Returns a position in the placeholders vector, not an id, because create_slide keeps the new
    // ids in a second vector with the same positions.
    const std::string by_id = string_member(mapping, "layoutPlaceholderObjectId");
    const core::Json* by_type = core::json_member(&mapping, "layoutPlaceholder");
    // The two sides are equal when both ways of naming are given (false == false) and when neither
    // is (true == true). Exactly one given makes them differ and lets the request through.
    if (by_id.empty() == (by_type == nullptr))
        return core::fail(
            "A placeholder mapping needs exactly one of layoutPlaceholderObjectId and layoutPlaceholder.");
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        const core::Json& element = *placeholders[i];
        if (!by_id.empty() && string_member(element, "objectId") == by_id) return i;
        if (by_type) {
            const core::Json& placeholder = element["shape"]["placeholder"];
            // A missing index counts as 0 on both sides, so a mapping for type TITLE without an
            // index matches a layout placeholder whose index is 0 or left out. Without this
            // default the two spellings of the same placeholder would not meet.
            const auto index = [](const core::Json& p) { return p.value("index", std::int64_t{0}); };
            if (string_member(placeholder, "type") == string_member(*by_type, "type") &&
                index(placeholder) == index(*by_type))
                return i;
        }
    }
    return core::fail("The placeholder {} could not be found on the layout ({}).",
                      by_id.empty() ? core::to_compact_json(*by_type) : by_id, layout_id);
}

core::Json new_notes_page(State& state) {
    // The body's id is made first because it is needed twice: as the objectId of the text box and
    // as speakerNotesObjectId, the reference by which a reader finds the notes shape. The two must
    // stay equal, which is also why rename_copy changes both keys.
    const std::string body_id = state.fresh("g_notes_body_");
    core::Json body = {{"objectId", body_id},
                       {"shape", {{"shapeType", "TEXT_BOX"}, {"placeholder", {{"type", "BODY"}, {"index", 1}}}}}};
    return core::Json{{"objectId", state.fresh("g_notes_")},
                      {"pageType", "NOTES"},
                      {"notesProperties", {{"speakerNotesObjectId", body_id}}},
                      {"pageElements", core::Json::array({body})}};
}

core::Result<core::Json> create_slide(State& state, core::Json& deck, const core::Json& parameters) {
    // Works in two stages: everything that can be refused is settled first, namely id, position,
    // layout and mappings, then the slide is built and inserted. A refused request therefore
    // leaves no half-made slide behind.
    const std::string id = TRY(new_object_id(state, deck, parameters));
    core::Json& slides = slides_of(deck);
    // Without an insertionIndex the slide goes to the end.
    std::size_t at = slides.size();
    if (const core::Json* index = core::json_member(&parameters, "insertionIndex"); index && !index->is_null()) {
        const auto wanted = index->get<std::int64_t>();
        // The upper bound is inclusive because the index names a gap between slides: with 3
        // slides, 0 to 3 are accepted and 3 appends. The negative test must come before the cast,
        // which would turn -1 into a huge unsigned number.
        if (wanted < 0 || static_cast<std::size_t>(wanted) > slides.size())
            return core::fail("The insertion index ({}) should be between 0 and {}.", wanted, slides.size());
        at = static_cast<std::size_t>(wanted);
    }
    const core::Json reference = parameters.value("slideLayoutReference", core::Json::object());
    core::Json* layout = TRY(layout_for(deck, reference));
    const std::string layout_id = string_member(*layout, "objectId");

    std::vector<const core::Json*> placeholders;
    // Keeps the elements that have a shape with a placeholder; other pictures, lines and shapes of
    // the layout are not copied to the slide. The pointers lead into the layout, which stays
    // unchanged while they are in use.
    if (core::Json* elements = member_array(*layout, "pageElements")) {
        for (const auto& element : *elements) {
            if (core::json_member(core::json_member(&element, "shape"), "placeholder"))
                placeholders.push_back(&element);
        }
    }
    // Ids the mappings give, by layout placeholder; the rest get fresh ones.
    std::vector<std::string> ids(placeholders.size());
    std::set<std::string> taken;
    collect_ids(deck, taken);
    // The new slide is not in the deck yet, so its id has to be added by hand. Otherwise a mapping
    // could give a placeholder the same id as the slide that holds it.
    taken.insert(id);
    for (const auto& mapping : parameters.value("placeholderIdMappings", core::Json::array())) {
        const std::size_t which = TRY(mapped_placeholder(placeholders, mapping, layout_id));
        const std::string mapped = TRY(required_string(mapping, "objectId"));
        // An empty entry means not mapped yet, which works because required_string never lets an
        // empty id through. Two mappings may reach the same placeholder by different routes, one
        // by id and one by type, and are still caught here.
        if (!ids[which].empty())
            return core::fail("The layout placeholder ({}) is mapped twice.",
                              string_member(*placeholders[which], "objectId"));
        TRY(check_new_id(taken, mapped));
        // Each accepted id joins the set at once, so two mappings in one request cannot share an
        // id either.
        taken.insert(mapped);
        ids[which] = mapped;
    }

    core::Json elements = core::Json::array();
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        const core::Json& source = *placeholders[i];
        // A copy, so the layout keeps its own placeholder. The copied type and index stay, but the
        // parent changes: the layout's placeholder may name a parent of its own, while the slide's
        // must name the layout element it was made from.
        core::Json placeholder = source["shape"]["placeholder"];
        placeholder.erase("parentObjectId");
        placeholder["parentObjectId"] = string_member(source, "objectId");
        // Without a size of its own a slide placeholder takes its frame
        // from the layout's, as Google reports a fresh slide.
        elements.push_back(core::Json{
            {"objectId", ids[i].empty() ? state.fresh("g_fake_") : ids[i]},
            {"shape", {{"shapeType", source["shape"].value("shapeType", "TEXT_BOX")}, {"placeholder", placeholder}}}});
    }
    core::Json properties = {{"layoutObjectId", layout_id}};
    const core::Json* master = core::json_member(core::json_member(layout, "layoutProperties"), "masterObjectId");
    // The master is copied only when the layout names one as a string; otherwise the slide has no
    // masterObjectId at all, rather than a null one.
    if (master && master->is_string()) properties["masterObjectId"] = *master;
    properties["notesPage"] = new_notes_page(state);
    core::Json slide = {{"objectId", id},
                        {"pageType", "SLIDE"},
                        {"slideProperties", std::move(properties)},
                        {"pageElements", std::move(elements)}};
    // Inserting before position at moves the slide that was there, and those behind it, one place
    // back. When at equals the slide count this is the end iterator and the slide is appended.
    slides.insert(slides.begin() + static_cast<std::ptrdiff_t>(at), std::move(slide));
    return reply_with_id("createSlide", id);
}

// The copy's ids: the mapped ones where the request names them, fresh ones
// for everything else, the speaker notes reference following its shape.
core::Status rename_copy(core::Json& value, const std::map<std::string, std::string>& renames) {
    // Walks the copy once and looks each id up by its old value, so an id that was just written is
    // not renamed again. An id with no entry in the map is left as it is. Other reference keys are
    // not touched: a placeholder's parentObjectId must go on naming the layout's element, which
    // was not copied.
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if ((key == "objectId" || key == "speakerNotesObjectId") && member.is_string()) {
                const auto it = renames.find(member.get<std::string>());
                if (it != renames.end()) member = it->second;
            } else {
                TRY(rename_copy(member, renames));
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) TRY(rename_copy(item, renames));
    }
    return {};
}

core::Result<core::Json> duplicate_object(State& state, core::Json& deck, const core::Json& parameters) {
    // Handles slides and page elements alike by reducing both to a list and a position in it. From
    // there on the copying, renaming and inserting do not depend on which kind was found.
    const std::string source_id = TRY(required_string(parameters, "objectId"));
    core::Json* list = nullptr;
    std::size_t position = 0;
    // Slides must be tried separately, because find_element searches the contents of slides and
    // does not match a slide's own id.
    if (const auto slide = slide_position(deck, source_id)) {
        list = &slides_of(deck);
        position = *slide;
    } else if (const auto placed = find_element(deck, source_id)) {
        list = placed->list;
        position = placed->position;
    } else {
        return core::fail(missing_object(source_id));
    }
    // A full copy by value. It must be taken before the insert below, which may move the list's
    // storage and leave a reference to the source dangling.
    core::Json copy = (*list)[position];
    std::set<std::string> source_ids;
    collect_ids(copy, source_ids);
    std::set<std::string> taken;
    // The set covers the whole deck including the source, so a mapping cannot give the copy an id
    // that the original still uses.
    collect_ids(deck, taken);
    std::map<std::string, std::string> renames;
    const core::Json mapped = parameters.value("objectIds", core::Json::object());
    for (const auto& [old_id, new_id] : mapped.items()) {
        if (!source_ids.contains(old_id)) continue;  // Google ignores ids outside the copied object
        TRY(check_new_id(taken, new_id.get<std::string>()));
        // Recorded at once, so two entries of objectIds cannot map different objects to the same
        // new id.
        taken.insert(new_id.get<std::string>());
        renames[old_id] = new_id.get<std::string>();
    }
    // Fills the gaps, so afterwards the map has an entry for each id inside the source. If a slide
    // s_one holds t_one and the request maps only s_one to copy_1, then t_one gets a fresh id
    // here. Without this step the copy would share ids with the original.
    for (const auto& old_id : source_ids) {
        if (!renames.contains(old_id)) renames[old_id] = state.fresh("g_fake_");
    }
    TRY(rename_copy(copy, renames));
    // The copy goes directly behind the source: the next slide for a slide, or the next place in
    // the stacking order for an element. A copied group child lands in the same group, because
    // list is then the group's children.
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(position + 1), std::move(copy));
    // The lookup finds an entry because source_ids includes the copied object's own id as well as
    // those inside it.
    return reply_with_id("duplicateObject", renames[source_id]);
}

core::Result<core::Json> delete_object(core::Json& deck, const core::Json& parameters) {
    const std::string object_id = TRY(required_string(parameters, "objectId"));
    // Erasing a slide takes its elements and its notes page with it, since they are stored inside
    // the slide's JSON.
    if (const auto slide = slide_position(deck, object_id)) {
        core::Json& slides = slides_of(deck);
        slides.erase(slides.begin() + static_cast<std::ptrdiff_t>(*slide));
        return core::Json::object();
    }
    const auto placed = find_element(deck, object_id);
    if (!placed) return core::fail(missing_object(object_id));
    // The list recorded in Placed may be a slide's elements, a group's children or a notes page's
    // elements, so one erase serves all three.
    placed->list->erase(placed->list->begin() + static_cast<std::ptrdiff_t>(placed->position));
    return core::Json::object();
}

// The insertion index counts slides in the order before the move.
core::Result<core::Json> update_slides_position(core::Json& deck, const core::Json& parameters) {
    // Splits the slides into the block that moves and the rest that stays, then puts the block
    // back into the rest at the translated insertion point. The stored array is replaced only at
    // the end, after the checks have passed.
    core::Json& slides = slides_of(deck);
    const core::Json ids = parameters.value("slideObjectIds", core::Json::array());
    if (ids.empty()) return core::fail("slideObjectIds must name at least one slide.");
    std::vector<std::size_t> moved;
    for (const auto& id : ids) {
        const auto position = slide_position(deck, id.get<std::string>());
        if (!position) return core::fail("The slide ({}) could not be found.", id.get<std::string>());
        // Positions must rise strictly, which catches a wrong order and a repeated slide with one
        // comparison. It also means the block built below, in deck order, is the order the request
        // gave.
        if (!moved.empty() && *position <= moved.back())
            return core::fail("slideObjectIds must list slides in their current order, without repeats.");
        moved.push_back(*position);
    }
    const core::Json* index = core::json_member(&parameters, "insertionIndex");
    // A missing insertionIndex counts as 0, so the slides move to the front.
    const std::int64_t insertion = index && index->is_number() ? index->get<std::int64_t>() : 0;
    if (insertion < 0 || static_cast<std::size_t>(insertion) > slides.size())
        return core::fail("The insertion index ({}) should be between 0 and {}.", insertion, slides.size());
    if (moved.size() == slides.size()) return core::fail("The slides cannot all be moved at once.");
    core::Json block = core::Json::array();
    core::Json rest = core::Json::array();
    // Turns the request's index, which counts the old order, into an index into rest. For slides A
    // B C D, moving A and C to index 3, only B stays ahead of the gap, so before is 1. With rest
    // being B D, the result is B A C D; using 3 directly would run past the end of rest.
    std::size_t before = 0;  // slides left in place ahead of the insertion index
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const bool moving = std::find(moved.begin(), moved.end(), i) != moved.end();
        (moving ? block : rest).push_back(slides[i]);
        if (!moving && i < static_cast<std::size_t>(insertion)) ++before;
    }
    // Adding k keeps the block in order; inserting each slide at the same place would reverse it.
    for (std::size_t k = 0; k < block.size(); ++k)
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(before + k), block[k]);
    slides = std::move(rest);
    return core::Json::object();
}

// ------------------------------------------------------------------ page elements

core::Result<Placed> existing_element(core::Json& deck, const core::Json& parameters, const char* key = "objectId") {
    // The common first step of the requests that edit an element: a missing id and an unknown id
    // become errors here, so callers can use the Placed without testing it. The key differs for
    // replaceImage, which names its target imageObjectId. Elements of masters and layouts are not
    // found, since find_element searches slides and their notes pages.
    const std::string id = TRY(required_string(parameters, key));
    auto placed = find_element(deck, id);
    if (!placed) return core::fail(missing_object(id));
    return *placed;
}

// Combines two affine transforms so that inner applies first and outer second. Each stands for x'
// = scaleX*x + shearX*y + translateX and y' = shearY*x + scaleY*y + translateY. With an outer
// scaleX of 2 and translateX of 10 and an inner translateX of 5, the new translateX is 2*5 + 10 =
// 20; swapping the arguments would give 15. Translations are added without conversion, so both
// transforms must use the same unit.
core::Json multiply(const core::Json& outer, const core::Json& inner) {
    // The fallbacks are those of the identity: 1 for a missing scale, 0 for a missing shear or
    // translation. An empty object thus means no change.
    const auto get = [](const core::Json& t, const char* key, double fallback) {
        const core::Json* v = core::json_member(&t, key);
        return v && v->is_number() ? v->get<double>() : fallback;
    };
    const double a = get(outer, "scaleX", 1), b = get(outer, "shearX", 0), c = get(outer, "shearY", 0),
                 d = get(outer, "scaleY", 1), e = get(outer, "translateX", 0), f = get(outer, "translateY", 0);
    const double p = get(inner, "scaleX", 1), q = get(inner, "shearX", 0), r = get(inner, "shearY", 0),
                 s = get(inner, "scaleY", 1), t = get(inner, "translateX", 0), u = get(inner, "translateY", 0);
    return core::Json{{"scaleX", a * p + b * r},           {"scaleY", c * q + d * s},
                      {"shearX", a * q + b * s},           {"shearY", c * p + d * r},
                      {"translateX", a * t + b * u + e},   {"translateY", c * t + d * u + f},
                      {"unit", outer.value("unit", "EMU")}};
}

core::Result<core::Json> update_transform(core::Json& deck, const core::Json& parameters) {
    const Placed placed = TRY(existing_element(deck, parameters));
    const core::Json* transform = core::json_member(&parameters, "transform");
    if (!transform || !transform->is_object()) return core::fail("transform is required.");
    const std::string mode = string_member(parameters, "applyMode");
    core::Json& element = *placed.element;
    // ABSOLUTE replaces the whole transform, so members the request leaves out are lost and not
    // kept from the old one. Another mode fails before anything is written.
    if (mode == "ABSOLUTE") {
        element["transform"] = *transform;
    } else if (mode == "RELATIVE") {
        // The request's transform is the outer one: it acts on the element as already placed. An
        // element without a transform starts from the identity, so the result is the request's own
        // transform with the defaults filled in.
        element["transform"] = multiply(*transform, element.value("transform", core::Json::object()));
    } else {
        return core::fail("applyMode must be ABSOLUTE or RELATIVE, not \"{}\".", mode);
    }
    // Makes the stored transform name its unit, which an ABSOLUTE request may have left out.
    if (!element["transform"].contains("unit")) element["transform"]["unit"] = "EMU";
    return core::Json::object();
}

core::Result<core::Json> update_alt_text(core::Json& deck, const core::Json& parameters) {
    const Placed placed = TRY(existing_element(deck, parameters));
    // A title or description that is missing or not a string leaves the stored one alone, while an
    // empty string is stored and so blanks it. This allows a request to change one of the two
    // without knowing the other.
    for (const char* key : {"title", "description"}) {
        if (const core::Json* value = core::json_member(&parameters, key); value && value->is_string())
            (*placed.element)[key] = *value;
    }
    return core::Json::object();
}

core::Result<core::Json> update_z_order(core::Json& deck, const core::Json& parameters) {
    // Lifts the chosen elements out as one block and puts it back at a place worked out from the
    // operation. The order of the list is the stacking order, with the last element in front.
    // Checks come before the list is replaced, so a refused request changes nothing.
    const core::Json ids = parameters.value("pageElementObjectIds", core::Json::array());
    if (ids.empty()) return core::fail("pageElementObjectIds must name at least one page element.");
    core::Json* list = nullptr;
    std::vector<std::size_t> chosen;
    for (const auto& id : ids) {
        const auto placed = find_element(deck, id.get<std::string>());
        if (!placed) return core::fail(missing_object(id.get<std::string>()));
        if (!placed->top_level)
            return core::fail("The page element ({}) is inside a group or on a notes page; its order cannot change.",
                              id.get<std::string>());
        // Comparing list pointers is enough to compare pages: these are all top-level elements, so
        // each list is the pageElements array of one slide.
        if (list && list != placed->list) return core::fail("The page elements must all be on the same page.");
        list = placed->list;
        chosen.push_back(placed->position);
    }
    // binary_search needs sorted positions, and front() and back() below must be the lowest and
    // the highest. It also means the order of ids in the request has no effect: the block keeps
    // the order its elements already had.
    std::sort(chosen.begin(), chosen.end());
    core::Json block = core::Json::array();
    core::Json rest = core::Json::array();
    for (std::size_t i = 0; i < list->size(); ++i)
        (std::binary_search(chosen.begin(), chosen.end(), i) ? block : rest).push_back((*list)[i]);
    // Where the block goes among the other elements.
    const std::size_t others_before_first = chosen.front();  // none of the chosen precede the first
    // The number of unchosen elements behind the highest chosen one. For A B C D E with B and D
    // chosen, positions 1 and 3, it is 3 + 1 - 2 = 2, for A and C.
    const std::size_t others_before_last = chosen.back() + 1 - chosen.size();
    const std::string operation = string_member(parameters, "operation");
    std::size_t at = 0;
    if (operation == "BRING_TO_FRONT") {
        // The places below are indexes into rest, from which the chosen elements have already been
        // removed.
        at = rest.size();
    } else if (operation == "SEND_TO_BACK") {
        at = 0;
    } else if (operation == "BRING_FORWARD") {
        // Passes exactly one unchosen element in front of the highest chosen one. With B and D
        // chosen out of A B C D E, rest is A C E and at is 3, giving A C E B D. The min keeps a
        // block that is already in front from running past the end.
        at = std::min(others_before_last + 1, rest.size());
    } else if (operation == "SEND_BACKWARD") {
        // The mirror case: the block goes behind the one unchosen element just below the lowest
        // chosen one. In the same example one other element, A, comes first, so at is 0 and the
        // result is B D A C E. The test for 0 prevents the unsigned subtraction from wrapping.
        at = others_before_first == 0 ? 0 : others_before_first - 1;
    } else {
        return core::fail("operation must be BRING_TO_FRONT, BRING_FORWARD, SEND_BACKWARD or SEND_TO_BACK, not \"{}\".",
                          operation);
    }
    // The rising offset keeps the block's own stacking order, as in update_slides_position.
    for (std::size_t k = 0; k < block.size(); ++k)
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at + k), block[k]);
    *list = std::move(rest);
    return core::Json::object();
}

// Copies the members `fields` names ("a.b.c" paths, "*" for all) from the
// request's properties into the stored ones; a named member the request
// leaves out is reset.
core::Status apply_fields(core::Json& stored, const core::Json& given, const std::string& fields,
                          const core::Json& shape) {
    // A mask that masked_fields rejects ends the call here, before stored is touched.
    const std::vector<std::string> paths = TRY(masked_fields(fields, shape));
    // The wildcard replaces the stored value as a whole, so members missing from the request
    // disappear instead of being kept.
    if (fields == "*") {
        stored = given;
        return {};
    }
    for (const std::string& path : paths) {
        std::vector<std::string> keys;
        // Splits the path at its dots. For "outline.weight", of length 14, the first dot is at 7,
        // giving "outline"; at becomes 8, no further dot is found, and min turns npos into 14,
        // giving "weight"; at is then 15 and the loop ends. Because the condition is <=, even an
        // empty path yields one key, so keys.back() is valid.
        for (std::size_t at = 0; at <= path.size();) {
            const std::size_t dot = std::min(path.find('.', at), path.size());
            keys.push_back(path.substr(at, dot - at));
            at = dot + 1;
        }
        const core::Json* from = &given;
        core::Json* to = &stored;
        // Two pointers go down side by side, stopping one key short of the end. The source pointer
        // turns null, and stays null, once the request lacks a level; the target pointer creates
        // the levels it needs, because a parent object must exist to write into.
        for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
            from = from ? core::json_member(from, keys[k]) : nullptr;
            // A member just created by operator[] is null, so it has to become an object before
            // the next key can be looked up in it.
            if (!to->is_object()) *to = core::Json::object();
            to = &(*to)[keys[k]];
        }
        const core::Json* value = from ? core::json_member(from, keys.back()) : nullptr;
        if (!to->is_object()) *to = core::Json::object();
        if (value) {
            (*to)[keys.back()] = *value;
        } else {
            // With the mask "outline.weight" and a request that gives only a dashStyle, the stored
            // weight is removed and the dashStyle is not copied, because the mask does not name
            // it.
            to->erase(keys.back());
        }
    }
    return {};
}

// Describes the allowed members: a nested object for a nested message, and a type name as text at
// each leaf. The same description is registered with the request kind and handed to apply_fields
// for the mask, so a property added here becomes known in both places.
core::Json shape_properties_shape() {
    const core::Json fill = {{"propertyState", "string"}, {"solidFill", solid_fill_shape()}};
    return core::Json{
        {"autofit", {{"autofitType", "string"}, {"fontScale", "number"}, {"lineSpacingReduction", "number"}}},
        {"contentAlignment", "string"},
        {"link", link_shape()},
        {"outline",
         {{"dashStyle", "string"},
          {"outlineFill", {{"solidFill", solid_fill_shape()}}},
          {"propertyState", "string"},
          {"weight", dimension_shape()}}},
        {"shapeBackgroundFill", fill}};
}

// Like shape_properties_shape, this serves both the registered request and the field mask. The two
// ends of a line share one connection description.
core::Json line_properties_shape() {
    const core::Json connection = {{"connectedObjectId", "string"}, {"connectionSiteIndex", "integer"}};
    return core::Json{{"dashStyle", "string"},         {"endArrow", "string"},
                      {"endConnection", connection},   {"lineFill", {{"solidFill", solid_fill_shape()}}},
                      {"link", link_shape()},          {"startArrow", "string"},
                      {"startConnection", connection}, {"weight", dimension_shape()}};
}

core::Result<core::Json> update_shape_properties(core::Json& deck, const core::Json& parameters) {
    const Placed placed = TRY(existing_element(deck, parameters));
    core::Json& element = *placed.element;
    // The type test comes before operator[] is used for writing; otherwise an update sent to a
    // line or a picture would add a shape member to it.
    if (!element.contains("shape") || !element["shape"].is_object())
        return core::fail("The object ({}) is not a shape.", string_member(element, "objectId"));
    core::Json& stored = element["shape"]["shapeProperties"];
    // Elements made by createShape have no shapeProperties, so the line above yields null at
    // first. It has to be an object before fields can be set in it.
    if (!stored.is_object()) stored = core::Json::object();
    TRY(apply_fields(stored, parameters.value("shapeProperties", core::Json::object()),
                     string_member(parameters, "fields"), shape_properties_shape()));
    return core::Json::object();
}

core::Result<core::Json> update_line_properties(core::Json& deck, const core::Json& parameters) {
    const Placed placed = TRY(existing_element(deck, parameters));
    core::Json& element = *placed.element;
    if (!element.contains("line") || !element["line"].is_object())
        return core::fail("The object ({}) is not a line.", string_member(element, "objectId"));
    core::Json& stored = element["line"]["lineProperties"];
    if (!stored.is_object()) stored = core::Json::object();
    TRY(apply_fields(stored, parameters.value("lineProperties", core::Json::object()),
                     string_member(parameters, "fields"), line_properties_shape()));
    return core::Json::object();
}

// ------------------------------------------------------------------ new elements

// Where a create request puts its element: a slide, a size and a transform.
core::Result<core::Json*> placed_on_slide(core::Json& deck, const core::Json& parameters, core::Json& element) {
    // Writes size and transform into the caller's element and returns the slide's element array,
    // but does not add the element. The caller finishes the element and pushes it, so a check that
    // fails in between leaves no partial element on the slide. The pointer is good only until the
    // slides array changes.
    const core::Json properties = parameters.value("elementProperties", core::Json::object());
    const std::string page_id = string_member(properties, "pageObjectId");
    if (page_id.empty()) return core::fail("elementProperties.pageObjectId is required.");
    // Only slides are accepted as a target; the id of a layout, a master or a notes page is
    // reported as not found.
    const auto slide = slide_position(deck, page_id);
    if (!slide) return core::fail("The page ({}) could not be found.", page_id);
    if (const core::Json* size = core::json_member(&properties, "size")) element["size"] = *size;
    // Without a transform the element is placed at scale 1 with no translation. The scales are
    // written out so that a reader of the deck finds explicit values.
    core::Json transform = properties.value("transform", core::Json{{"scaleX", 1}, {"scaleY", 1}});
    if (!transform.contains("unit")) transform["unit"] = "EMU";
    element["transform"] = std::move(transform);
    core::Json& target = slides_of(deck)[*slide];
    if (!target.contains("pageElements") || !target["pageElements"].is_array())
        target["pageElements"] = core::Json::array();
    return &target["pageElements"];
}

core::Result<core::Json> create_shape(State& state, core::Json& deck, const core::Json& parameters) {
    const std::string id = TRY(new_object_id(state, deck, parameters));
    // Which types exist is the enum table's to say (check_request_values);
    // a type left out, or left unspecified, makes no shape.
    const std::string type = string_member(parameters, "shapeType");
    // Tested before placed_on_slide, so a request without a type is refused for that reason even
    // when its page is wrong too.
    if (type.empty() || type == "TYPE_UNSPECIFIED") return core::fail("shapeType is required.");
    core::Json element = {{"objectId", id}};
    core::Json* elements = TRY(placed_on_slide(deck, parameters, element));
    element["shape"] = {{"shapeType", type}};
    elements->push_back(std::move(element));
    return reply_with_id("createShape", id);
}

core::Result<core::Json> create_line(State& state, core::Json& deck, const core::Json& parameters) {
    const std::string id = TRY(new_object_id(state, deck, parameters));
    // The category may arrive under either of two keys, and lineCategory wins when both are set.
    // With only category "BENT", the line is stored with lineType BENT_CONNECTOR_3 and
    // lineCategory BENT; with neither key it becomes a STRAIGHT_LINE.
    std::string category = string_member(parameters, "lineCategory");
    if (category.empty()) category = string_member(parameters, "category");
    static const std::map<std::string, std::string> line_types = {
        {"STRAIGHT", "STRAIGHT_LINE"}, {"BENT", "BENT_CONNECTOR_3"}, {"CURVED", "CURVED_CONNECTOR_3"}};
    const auto type = line_types.find(category.empty() ? "STRAIGHT" : category);
    if (type == line_types.end()) return core::fail("Invalid value for lineCategory: \"{}\".", category);
    core::Json element = {{"objectId", id}};
    core::Json* elements = TRY(placed_on_slide(deck, parameters, element));
    // Both names come from the table entry, so the stored type and category always agree. The
    // weight and dash style are written as starting values that updateLineProperties can later
    // change or reset.
    element["line"] = {{"lineType", type->second},
                       {"lineCategory", type->first},
                       {"lineProperties", {{"weight", {{"magnitude", 1}, {"unit", "PT"}}}, {"dashStyle", "SOLID"}}}};
    elements->push_back(std::move(element));
    return reply_with_id("createLine", id);
}

core::Result<core::Json> create_image(State& state, core::Json& deck, const core::Json& parameters) {
    const std::string id = TRY(new_object_id(state, deck, parameters));
    const std::string url = string_member(parameters, "url");
    core::Json element = {{"objectId", id}};
    core::Json* elements = TRY(placed_on_slide(deck, parameters, element));
    // A picture must bring its own size, unlike shapes and lines, where a missing size is
    // accepted. The test stands before fetch_picture because a successful fetch stores a copy in
    // state.content, which a refused request should not leave behind.
    if (!element.contains("size")) return core::fail("elementProperties.size is required.");
    const std::string content = TRY(fetch_picture(state, url));
    element["image"] = {{"contentUrl", content}, {"sourceUrl", url}, {"imageProperties", core::Json::object()}};
    elements->push_back(std::move(element));
    return reply_with_id("createImage", id);
}

core::Result<core::Json> replace_image(State& state, core::Json& deck, const core::Json& parameters) {
    const Placed placed = TRY(existing_element(deck, parameters, "imageObjectId"));
    core::Json& element = *placed.element;
    if (!element.contains("image") || !element["image"].is_object())
        return core::fail("The object ({}) is not an image.", string_member(element, "objectId"));
    // The method may be left out, but a given value must be one of the two known names. Either way
    // the element keeps its size and transform; only the two URLs change below.
    const std::string method = string_member(parameters, "imageReplaceMethod");
    if (!method.empty() && method != "CENTER_INSIDE" && method != "CENTER_CROP")
        return core::fail("Invalid value for imageReplaceMethod: \"{}\".", method);
    const std::string url = string_member(parameters, "url");
    // Fetched before either URL is written, so a failed fetch leaves the old picture complete.
    const std::string content = TRY(fetch_picture(state, url));
    element["image"]["contentUrl"] = content;
    element["image"]["sourceUrl"] = url;
    return core::Json::object();
}

// ------------------------------------------------------------------ member shapes

core::Json size_shape() { return core::Json{{"height", dimension_shape()}, {"width", dimension_shape()}}; }

core::Json affine_shape() {
    return core::Json{{"scaleX", "number"},     {"scaleY", "number"},     {"shearX", "number"}, {"shearY", "number"},
                      {"translateX", "number"}, {"translateY", "number"}, {"unit", "string"}};
}

core::Json element_properties_shape() {
    return core::Json{{"pageObjectId", "string"}, {"size", size_shape()}, {"transform", affine_shape()}};
}

// The page of a deck with that id: a master, a layout or a slide, and which
// of the three it is.
std::pair<core::Json*, const char*> find_page(core::Json& deck, std::string_view object_id) {
    // Returns the list's name along with the page, because that name is how update_page_properties
    // tells a master from the other two. Both parts are null when no page has the id.
    for (const char* list : {"masters", "layouts", "slides"}) {
        if (core::Json* pages = member_array(deck, list)) {
            for (auto& page : *pages) {
                if (string_member(page, "objectId") == object_id) return {&page, list};
            }
        }
    }
    return {nullptr, nullptr};
}

core::Json page_properties_shape() {
    const core::Json rgb = {{"blue", "number"}, {"green", "number"}, {"red", "number"}};
    return core::Json{{"colorScheme", {{"colors", core::Json::array({{{"color", rgb}, {"type", "string"}}})}}}};
}

// As Google has it: only a master's colour scheme can change, and only as a
// whole, with a concrete colour for each of the twelve editable types.
core::Result<core::Json> update_page_properties(core::Json& deck, const core::Json& parameters) {
    const std::string object_id = TRY(required_string(parameters, "objectId"));
    auto [page, list] = find_page(deck, object_id);
    // This test must come before list is used: a failed search leaves list null as well, and
    // building a string_view from a null pointer is undefined.
    if (!page) return core::fail(missing_object(object_id));
    const core::Json given = parameters.value("pageProperties", core::Json::object());
    const std::string fields = string_member(parameters, "fields");
    if (fields.find("colorScheme") != std::string::npos) {
        // Compared as string_view so that the text is compared and not the addresses of the two
        // literals.
        if (std::string_view(list) != "masters")
            return core::fail("The color scheme of the page ({}) cannot be updated: only masters have one.",
                              object_id);
        static const std::set<std::string> editable = {"DARK1",   "LIGHT1",  "DARK2",     "LIGHT2",
                                                       "ACCENT1", "ACCENT2", "ACCENT3",   "ACCENT4",
                                                       "ACCENT5", "ACCENT6", "HYPERLINK", "FOLLOWED_HYPERLINK"};
        // Being a set, it ignores the order of the entries and repeated types; what matters is
        // that each of the editable types turns up at least once.
        std::set<std::string> given_types;
        const core::Json* colors = core::json_member(core::json_member(&given, "colorScheme"), "colors");
        if (colors && colors->is_array()) {
            for (const auto& entry : *colors) given_types.insert(string_member(entry, "type"));
        }
        // The set is walked in alphabetical order, so the error names the first missing type in
        // that order. A request without any colors is told about ACCENT1.
        for (const auto& type : editable) {
            if (!given_types.contains(type))
                return core::fail("The color scheme must give a concrete color for {}.", type);
        }
    }
    core::Json& stored = (*page)["pageProperties"];
    if (!stored.is_object()) stored = core::Json::object();
    TRY(apply_fields(stored, given, fields, page_properties_shape()));
    return core::Json::object();
}

// Files the description and the handler under the same name, so a kind cannot end up in only one
// of the two tables. Registering a name again replaces both entries.
void add_kind(State& state, const std::string& name, core::Json shape, Kind kind) {
    state.slides_shapes[name] = std::move(shape);
    state.slides_kinds[name] = std::move(kind);
}

}  // namespace

// Searches slide by slide, a slide's own elements before those of its notes page, and returns the
// first match. Notes elements are marked as not top level, which is what makes update_z_order
// refuse them, but they still carry the slide they belong to. A slide's or notes page's own id is
// not matched, so callers that also accept slides ask slide_position first.
std::optional<Placed> find_element(core::Json& deck, std::string_view object_id) {
    core::Json* slides = member_array(deck, "slides");
    if (!slides) return std::nullopt;
    for (auto& slide : *slides) {
        if (core::Json* elements = member_array(slide, "pageElements")) {
            if (auto found = find_in(*elements, object_id, &slide, true)) return found;
        }
        if (core::Json* notes = notes_page_of(slide)) {
            if (core::Json* elements = member_array(*notes, "pageElements")) {
                if (auto found = find_in(*elements, object_id, &slide, false)) return found;
            }
        }
    }
    return std::nullopt;
}

// Shared so that handlers word this error alike, whichever request met the unknown id.
std::string missing_object(std::string_view object_id) {
    return fmt::format("The object ({}) could not be found.", object_id);
}

// In these descriptions a member's value is the name of the type expected there. They are
// functions outside the unnamed namespace, so other request kinds can build their own descriptions
// from the same pieces.
core::Json dimension_shape() { return core::Json{{"magnitude", "number"}, {"unit", "string"}}; }
core::Json range_shape() { return core::Json{{"endIndex", "integer"}, {"startIndex", "integer"}, {"type", "string"}}; }
core::Json cell_location_shape() { return core::Json{{"columnIndex", "integer"}, {"rowIndex", "integer"}}; }
core::Json opaque_color_shape() {
    return core::Json{{"rgbColor", {{"blue", "number"}, {"green", "number"}, {"red", "number"}}},
                      {"themeColor", "string"}};
}
core::Json optional_color_shape() { return core::Json{{"opaqueColor", opaque_color_shape()}}; }
core::Json solid_fill_shape() { return core::Json{{"alpha", "number"}, {"color", opaque_color_shape()}}; }
core::Json link_shape() {
    return core::Json{
        {"pageObjectId", "string"}, {"relativeLink", "string"}, {"slideIndex", "integer"}, {"url", "string"}};
}

}  // namespace slides

namespace {

// Judges the format by the first bytes of the content, not by a file name or a declared type.
// "GIF8" is the common start of GIF87a and GIF89a, so both versions pass.
bool picture_bytes(std::string_view bytes) {
    return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xff\xd8\xff") || bytes.starts_with("GIF8");
}

}  // namespace

core::Result<std::string> fetch_picture(State& state, const std::string& url) {
    // One text serves for a foreign address, an unknown path, a failed answer and content that is
    // no picture, so the caller cannot tell these cases apart. Only an empty url has a message of
    // its own.
    const std::string failed =
        "There was a problem retrieving the image. The provided image should be publicly accessible, within size "
        "limit, and in supported formats.";
    if (url.empty()) return core::fail("url is required.");
    // The slash is part of the comparison so that an origin ending in port 80 does not match a URL
    // on port 8080. URLs on other hosts are refused without any network access.
    if (!url.starts_with(state.origin + "/")) return core::fail(failed);
    RecordedRequest raw;
    raw.method = "GET";
    // Cuts off the origin but keeps the slash, leaving the target as it would stand in a request
    // line.
    raw.target = url.substr(state.origin.size());
    const Request request = Request::parse(raw);
    if (request.segments.empty()) return core::fail(failed);
    FakeReply reply;
    // The picture is fetched by calling the fake's own handlers directly instead of making an HTTP
    // request. The first path segment decides which one answers.
    if (request.segments[0] == "bucket") {
        reply = answer_bucket(state, request);
    } else if (request.segments[0] == "content") {
        reply = answer_content(state, request);
    } else {
        return core::fail(failed);
    }
    // The status is not enough: a reply of 200 whose body is a text or an error page has to fail
    // here, because the type chosen below assumes one of the three known formats.
    if (reply.status != 200 || !picture_bytes(reply.body)) return core::fail(failed);
    const std::string name = state.fresh("picture-");
    // PNG needs no test of its own: picture_bytes has already limited the body to three formats,
    // and the other two are ruled out here.
    const char* type = reply.body.starts_with("\xff\xd8\xff") ? "image/jpeg"
                       : reply.body.starts_with("GIF8")       ? "image/gif"
                                                              : "image/png";
    // The bytes are stored as a copy under a fresh name, so the deck's picture does not depend on
    // the source staying available. The returned contentUrl leads to this copy, while the callers
    // keep the original address as sourceUrl.
    state.content[name] = Content{reply.body, type, std::nullopt};
    return state.origin + "/content/" + name;
}

void add_builtin_slides_kinds(State& state) {
    using namespace slides;
    // Adapts handlers that need the State, for fresh ids or stored pictures, to the two-argument
    // Kind signature. The wrapper keeps a reference to state and is itself stored inside that
    // state, so the State must stay at the same address for as long as its kinds are used: a
    // copied or moved State would hold handlers that act on the old one.
    const auto with_state = [&state](auto function) {
        return [&state, function](core::Json& deck, const core::Json& parameters) {
            return function(state, deck, parameters);
        };
    };
    // Describes the placeholder reference inside a placeholder mapping, the form that
    // mapped_placeholder compares by type and index.
    const core::Json placeholder = {{"index", "integer"}, {"parentObjectId", "string"}, {"type", "string"}};
    add_kind(
        state, "createSlide",
        {{"insertionIndex", "integer"},
         {"objectId", "string"},
         {"placeholderIdMappings",
          core::Json::array(
              {{{"layoutPlaceholder", placeholder}, {"layoutPlaceholderObjectId", "string"}, {"objectId", "string"}}})},
         {"slideLayoutReference", {{"layoutId", "string"}, {"predefinedLayout", "string"}}}},
        with_state(create_slide));
    // objectIds is a string_map because its keys are ids from the deck, not fixed member names
    // that could be listed here.
    add_kind(state, "duplicateObject", {{"objectId", "string"}, {"objectIds", "string_map"}},
             with_state(duplicate_object));
    // Handlers that neither make ids nor fetch pictures already have the Kind signature and are
    // registered without with_state.
    add_kind(state, "deleteObject", {{"objectId", "string"}}, delete_object);
    add_kind(state, "updateSlidesPosition",
             {{"insertionIndex", "integer"}, {"slideObjectIds", core::Json::array({"string"})}},
             update_slides_position);
    add_kind(state, "updatePageElementTransform",
             {{"applyMode", "string"}, {"objectId", "string"}, {"transform", affine_shape()}}, update_transform);
    add_kind(state, "updatePageElementAltText",
             {{"description", "string"}, {"objectId", "string"}, {"title", "string"}}, update_alt_text);
    add_kind(state, "updatePageElementsZOrder",
             {{"operation", "string"}, {"pageElementObjectIds", core::Json::array({"string"})}}, update_z_order);
    add_kind(state, "updateShapeProperties",
             {{"fields", "string"}, {"objectId", "string"}, {"shapeProperties", shape_properties_shape()}},
             update_shape_properties);
    add_kind(state, "updateLineProperties",
             {{"fields", "string"}, {"lineProperties", line_properties_shape()}, {"objectId", "string"}},
             update_line_properties);
    add_kind(state, "createShape",
             {{"elementProperties", element_properties_shape()}, {"objectId", "string"}, {"shapeType", "string"}},
             with_state(create_shape));
    // Both category and lineCategory have to be listed, since create_line reads either one.
    add_kind(state, "createLine",
             {{"category", "string"},
              {"elementProperties", element_properties_shape()},
              {"lineCategory", "string"},
              {"objectId", "string"}},
             with_state(create_line));
    add_kind(state, "createImage",
             {{"elementProperties", element_properties_shape()}, {"objectId", "string"}, {"url", "string"}},
             with_state(create_image));
    add_kind(state, "replaceImage", {{"imageObjectId", "string"}, {"imageReplaceMethod", "string"}, {"url", "string"}},
             with_state(replace_image));
    add_kind(state, "updatePageProperties",
             {{"fields", "string"}, {"objectId", "string"}, {"pageProperties", page_properties_shape()}},
             update_page_properties);
    add_text_kinds(state);
}

}  // namespace hubtest::fake_google
