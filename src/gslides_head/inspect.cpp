// What agents read of a deck: built from a deck already read and the probes
// of its pictures. Objects are assembled with their members in byte order of
// their keys.
#include "gslides_head/inspect.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "browser_bridge/state.h"
#include "core/text.h"
#include "pptx_file/chart_summaries.h"
#include "runtime/runtime.h"
#include "slide_ops/frames.h"
#include "slide_ops/layout_warnings.h"

namespace gslides_head {
namespace {

constexpr std::string_view kChartKind = "plotwright_chart";
constexpr std::string_view kPictureKind = "picture";
constexpr std::string_view kSlideAddress = "/presentation/d/{}/edit#slide=id.{}";
constexpr std::string_view kMasterElementsNote =
    "drawn behind the slide by its layout or master; not editable here. Keep new shapes clear of their frame_px.";
// Both limits count characters, not bytes; char_prefix turns them into byte lengths.
constexpr std::size_t kNameChars = 28;
constexpr std::size_t kTextChars = 160;
constexpr std::string_view kBoxSeparator = " / ";
constexpr std::string_view kLeftQuote = "\u201C";
constexpr std::string_view kRightQuote = "\u201D";
constexpr std::string_view kEllipsis = "\u2026";

// The object with `key` set to `value`, its members kept in byte order of
// their keys (the object's own members already are).
Json with_member(const Json& object, std::string_view key, Json value) {
    // One pass copies the members, leaves out an old member of the same key and puts the new one
    // before the first greater key. Adding "chart" to an object with "alt" and "kind" gives "alt",
    // "chart", "kind".
    Json out = Json::object();
    bool placed = false;
    for (const auto& [name, member] : object.items()) {
        if (name == key) continue;
        // `placed` makes sure the value is moved out once only; each later name is also greater
        // than the key.
        if (!placed && key < name) {
            out[std::string(key)] = std::move(value);
            placed = true;
        }
        out[name] = member;
    }
    // Reached when no remaining name is greater than the key, which includes an empty object.
    if (!placed) out[std::string(key)] = std::move(value);
    return out;
}

// The object's members re-ordered by key: for objects that a helper extended
// by appending.
Json sorted_members(const Json& object) {
    // std::map orders its string keys by byte value, which gives the member order wanted.
    std::map<std::string, Json> members;
    for (const auto& [name, member] : object.items()) members.insert_or_assign(name, member);
    Json out = Json::object();
    for (auto& [name, member] : members) out[name] = std::move(member);
    return out;
}

// The pointer leads into deck.layouts, so it holds only while the deck lives and its layouts stay
// unchanged. It is null when the slide names no layout or names one that the deck does not list.
const gslides::model::Layout* layout_of(const Deck& deck, const Page& slide) {
    if (!slide.layout_object_id) return nullptr;
    for (const auto& layout : deck.layouts) {
        if (layout.object_id == *slide.layout_object_id) return &layout;
    }
    return nullptr;
}

std::string layout_label(const gslides::model::Layout& layout) {
    return layout.display_name.empty() ? layout.name : layout.display_name;
}

std::string slides_editor_host() { return gslides::client::GoogleEndpoints::google().docs_host; }

Json chart_block(const GSlidesRef& ref, const Json& chart_data) {
    const auto edit_data = pptx_file::chart_edit_data(chart_data);
    Json block = Json::object();
    block["chart_ref"] = ref.to_ref();
    if (edit_data) block["data"] = *edit_data;
    block["payload"] = "png";
    block["summary"] = pptx_file::chart_overview(chart_data);
    if (auto title = pptx_file::chart_title(chart_data)) block["title"] = std::move(*title);
    // The values stand in for the edit data and are given only when chart_edit_data found none, so
    // a block never carries both "data" and "values".
    if (!edit_data) {
        if (auto values = pptx_file::chart_values(chart_data)) block["values"] = std::move(*values);
    }
    return block;
}

// An element whose picture was not probed, failed to read or holds no chart keeps its plain JSON.
// Only the element itself is looked up in the probes, not its children.
Json shape_entry(const Deck& deck, const Page& slide, const Element& element, const ProbeMap& probes) {
    Json entry = element.to_json();
    const auto found = probes.find(element.object_id);
    if (found == probes.end() || !found->second.has_chart()) return entry;
    entry = with_member(entry, "chart",
                        chart_block(chart_ref(deck.id, slide.object_id, element), found->second.chart_data));
    // with_member drops the element's own "kind", so the chart kind replaces it instead of
    // standing beside it.
    return with_member(entry, "kind", Json(kChartKind));
}

Json slide_entry(const Deck& deck, const Page& slide, const ProbeMap& probes) {
    Json shapes = Json::array();
    for (const Element& element : slide.elements) shapes.push_back(shape_entry(deck, slide, element, probes));
    Json entry = Json::object();
    if (slide.has_notes) entry["has_notes"] = true;
    const auto* layout = layout_of(deck, slide);
    // The member is always present and is null when no layout was found, while "has_notes" and the
    // master elements appear only when there is something to say.
    entry["layout"] = layout ? Json(layout_label(*layout)) : Json();
    if (!slide.master_elements.empty()) {
        Json decorations = Json::array();
        for (const auto& decoration : slide.master_elements) {
            decorations.push_back(with_member(decoration.element.to_json(), "source", Json(decoration.source)));
        }
        entry["master_elements"] = std::move(decorations);
        entry["master_elements_note"] = kMasterElementsNote;
    }
    entry["notes"] = slide.notes;
    entry["shapes"] = std::move(shapes);
    entry["slide"] = slide.number;
    entry["slide_id"] = slide.object_id;
    // No App reaches this function, so the host comes from the standard Google endpoints and not
    // from the configured ones that editor_url uses.
    entry["url"] = slides_editor_host() + fmt::format(fmt::runtime(kSlideAddress), deck.id, slide.object_id);
    return entry;
}

Json layouts_json(const Deck& deck) {
    Json layouts = Json::array();
    std::size_t index = 0;
    for (const auto& layout : deck.layouts) {
        // The increment comes before the use, so the first layout has index 1.
        layouts.push_back({{"index", ++index},
                           {"layout_id", layout.object_id},
                           {"name", layout_label(layout)},
                           {"type", layout.name}});
    }
    return layouts;
}

bool brand_worth_showing(const gslides::brand::Brand& brand) { return !brand.title.empty() || !brand.body.empty(); }

// ---- text boxes

std::string valid_text(std::string text) {
    if (core::is_valid_utf8(text)) return text;
    return core::to_utf8_lossy(text);
}

// The byte length of the first `count` characters of valid UTF-8 text, and
// whether the text has more.
std::pair<std::size_t, bool> char_prefix(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // For "héllo" and a count of 2, "h" takes one byte and "é" two, which gives 3 and true. With a
    // count of 5 the loop ends at byte 6, the end of the text, and gives 6 and false.
    for (std::size_t taken = 0; taken < count; ++taken) {
        if (at >= text.size()) return {at, false};
        const core::Utf8Char next = core::decode_utf8(text, at);
        // A step of at least one byte keeps the loop moving even if a decoded length were zero.
        at += std::max<std::size_t>(next.length, 1);
    }
    return {at, at < text.size()};
}

std::string_view trim_end_unicode(std::string_view text) {
    // The trim of both ends, widened back to the original start.
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    if (trimmed.empty()) return {};
    // The trimmed view points into the same text, so the pointer difference is the length of the
    // leading whitespace. For "  ab " the start is 2 and the trimmed size 2, so the first four
    // bytes, "  ab", are kept.
    const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
    return text.substr(0, start + trimmed.size());
}

std::string box_name(const Element& element, std::string_view joined) {
    // Kept in a local variable because trimmed_title is a view into it.
    const std::string title = valid_text(element.title);
    const std::string_view trimmed_title = core::trim_unicode_whitespace(title);
    if (!trimmed_title.empty()) return std::string(trimmed_title);
    // Without a title the name is the start of the box's text in quotes. Whitespace is trimmed
    // after the cut, so none is left before the ellipsis or the closing quote.
    const auto [length, longer] = char_prefix(joined, kNameChars);
    std::string name(kLeftQuote);
    name += trim_end_unicode(joined.substr(0, length));
    if (longer) name += kEllipsis;
    name += kRightQuote;
    return name;
}

}  // namespace

Json inspect_json(const Deck& deck, const std::vector<std::uint64_t>& slide_numbers, const ProbeMap& probes) {
    Json slides = Json::array();
    for (const Page& slide : deck.slides) {
        // An empty list selects every slide. The output follows the deck's order, so the order of
        // the numbers and any repeats in them have no effect, and a number that no slide has is
        // ignored.
        if (!slide_numbers.empty() &&
            std::find(slide_numbers.begin(), slide_numbers.end(), slide.number) == slide_numbers.end()) {
            continue;
        }
        slides.push_back(slide_entry(deck, slide, probes));
    }
    const Json size = deck.size_px();
    slide_ops::attach_layout_warnings(slides, size);
    for (Json& slide : slides) {
        // Only slides that received warnings can have a member out of place; slide_entry already
        // built the others in key order.
        if (slide.contains("layout_warnings")) slide = sorted_members(slide);
    }
    Json out = Json::object();
    if (brand_worth_showing(deck.brand)) out["brand"] = deck.brand.to_json();
    out["layouts"] = layouts_json(deck);
    // Counts the whole deck, even when only some slides were asked for.
    out["slide_count"] = deck.slides.size();
    out["slide_size_px"] = size;
    out["slides"] = std::move(slides);
    return out;
}

GSlidesRef chart_ref(std::string_view presentation_id, std::string_view slide_id, const Element& picture) {
    return GSlidesRef{std::string(presentation_id), std::string(slide_id), picture.object_id};
}

// A null probe means the picture was not looked at and gives "unread", which differs from
// "unreadable" for a failed probe and "none" for a picture without chart data. Only a found chart
// is editable and can have a chart type and title.
Json summary(std::string_view presentation_id, const Page& slide, const Element& picture, const Probe* probe) {
    const bool is_chart = probe && probe->has_chart();
    Json out = Json::object();
    out["chart_ref"] = chart_ref(presentation_id, slide.object_id, picture).to_ref();
    if (is_chart) {
        if (const auto* type = core::json_member(&probe->chart_data, "chartType"); type && type->is_string()) {
            out["chart_type"] = *type;
        }
    }
    if (!picture.description.empty()) out["description"] = picture.description;
    out["editable"] = is_chart;
    if (probe && probe->kind == Probe::Kind::failed) out["error"] = probe->error;
    if (picture.frame) out["frame_px"] = slide_ops::frame_json(*picture.frame);
    // A picture without a title is named by its object id, so the name is not left blank for lack
    // of a title.
    out["name"] = picture.title.empty() ? picture.object_id : picture.title;
    if (!probe) {
        out["payload"] = "unread";
    } else if (probe->kind == Probe::Kind::chart) {
        out["payload"] = "png";
    } else if (probe->kind == Probe::Kind::no_chart) {
        out["payload"] = "none";
    } else {
        out["payload"] = "unreadable";
    }
    out["shape_id"] = picture.object_id;
    out["slide"] = slide.number;
    out["slide_id"] = slide.object_id;
    if (is_chart) {
        if (auto title = pptx_file::chart_title(probe->chart_data)) out["title"] = std::move(*title);
    }
    return out;
}

Json overview(const App& app) {
    Json sessions = Json::array();
    {
        Head& state = head();
        // The inner block releases the lock before the bridge is asked for its presentations, so
        // the two are not tied together.
        std::lock_guard guard(state.sessions_mutex);
        for (const auto& [ref, session] : state.sessions) {
            sessions.push_back({{"chart_ref", ref}, {"unwritten_changes", session.edited}});
        }
    }
    Json open = Json::array();
    for (const auto& link : app.channel.windows.state.bridge.open_slides_presentations()) {
        open.push_back(
            {{"presentation_url", editor_url(app, link.presentation_id)},
             {"title", link.title}});
    }
    return Json{{"open_in_chrome", std::move(open)}, {"sessions", std::move(sessions)}};
}

runtime::Task<Outcome<Json>> list(App app, std::string deck_text) {
    auto presentation_id = gslides::presentation_id(deck_text);
    // A text that names no presentation is answered with 400 before anything is fetched.
    if (!presentation_id.ok()) co_return bad_request(presentation_id.error());
    const std::string id = std::move(presentation_id).value();
    auto read_deck = co_await read(app, id);
    if (!read_deck.ok()) co_return read_deck.take_error();
    const Deck deck = std::move(read_deck).value();
    auto probing = probe_pictures(app, deck);
    const ProbeMap probes = co_await std::move(probing);

    // The browser extension's chart sessions on this deck's slides; when
    // several name one slide, the last listed wins.
    const std::unordered_map<std::string, std::string> in_chrome = extension_charts(app, id);

    Json items = Json::array();
    std::size_t charts = 0;
    Head& state = head();
    // Taken only after the last co_await. A std::mutex must be unlocked by the thread that locked
    // it, and a coroutine may resume on another one, so no wait may be added below this line.
    std::lock_guard guard(state.sessions_mutex);
    for (const Page& slide : deck.slides) {
        for (const Element& element : slide.elements) {
            // Only the slide's top-level elements are walked, the same set that probe_pictures
            // covers, so pictures nested in other elements are not listed here.
            if (element.kind != kPictureKind) continue;
            const auto found = probes.find(element.object_id);
            Json item = summary(id, slide, element, found == probes.end() ? nullptr : &found->second);
            // Copied out as a string because item is rebuilt by the with_member calls below.
            const std::string ref = item["chart_ref"].get<std::string>();
            if (const auto session = state.sessions.find(ref); session != state.sessions.end()) {
                item = with_member(item, "editing", Json(true));
                item = with_member(item, "unwritten_changes", Json(session->second.edited));
            }
            // The match is by slide and not by picture, so each picture on a slide with an
            // extension session gets this member, with the same chart reference.
            if (const auto editor = in_chrome.find(slide.object_id); editor != in_chrome.end()) {
                item = with_member(item, "open_in_chrome_editor", Json(editor->second));
            }
            if (item["editable"] == Json(true)) ++charts;
            items.push_back(std::move(item));
        }
    }
    // Counted before items is moved into the result, since a moved-from array cannot be relied on
    // to keep its size.
    const std::size_t pictures = items.size();
    Json out = Json::object();
    out["charts"] = charts;
    out["items"] = std::move(items);
    out["pictures"] = pictures;
    out["presentation_url"] = editor_url(app, id);
    out["preview_ref"] = std::string(kRefPrefix) + id;
    out["slides"] = deck.slides.size();
    out["title"] = deck.title;
    co_return out;
}

// Counts through all levels of nesting: an element of another kind that holds two pictures adds 2
// to the count for "picture".
std::size_t count_kind(const std::vector<Element>& elements, std::string_view kind) {
    std::size_t count = 0;
    for (const Element& element : elements) {
        if (element.kind == kind) ++count;
        count += count_kind(element.children, kind);
    }
    return count;
}

// Boxes are appended in reading order of the tree, a parent before its children, and whatever the
// vector already holds stays. Elements without text add no box, but their children are still
// visited.
void collect_text_boxes(const std::vector<Element>& elements, std::vector<TextBox>& boxes) {
    for (const Element& element : elements) {
        std::string joined;
        for (std::size_t i = 0; i < element.paragraphs.size(); ++i) {
            // The separator goes between paragraphs only, so "A" and "B" become "A / B".
            if (i > 0) joined += kBoxSeparator;
            joined += element.paragraphs[i].text;
        }
        // Made valid before any cutting, because char_prefix expects valid UTF-8 to find where
        // characters end.
        joined = valid_text(std::move(joined));
        if (!joined.empty()) {
            TextBox box;
            box.placeholder = element.placeholder_type.value_or("");
            box.name = box_name(element, joined);
            // The text is cut at 160 characters without an ellipsis, so a shortened text carries
            // no mark of it. The name above was made from the full text, not from this cut.
            box.text = joined.substr(0, char_prefix(joined, kTextChars).first);
            boxes.push_back(std::move(box));
        }
        collect_text_boxes(element.children, boxes);
    }
}

}  // namespace gslides_head
