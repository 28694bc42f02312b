// The hub window's native deck editor as an agent reaches it: our own MCP
// client over stdio to `quenda --mcp`, which forwards to a `quenda
// --silent-boot` Hub in an isolated home (signed in against an in-process
// fake of the service), whose relay hands the call to its deck editor.
// Beside each call, in the same run and in turns so that a slow spell of the
// machine hits both sides:
//
//   * inspect_presentation of a 30-slide deck, against a POST of the deck's
//     preview reference to the Hub's "/mcp/file/inspect" (one connection per
//     request, as an agent's tool layer makes it); five of each to warm up,
//     then `calls` of each; medians; target within 1.5x.
//   * render_slide of each slide at 960 px through file_call, against
//     slide_render::png of the same slide on the same bytes, loaded in this
//     process with slide 1 drawn at half the width first, as the editor has
//     it after its own warm-up picture; totals; target within 1.2x. One
//     draw of a slide varies by a fifth from one try to the next on a shared
//     machine, so this is done `passes` times, each on the deck with another
//     zip comment (another revision, drawn afresh by both sides, whose slides
//     are the same), the side that draws first taking turns from pass to
//     pass; the totals are summed over the passes. Then the same 30 again,
//     which the Hub answers from its picture cache: the cost of the way there
//     and back alone, printed beside them; and once more with the processes
//     left idle for as long as a typical draw before each call, since a
//     thread woken after such a pause takes longer to run than one woken
//     at once, and every hand-off after a draw is woken that way.
//
// The deck is copied to a temporary folder and brought to 30 slides by the
// editor's add_slide when it has fewer.
#include "relay_native_editor.h"

#include "connectors/client/client.h"
#include "core/files.h"
#include "core/json.h"
#include "core/spawn.h"
#include "core/text.h"
#include "deck_editor/loaded_decks.h"
#include "http_client/http_client.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "slide_render/slide_render.h"
#include "support/fake_http_server.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace relay_bench {
namespace {

namespace fs = std::filesystem;
using connectors::client::CallResult;
using connectors::client::Client;
using core::Json;
using Clock = std::chrono::steady_clock;

constexpr int kSlides = 30;
constexpr std::uint32_t kWidth = 960;
constexpr int kWarmUp = 5;
// About the median draw of a slide of the deck at 960 px on the machines we
// time on: the pause before each call of the idle round of cached pictures.
constexpr std::chrono::milliseconds kTypicalDraw{10};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "relay bench (native editor): %s\n", what.c_str());
    std::abort();
}

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double total(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) sum += value;
    return sum;
}

// A `quenda --silent-boot` in its own home, with the environment an adapter
// of the same home needs; ended and its home removed on destruction.
class SilentHub {
public:
    explicit SilentHub(const std::string& quenda) {
        std::string pattern = (fs::temp_directory_path() / "relay-bench-hub-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fail("no temporary home");
        home_ = pattern;
        fs::create_directories(home_ / "user");
        service_.expect("GET", "/api/validate-token").repeatedly().reply(200, "{}");
        env_ = {{"PLOTWRIGHT_EVAL", "1"},
                {"PLOTWRIGHT_HOME", home_.string()},
                {"HOME", (home_ / "user").string()},
                {"PLOTWRIGHT_SESSION_TOKEN", "relay-bench-session"},
                {"PLOTWRIGHT_URL", service_.base_url()}};

        core::ChildLaunch launch;
        launch.program = quenda;
        launch.args = {"--silent-boot"};
        if (const char* path = ::getenv("PATH")) launch.environment.push_back(std::string("PATH=") + path);
        for (const auto& [name, value] : env_) launch.environment.push_back(name + "=" + value);
        auto started = core::spawn_child(launch);
        if (!started.ok()) fail("could not start " + quenda + ": " + started.error());
        pid_ = *started;
        wait_for_port();
    }
    ~SilentHub() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    SilentHub(const SilentHub&) = delete;
    SilentHub& operator=(const SilentHub&) = delete;

    const std::map<std::string, std::string>& env() const { return env_; }
    const std::string& base() const { return base_; }
    const std::string& token() const { return token_; }

private:
    void wait_for_port() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            auto port = core::read_file(home_ / "mcp-port");
            auto token = core::read_file(home_ / "mcp-token");
            if (port.ok() && token.ok() && !core::trim_unicode_whitespace(*port).empty() && !core::trim_unicode_whitespace(*token).empty()) {
                base_ = "http://127.0.0.1:" + std::string(core::trim_unicode_whitespace(*port));
                token_ = std::string(core::trim_unicode_whitespace(*token));
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) fail("the Hub ended before it listened");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fail("the Hub wrote no port file within a minute");
    }

    hubtest::FakeHttpServer service_;
    fs::path home_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
    std::string base_;
    std::string token_;
};

// One tool call through the adapter, timed; a failed call ends the bench.
struct Called {
    CallResult result;
    double ms = 0;
};

Called call(runtime::Runtime& runtime, Client& client, const std::string& tool, Json args) {
    const auto started = Clock::now();
    auto answered = runtime.block_on(client.call_tool(tool, std::move(args)));
    const double ms = elapsed_ms(started);
    if (!answered.ok()) fail(tool + ": " + answered.error());
    if (!answered->ok()) fail(tool + ": " + answered->error().text());
    if (answered->value().is_error) fail(tool + " failed: " + answered->value().text.substr(0, 400));
    return Called{std::move(answered->value()), ms};
}

std::optional<std::string> first_match(const std::string& text, const std::regex& pattern) {
    std::smatch found;
    if (!std::regex_search(text, found, pattern)) return std::nullopt;
    return found[1].str();
}

// The route's side of an inspection: a fresh connection, as curl makes it.
double route_inspect_ms(const SilentHub& hub, const std::string& body) {
    http_client::Request request;
    request.method = "POST";
    request.url = hub.base() + "/mcp/file/inspect";
    request.header("X-Plotwright-Token", hub.token()).header("Content-Type", "application/json");
    request.body = body;
    const auto started = Clock::now();
    auto answered = http_client::send(request);
    const double ms = elapsed_ms(started);
    if (!answered.ok()) fail("/mcp/file/inspect: " + answered.error());
    if (answered->status != 200) fail("/mcp/file/inspect: " + std::to_string(answered->status) + " " + answered->body);
    return ms;
}

// The deck at `deck`, brought to 30 slides through the editor.
void bring_to_thirty_slides(runtime::Runtime& runtime, Client& client, const std::string& deck) {
    const std::string opened = call(runtime, client, "open_file", Json{{"file_path", deck}}).result.text;
    const auto counted = first_match(opened, std::regex(R"(^opened .*: (\d+) slides?$)", std::regex::multiline));
    int slides = counted ? std::stoi(*counted) : 0;
    if (slides <= 0 || slides > kSlides) fail("the deck must have 1 to 30 slides: " + opened.substr(0, 400));
    for (; slides < kSlides; ++slides) {
        call(runtime, client, "file_call", Json{{"file_path", deck}, {"tool", "add_slide"}, {"args", Json::object()}});
    }
}

struct Figures {
    std::vector<double> tool_ms;
    std::vector<double> reference_ms;
};

Figures compare_inspections(runtime::Runtime& runtime, Client& client, const SilentHub& hub, const std::string& deck,
                            int calls) {
    const Json args{{"file_path", deck}};
    const std::string first = call(runtime, client, "inspect_presentation", args).result.text;
    const auto preview_ref = first_match(first, std::regex(R"(^preview_ref: (\S+)$)", std::regex::multiline));
    if (!preview_ref) fail("no preview_ref in " + first.substr(0, 400));
    if (first.find("(30 slides)") == std::string::npos) fail("not a 30-slide deck: " + first.substr(0, 400));
    const std::string body = core::to_compact_json(Json{{"preview_ref", *preview_ref}});
    for (int i = 0; i < kWarmUp; ++i) {
        call(runtime, client, "inspect_presentation", args);
        route_inspect_ms(hub, body);
    }
    Figures figures;
    for (int i = 0; i < calls; ++i) {
        const Called inspected = call(runtime, client, "inspect_presentation", args);
        if (inspected.result.text != first) fail("the inspection changed between calls");
        figures.tool_ms.push_back(inspected.ms);
        figures.reference_ms.push_back(route_inspect_ms(hub, body));
    }
    return figures;
}

// `bytes`, a zip, with `comment` as its archive comment: another file, and so
// another revision, holding the same parts.
std::string with_zip_comment(std::string bytes, std::string_view comment) {
    constexpr std::size_t kEndRecord = 22;  // "PK\5\6" .. the comment's length
    for (std::size_t at = bytes.size() >= kEndRecord ? bytes.size() - kEndRecord + 1 : 0; at-- > 0;) {
        if (bytes.compare(at, 4, "PK\5\6") != 0) continue;
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 20]) |
                                                     static_cast<unsigned char>(bytes[at + 21]) << 8);
        if (at + kEndRecord + length != bytes.size()) continue;
        bytes.resize(at + 20);
        bytes.push_back(static_cast<char>(comment.size() & 0xff));
        bytes.push_back(static_cast<char>(comment.size() >> 8));
        bytes.append(comment);
        return bytes;
    }
    fail("the deck has no zip end record");
}

// One pass of the picture comparison on the deck as the file now holds it.
void compare_pictures_once(runtime::Runtime& runtime, Client& client, const std::string& deck, bool hub_first,
                           Figures& figures) {
    auto bytes = core::read_file(deck);
    if (!bytes.ok()) fail(bytes.error());
    auto loaded = slide_render::load(*bytes);
    if (!loaded.ok()) fail(loaded.error());
    const auto& pictures = *loaded;
    if (pictures->slides.size() != kSlides) fail("the reference loaded " + std::to_string(pictures->slides.size()) + " slides");
    // Both sides draw slide 1 at half the width first, untimed.
    if (!slide_render::png(pictures->revision, 0, kWidth / 2).ok()) fail("slide_render::png drew no slide 1");
    call(runtime, client, "file_call",
         Json{{"file_path", deck}, {"tool", "render_slide"}, {"args", {{"index", 0}, {"width", kWidth / 2}}}});

    for (int index = 0; index < kSlides; ++index) {
        const auto reference = [&] {
            const auto started = Clock::now();
            auto drawn = slide_render::png(pictures->revision, static_cast<std::uint64_t>(index), kWidth);
            figures.reference_ms.push_back(elapsed_ms(started));
            if (!drawn.ok() || (*drawn)->empty()) fail("slide_render::png drew nothing for slide " + std::to_string(index + 1));
        };
        const auto tool = [&] {
            const Called rendered = call(runtime, client, "file_call",
                                         Json{{"file_path", deck}, {"tool", "render_slide"}, {"args", {{"index", index}}}});
            const auto& images = rendered.result.images;
            if (images.empty() || images.front().first != "image/png" || images.front().second.empty()) {
                fail("render_slide gave no picture of slide " + std::to_string(index + 1));
            }
            figures.tool_ms.push_back(rendered.ms);
        };
        if (hub_first) {
            tool();
            reference();
        } else {
            reference();
            tool();
        }
    }
}

// Pass 1 on the deck as it is; each later pass first gives the file another
// zip comment and waits until the editor trusts its kept copy of the new
// file by the file's stamp alone, as it does for a file left alone.
std::vector<Figures> compare_pictures(runtime::Runtime& runtime, Client& client, const std::string& deck, int passes) {
    std::vector<Figures> figures(static_cast<std::size_t>(passes));
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            auto bytes = core::read_file(deck);
            if (!bytes.ok()) fail(bytes.error());
            auto written = pptx_file::write_atomic(deck, with_zip_comment(std::move(*bytes), "pass " + std::to_string(pass + 1)));
            if (!written.ok()) fail(written.error());
            std::this_thread::sleep_for(deck_editor::kSettle + std::chrono::milliseconds(100));
        }
        compare_pictures_once(runtime, client, deck, pass % 2 == 1, figures[static_cast<std::size_t>(pass)]);
    }
    return figures;
}

// render_slide of pictures the Hub has already drawn, answered from its
// picture cache: what the way there and back costs a picture by itself,
// each call made at once or after `pause` with nothing running.
std::vector<double> cached_picture_trips(runtime::Runtime& runtime, Client& client, const std::string& deck,
                                         std::chrono::milliseconds pause) {
    std::vector<double> trips;
    for (int index = 0; index < kSlides; ++index) {
        std::this_thread::sleep_for(pause);
        const Called rendered = call(runtime, client, "file_call",
                                     Json{{"file_path", deck}, {"tool", "render_slide"}, {"args", {{"index", index}}}});
        if (rendered.result.images.empty()) fail("render_slide gave no picture of slide " + std::to_string(index + 1));
        trips.push_back(rendered.ms);
    }
    return trips;
}

bool report(const char* what, double ours, double reference, const char* reference_name, double target) {
    const double ratio = ours / reference;
    const bool met = ratio <= target;
    std::printf("%s: %.2f ms vs %s %.2f ms, %.2fx (target <= %.1fx) %s\n", what, ours, reference_name, reference, ratio,
                target, met ? "PASS" : "FAIL");
    return met;
}

}  // namespace

bool run_native_editor_round_trip(const NativeEditorOptions& options) {
    if (!fs::is_regular_file(options.deck)) fail("no deck at " + options.deck);
    std::string pattern = (fs::temp_directory_path() / "relay-bench-deck-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("no temporary folder");
    const fs::path work = pattern;
    const std::string deck = (work / "deck.pptx").string();
    fs::copy_file(options.deck, deck);

    bool met = false;
    {
        SilentHub hub(options.quenda);
        runtime::Runtime runtime;
        auto connected = runtime.block_on(Client::stdio(options.quenda, {"--mcp"}, hub.env()));
        if (!connected.ok()) fail(connected.error());
        if (!connected->ok()) fail(connected->error().text());
        std::shared_ptr<Client> client = connected->value();

        bring_to_thirty_slides(runtime, *client, deck);
        const Figures inspected = compare_inspections(runtime, *client, hub, deck, options.calls);
        const std::vector<Figures> passes = compare_pictures(runtime, *client, deck, options.passes);
        const std::vector<double> trips = cached_picture_trips(runtime, *client, deck, std::chrono::milliseconds(0));
        const std::vector<double> idle_trips = cached_picture_trips(runtime, *client, deck, kTypicalDraw);
        static_cast<void>(runtime.block_on(client->close()));

        std::printf("inspect_presentation, 30 slides, %d calls each (medians; route %.2f..%.2f ms)\n", options.calls,
                    *std::min_element(inspected.reference_ms.begin(), inspected.reference_ms.end()),
                    *std::max_element(inspected.reference_ms.begin(), inspected.reference_ms.end()));
        const bool inspect_met = report("  through quenda --mcp", median(inspected.tool_ms), median(inspected.reference_ms),
                                        "POST /mcp/file/inspect", 1.5);
        Figures pictured;
        std::string each;
        for (const Figures& pass : passes) {
            pictured.tool_ms.insert(pictured.tool_ms.end(), pass.tool_ms.begin(), pass.tool_ms.end());
            pictured.reference_ms.insert(pictured.reference_ms.end(), pass.reference_ms.begin(), pass.reference_ms.end());
            each += fmt::format("{}{:.2f}x", each.empty() ? "" : ", ", total(pass.tool_ms) / total(pass.reference_ms));
        }
        std::printf("render_slide at 960 px, 30 slides, %d passes (medians %.2f ms vs %.2f ms; each pass %s)\n",
                    options.passes, median(pictured.tool_ms), median(pictured.reference_ms), each.c_str());
        const bool render_met =
            report("  through quenda --mcp, total", total(pictured.tool_ms), total(pictured.reference_ms),
                   "slide_render::png", 1.2);
        std::printf("  the same 30 again, from the Hub's picture cache: median %.2f ms, total %.2f ms\n", median(trips),
                    total(trips));
        std::printf("  and again, each after %lld ms idle as after a draw: median %.2f ms, total %.2f ms\n",
                    static_cast<long long>(kTypicalDraw.count()), median(idle_trips), total(idle_trips));
        met = inspect_met && render_met;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return met;
}

}  // namespace relay_bench
