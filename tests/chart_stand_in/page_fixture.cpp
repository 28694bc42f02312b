/*
 * Lets tests drive chart pages in a headless shell and see what they call. Each command goes
 * through handle(), where a test's own answer wins over the built-in ones; the call is then
 * recorded, waiting tests are woken, and only after that does the page get its response. One mutex
 * guards the boots, answers, calls and export counter. The fixture connects the hub and the pages
 * to the shell before starting it, and a boot payload has to be stored before its window is
 * created.
 */
#include "page_fixture.h"

#include "crypto/crypto.h"

#include <fmt/format.h>

namespace chart_stand_in_test {

namespace fs = std::filesystem;

ScriptedHub::ScriptedHub(fs::path exports) : exports_(std::move(exports)) {}

void ScriptedHub::set_boot(const std::string& label, Json payload) {
    std::lock_guard lock(mutex_);
    boots_[label] = std::move(payload);
}

// An empty function brings the built-in answer back, since handle() uses a script only when it
// holds something.
void ScriptedHub::answer(const std::string& command, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[command] = std::move(answer);
}

void ScriptedHub::install(platform::Shell& shell) {
    // The handler keeps a pointer to this hub, so the hub must outlive the shell.
    shell.set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
        Call call{request.window_label, request.command, request.args};
        // Runs before the lock is taken, because handle() locks the same non-recursive mutex. It
        // also means that a picture is on disk by the time a test sees its call.
        InvokeResponse response = handle(call);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
        respond(std::move(response));
    });
}

// Returns a copy made under the lock, so a test can walk through it while pages go on calling.
std::vector<Call> ScriptedHub::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> ScriptedHub::calls_from(const std::string& window) const {
    std::vector<Call> found;
    for (auto& call : calls()) {
        if (call.window == window) found.push_back(call);
    }
    return found;
}

std::vector<Call> ScriptedHub::calls_named(const std::string& command) const {
    std::vector<Call> found;
    for (auto& call : calls()) {
        if (call.command == command) found.push_back(call);
    }
    return found;
}

bool ScriptedHub::wait_for(const std::string& window, const std::string& command, std::size_t count,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so calls made earlier count too. The count is
    // a total since the hub was made, not since this wait began.
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& call : calls_) seen += call.window == window && call.command == command;
        return seen >= count;
    });
}

InvokeResponse ScriptedHub::handle(const Call& call) {
    // The script is copied under the lock and called without it, so it may itself use the hub, for
    // example to set the next answer.
    Answer scripted;
    {
        std::lock_guard lock(mutex_);
        if (auto it = answers_.find(call.command); it != answers_.end()) scripted = it->second;
    }
    if (scripted) return scripted(call);

    if (call.command == "get_window_boot") {
        // Handed out once, as the Hub's boot table does.
        std::lock_guard lock(mutex_);
        auto it = boots_.find(call.window);
        // A window without a payload, or one that has fetched it already, gets null and not a
        // failure.
        if (it == boots_.end()) return InvokeResponse::value(nullptr);
        Json payload = std::move(it->second);
        boots_.erase(it);
        return InvokeResponse::value(std::move(payload));
    }
    if (call.command == "patch_window_state" || call.command.starts_with("report_")) {
        return InvokeResponse::value(nullptr);
    }
    // The flags say whether the body is base64 and whether a missing path means cancelled; SVG
    // arrives as plain text.
    if (call.command == "export_chart_png") return write_picture(call, "pngBase64", true, false);
    if (call.command == "save_chart") return write_picture(call, "pngBase64", true, true);
    if (call.command == "export_chart_svg") return write_picture(call, "svgData", false, false);
    return InvokeResponse::failure(fmt::format("Command {} not found", call.command));
}

// Writes the picture where the page asked, or into the exports folder; a save
// without a path stands for a save dialog the user cancelled.
InvokeResponse ScriptedHub::write_picture(const Call& call, const std::string& body_key, bool decode,
                                          bool cancel_without_path) {
    const Json& body = call.args.at(body_key);
    std::string bytes = body.get<std::string>();
    if (decode) {
        auto decoded = crypto::base64_decode(bytes);
        if (!decoded) return InvokeResponse::failure("invalid png base64: " + decoded.error());
        bytes = std::move(decoded).value();
    }
    fs::path path;
    // A missing filePath turns into null, so both cases take the same branch below.
    const Json& given = call.args.contains("filePath") ? call.args.at("filePath") : Json();
    if (given.is_string()) {
        path = given.get<std::string>();
    } else if (cancel_without_path) {
        return InvokeResponse::value(nullptr);
    } else {
        std::lock_guard lock(mutex_);
        // PNG and SVG share one counter: chart-export-1.png may be followed by chart-export-2.svg.
        path = exports_ / fmt::format("chart-export-{}.{}", ++written_, decode ? "png" : "svg");
    }
    hubtest::write_file(path, bytes);
    return InvokeResponse::value(path.string());
}

ChartPageTest::ChartPageTest() : hub(files.path()), shell(quiet_shell()) {
    hub.install(shell);
    chart_stand_in::install_chart_pages(shell);
    // An EXPECT, because gtest's ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(shell.start());
}

// A failed ASSERT in here ends only this helper, not the test that called it.
void ChartPageTest::open_chart(const std::string& label, std::optional<Json> payload) {
    if (payload) hub.set_boot(label, std::move(*payload));
    platform::WindowOptions options;
    options.label = label;
    options.url = "hubwindow://localhost/index.html";
    options.title = label;
    auto created = shell.create_window(options);
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_TRUE(hub.wait_for(label, "report_mcp_chart_ready", 1)) << label << " never reported ready";
}

void ChartPageTest::send(const std::string& label, const std::string& event, const Json& payload,
                         const std::string& command, std::size_t count) {
    auto sent = shell.emit_to(label, event, payload);
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_TRUE(hub.wait_for(label, command, count)) << label << " never called " << command << " after " << event;
    ASSERT_TRUE(shell.settle());
}

std::vector<Call> ChartPageTest::calls_after_boot(const std::string& label) const {
    auto calls = hub.calls_from(label);
    // The minimum keeps erase within the list when the window made fewer than four calls.
    calls.erase(calls.begin(), calls.begin() + std::min<std::size_t>(4, calls.size()));
    return calls;
}

}  // namespace chart_stand_in_test
