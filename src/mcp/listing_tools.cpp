// The read-only tools that tell an agent which charts exist and whether one
// is ready: list_charts, get_active_chart, list_open_presentations and
// wait_for_chart_ready.
#include "brand/brand.h"
#include "mcp/listing_lines.h"
#include "mcp/presentation_tools.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <vector>

namespace mcp::tools {
namespace {

// The two limits count blocks, not lines, and a `limit` argument replaces them.
constexpr std::uint64_t kOpenChartsLimit = 20;
constexpr std::uint64_t kPresentationChartsLimit = 50;
constexpr std::uint64_t kDefaultReadyWaitMs = 20'000;

constexpr const char* kReloadWarning =
    "open_in_powerpoint: true (PowerPoint does not reload a deck written on disk; close it there first to see the "
    "change)";
constexpr const char* kNoImagesOnDeck =
    "No images on any slide. Add a chart with update_presentation (insert_chart), then list again.";
constexpr const char* kNoPicturesInFile =
    "No pictures on any slide. Plotwright charts are placed as pictures; add one with create_chart and PowerPoint, "
    "then list again.";
constexpr const char* kNothingOpen =
    "No charts open. Use create_chart on Hub or a connected PowerPoint presentation, open a CE edit session on "
    "Slides, or pass file_path to list the charts in a .pptx file on disk.";
constexpr const char* kNoChartFound =
    "No chart found. Create/open a Hub, Slides, or PowerPoint chart, or pass file_path to list_charts for a .pptx on "
    "disk.";

// Lives as long as the program, so member_or_nothing can return a reference to it. Being an empty
// object, it holds no members and is no array, which lets lookups be chained without null tests.
const core::Json kNoAnswer = core::Json::object();

// The reference points into `object` or at kNoAnswer, so `object` must outlive its use.
const core::Json& member_or_nothing(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value ? *value : kNoAnswer;
}

bool is_true(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The first of the two spellings present decides, whatever it holds.
bool session_is_active(const core::Json& session) {
    return core::json_member(&session, "isActive") ? is_true(session, "isActive") : is_true(session, "is_active");
}

// A request the listing can do without: a failure reads as an empty answer.
runtime::Task<core::Json> optional_get(HubClient& client, Port port, std::string path) {
    // `path` is taken by value so that the text lives in the coroutine's own frame; `client` is a
    // reference and must outlive the task. The error is dropped here, so callers can't tell a
    // failed request from an empty answer.
    auto answer = co_await client.get(port, std::move(path));
    co_return answer.ok() ? std::move(*answer) : core::Json::object();
}

// The extension's sessions, then the add-in's.
std::vector<core::Json> session_list(const core::Json& extension, const core::Json& add_in) {
    std::vector<core::Json> sessions;
    for (const core::Json* answer : {&extension, &add_in}) {
        const core::Json& listed = member_or_nothing(*answer, "sessions");
        // Sessions are copied, so the list doesn't depend on either answer afterwards. An answer
        // whose `sessions` isn't an array adds none.
        if (listed.is_array()) sessions.insert(sessions.end(), listed.begin(), listed.end());
    }
    return sessions;
}

std::uint64_t listing_limit(const core::Json& arguments, std::uint64_t fallback) {
    const auto limit = arg_count(arguments, "limit");
    // A limit of 0 becomes 1, so a listing that has charts shows at least one; 5 stays 5, and no
    // count gives the fallback.
    return limit ? std::max<std::uint64_t>(*limit, 1) : fallback;
}

std::optional<std::string> hint_text(const core::Json& file_sessions) {
    std::vector<std::string> hints;
    if (auto hint = presentation_in_hub_hint(member_or_nothing(file_sessions, "active_presentation"))) {
        hints.push_back(std::move(*hint));
    }
    if (auto hint = slides_in_chrome_hint(member_or_nothing(file_sessions, "google_slides"))) {
        hints.push_back(std::move(*hint));
    }
    if (hints.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(hints, "\n"));
}

std::string plain_member(const core::Json& answer, std::string_view key) {
    const core::Json* value = core::json_member(&answer, key);
    // A missing member gives an empty text, so the header keeps its line, such as "title: ", with
    // nothing after it.
    return value ? value_to_plain(*value) : std::string();
}

// Posts the presentation the arguments name to the Hub and returns a header block followed by
// picture blocks. A failure to get the port or the answer is passed on before anything is read
// from the answer.
runtime::Task<ToolText> list_presentation_charts(HubClient& client, core::Json arguments) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post(*port, "/mcp/file/charts", presentation_target(arguments));
    if (!answer.ok()) co_return answer.take_error();

    // The answer, not the arguments, tells a Google deck from a file: the mere presence of
    // presentation_url decides the header and the text for an empty listing.
    const bool google_deck = core::json_member(&*answer, "presentation_url") != nullptr;
    std::vector<std::string> header;
    if (google_deck) {
        header.push_back("presentation_url: " + plain_member(*answer, "presentation_url"));
        header.push_back("title: " + plain_member(*answer, "title"));
    } else {
        header.push_back("file_path: " + plain_member(*answer, "file_path"));
    }
    header.push_back("preview_ref: " + plain_member(*answer, "preview_ref"));
    header.push_back("slides: " + plain_member(*answer, "slides"));
    // These totals come from the answer and aren't cut by the limit, so "charts: 60 editable of 70
    // pictures" can stand above 50 blocks.
    header.push_back(
        fmt::format("charts: {} editable of {} pictures", plain_member(*answer, "charts"), plain_member(*answer, "pictures")));
    if (is_true(*answer, "open_in_powerpoint")) header.push_back(kReloadWarning);

    // The header is block 0, which is why the loop compares size() - 1 with the limit, and why a
    // size of 1 afterwards means no picture was listed.
    std::vector<std::string> blocks{fmt::format("{}", fmt::join(header, "\n"))};
    const std::uint64_t limit = listing_limit(arguments, kPresentationChartsLimit);
    const core::Json& items = member_or_nothing(*answer, "items");
    if (items.is_array()) {
        for (const core::Json& item : items) {
            if (blocks.size() - 1 == limit) break;
            blocks.push_back(format_file_chart(item));
        }
    }
    if (blocks.size() == 1) blocks.push_back(google_deck ? kNoImagesOnDeck : brand::agent_text(kNoPicturesInFile));
    co_return fmt::format("{}", fmt::join(blocks, "\n\n"));
}

// The window list is required and its failure ends the call, while the session requests go through
// optional_get, so a failure there merely leaves those charts out. The order in which blocks are
// gathered matters, because the limit cuts from the end.
runtime::Task<ToolText> list_open_charts(HubClient& client, core::Json arguments) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto windows = co_await client.get(*port, "/mcp/windows");
    if (!windows.ok()) co_return windows.take_error();
    const core::Json extension = co_await optional_get(client, *port, "/mcp/sessions");
    const core::Json add_in = co_await optional_get(client, *port, "/mcp/pptx/sessions");
    const std::vector<core::Json> sessions = session_list(extension, add_in);

    std::vector<std::string> blocks;
    // Two passes put active sessions first and keep the listing order within each group: A idle, B
    // active, C idle gives B, A, C.
    for (const bool active : {true, false}) {
        for (const core::Json& session : sessions) {
            if (session_is_active(session) == active) blocks.push_back(format_ce_session(session));
        }
    }
    for (const core::Json* window : filter_chart_windows(member_or_nothing(*windows, "windows"))) {
        blocks.push_back(format_window(*window));
    }
    const core::Json file_sessions = co_await optional_get(client, *port, "/mcp/file/sessions");
    // Local files come first, then Google decks. Without google_slides the inner lookup yields
    // kNoAnswer, so the outer one does too and the array check skips it.
    for (const core::Json* listed : {&member_or_nothing(file_sessions, "sessions"),
                                     &member_or_nothing(member_or_nothing(file_sessions, "google_slides"), "sessions")}) {
        if (!listed->is_array()) continue;
        for (const core::Json& session : *listed) blocks.push_back(format_file_session(session));
    }
    const auto hint = hint_text(file_sessions);

    if (blocks.empty()) co_return hint ? "No charts open in an editor. " + *hint : std::string(kNothingOpen);
    const std::uint64_t limit = listing_limit(arguments, kOpenChartsLimit);
    // The cut follows the ordering, so file sessions are lost first: 3 sessions, 15 windows and 6
    // file sessions make 24 blocks, and a limit of 20 drops the last 4. The hint is added
    // afterwards and isn't counted.
    if (blocks.size() > limit) blocks.resize(limit);
    std::string text = fmt::format("{}", fmt::join(blocks, "\n\n"));
    if (hint) text += "\n\n" + *hint;
    co_return text;
}

}  // namespace

runtime::Task<ToolText> list_charts(HubClient& client, core::Json arguments) {
    // The arguments are examined before they are moved into the chosen coroutine, which takes them
    // by value.
    if (names_presentation(arguments)) co_return co_await list_presentation_charts(client, std::move(arguments));
    co_return co_await list_open_charts(client, std::move(arguments));
}

// Returns the first chart found in a fixed order: sessions, Hub windows, then local file sessions.
// The later requests are made only when the earlier ones gave no chart.
runtime::Task<ToolText> get_active_chart(HubClient& client) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    const core::Json extension = co_await optional_get(client, *port, "/mcp/sessions");
    const core::Json add_in = co_await optional_get(client, *port, "/mcp/pptx/sessions");
    const std::vector<core::Json> sessions = session_list(extension, add_in);
    // Listed sessions count only when at least one of the two answers says connected; otherwise
    // the search goes on to the windows.
    if ((is_true(extension, "connected") || is_true(add_in, "connected")) && !sessions.empty()) {
        // With no active session the first listed one is taken, so the extension's come before the
        // add-in's.
        const auto active = std::find_if(sessions.begin(), sessions.end(), session_is_active);
        co_return format_ce_session(active != sessions.end() ? *active : sessions.front());
    }

    auto windows = co_await client.get(*port, "/mcp/windows");
    // Unlike the session requests, a failure here ends the call, and file sessions aren't tried.
    if (!windows.ok()) co_return windows.take_error();
    if (const auto chart_windows = filter_chart_windows(member_or_nothing(*windows, "windows")); !chart_windows.empty()) {
        // The filter puts "chart-" labels first, so another window is returned only when there is
        // no such label.
        co_return format_window(*chart_windows.front());
    }

    const core::Json file_sessions = co_await optional_get(client, *port, "/mcp/file/sessions");
    if (const core::Json& listed = member_or_nothing(file_sessions, "sessions"); listed.is_array() && !listed.empty()) {
        co_return format_file_session(listed.front());
    }
    if (const core::Json* active = core::json_member(&file_sessions, "active_presentation")) {
        if (auto hint = presentation_in_hub_hint(*active)) {
            // Still a failure, since there is no chart to return; the hint only says which
            // presentation could be listed instead.
            co_return core::fail(fmt::format("No chart is open in an editor. {}", *hint));
        }
    }
    co_return core::fail(kNoChartFound);
}

runtime::Task<ToolText> list_open_presentations(HubClient& client) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.get(*port, "/mcp/presentations");
    if (!answer.ok()) co_return answer.take_error();

    const bool connected = is_true(*answer, "connected");
    const core::Json& presentations = member_or_nothing(*answer, "presentations");
    // Anything but an array counts as 0, which also keeps the indexing loop below from touching
    // it.
    const std::size_t count = presentations.is_array() ? presentations.size() : 0;
    // Only no connection together with no presentations ends here. A connected browser without
    // decks goes on and gives "browser_connected: true" and "presentations: 0".
    if (!connected && count == 0) co_return "browser_connected: false\npresentations: 0\nNo Chrome extension bridge connected.";

    std::vector<std::string> blocks{fmt::format("browser_connected: {}", connected),
                                    fmt::format("presentations: {}", count)};
    for (std::size_t i = 0; i < count; ++i) {
        const core::Json& presentation = presentations[i];
        std::vector<std::string> lines{fmt::format("#{}", i + 1)};
        constexpr std::string_view kIdKeys[][3] = {{"tab_id", "tabId", "tab_id"},
                                                   {"presentation_id", "presentationId", "presentation_id"}};
        for (const auto& [line_key, first, second] : kIdKeys) {
            const core::Json* value = core::json_member(&presentation, first);
            // The second spelling is tried only when the first is absent; a presentation with
            // neither gets no line for that id.
            if (!value) value = core::json_member(&presentation, second);
            if (value) lines.push_back(fmt::format("{}: {}", line_key, value_to_plain(*value)));
        }
        if (const auto title = arg_str(presentation, "title")) lines.push_back(fmt::format("title: {}", *title));
        blocks.push_back(fmt::format("{}", fmt::join(lines, "\n")));
    }
    co_return fmt::format("{}", fmt::join(blocks, "\n\n"));
}

runtime::Task<ToolText> wait_for_chart_ready(HubClient& client, core::Json arguments) {
    // Checked before the port is looked up, so a call without a usable reference ends without a
    // request to the Hub.
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    const std::uint64_t timeout_ms = arg_count(arguments, "timeout_ms").value_or(kDefaultReadyWaitMs);
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    // The same timeout_ms goes to the Hub in the query and, through budget_ms and
    // hub_wait_timeout, into the limit on the HTTP call. Keep the two in step: a call that gave up
    // before the Hub's own wait ended would miss its answer. The reference is encoded so that its
    // characters can't break up the query.
    auto answer = co_await client.get_with_timeout(
        *port, fmt::format("/mcp/wait_ready?window_label={}&timeout_ms={}", urlencode(*reference), timeout_ms),
        hub_wait_timeout(budget_ms(timeout_ms)));
    if (!answer.ok()) co_return answer.take_error();

    // A successful answer is itself the sign of readiness: the status isn't read from the body,
    // which adds only the non-null details below.
    std::vector<std::string> lines{"chart_ref: " + *reference, "status: ready"};
    for (const std::string_view key : {"reason", "revision", "waited_ms"}) {
        const core::Json* value = core::json_member(&*answer, key);
        if (value && !value->is_null()) lines.push_back(fmt::format("{}: {}", key, value_to_plain(*value)));
    }
    co_return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace mcp::tools
