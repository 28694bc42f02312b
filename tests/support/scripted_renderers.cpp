#include "support/scripted_renderers.h"

#include "platform/page_driver.h"

#include <chrono>
#include <utility>

namespace hubtest {
namespace {

using core::Json;

class ScriptedRendererPage final : public platform::PageDriver {
public:
    // Silence is read once, here, so a later never_ready() changes only pages made after it.
    ScriptedRendererPage(std::shared_ptr<RendererScript> script, std::shared_ptr<platform::PageDriver> chart_page)
        : script_(std::move(script)), chart_page_(std::move(chart_page)), silent_(script_->is_never_ready()) {}

    void on_load(const std::shared_ptr<platform::PageContext>& page) override {
        page_ = page;
        if (!silent_) chart_page_->on_load(page);
    }

    void on_event(const std::string& event, const Json& payload) override {
        // Recorded before the silence check, so the test also sees exports sent to a page that
        // never answers.
        if (event == chart_stand_in::event_names::export_png) script_->record_export(payload);
        if (silent_) return;
        if (payload.is_object()) {
            std::optional<Json> answer;
            std::string_view command;
            if (event == chart_stand_in::event_names::op) {
                answer = script_->scripted_answer(payload.value("op", ""));
                command = chart_stand_in::command_names::report_op_result;
            } else if (event == chart_stand_in::event_names::export_png) {
                answer = script_->scripted_export();
                command = chart_stand_in::command_names::report_export_result;
            }
            // Scripted answers carry no request id; the one from the payload is copied in so the
            // report names its request, or an empty string when the payload has none.
            if (answer) {
                (*answer)["requestId"] = payload.value("requestId", "");
                static_cast<void>(
                    page_->invoke_sync({std::string(command), std::move(*answer), std::nullopt}, std::chrono::seconds(5)));
                return;
            }
        }
        chart_page_->on_event(event, payload);
    }

    void on_eval(const std::string& script) override {
        if (!silent_) chart_page_->on_eval(script);
    }

    void on_unload() override {
        if (!silent_) chart_page_->on_unload();
        page_.reset();
    }

private:
    std::shared_ptr<RendererScript> script_;
    std::shared_ptr<platform::PageDriver> chart_page_;
    const bool silent_;
    // Held from on_load to on_unload. A scripted answer is sent through it, so events must arrive
    // between the two.
    std::shared_ptr<platform::PageContext> page_;
};

}  // namespace

void RendererScript::never_ready(bool silent) {
    std::lock_guard lock(mutex_);
    never_ready_ = silent;
}

// A second call for the same op replaces the first. An empty `error` still adds an entry, so the
// op is refused, just without a reason.
void RendererScript::refuse(std::string op, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    refusals_[std::move(op)] = std::move(error);
}

void RendererScript::answer_check(Json details) {
    std::lock_guard lock(mutex_);
    check_details_ = std::move(details);
}

void RendererScript::misreport_exports(std::string path) {
    std::lock_guard lock(mutex_);
    misreported_path_ = std::move(path);
}

std::vector<Json> RendererScript::exports() const {
    std::lock_guard lock(mutex_);
    return exports_;
}

bool RendererScript::is_never_ready() const {
    std::lock_guard lock(mutex_);
    return never_ready_;
}

// Refusals are looked up first, so refuse("check_chart", ...) wins over answer_check(). For
// example, refuse("check_chart", std::nullopt) yields {"ok": false} with no "error" key.
std::optional<Json> RendererScript::scripted_answer(const std::string& op) const {
    std::lock_guard lock(mutex_);
    if (const auto refused = refusals_.find(op); refused != refusals_.end()) {
        Json answer{{"ok", false}};
        if (refused->second) answer["error"] = *refused->second;
        return answer;
    }
    if (op == "check_chart" && check_details_) return Json{{"ok", true}, {"details", *check_details_}};
    return std::nullopt;
}

std::optional<Json> RendererScript::scripted_export() const {
    std::lock_guard lock(mutex_);
    if (!misreported_path_) return std::nullopt;
    return Json{{"pngPath", *misreported_path_}, {"width", 800}, {"height", 600}};
}

void RendererScript::record_export(const Json& payload) {
    std::lock_guard lock(mutex_);
    exports_.push_back(payload);
}

chart_stand_in::ChartPageOptions patient_pages() {
    chart_stand_in::ChartPageOptions pages;
    pages.answer_wait = std::chrono::seconds(5);
    pages.save_wait = std::chrono::seconds(5);
    return pages;
}

// Fields not set here keep the defaults of Timings.
chart_channel::Timings quick_chart_timings(std::chrono::milliseconds renderer_start) {
    chart_channel::Timings timings;
    timings.ready_wait = std::chrono::seconds(3);
    timings.ready_before_request = std::chrono::seconds(3);
    timings.window_answer = std::chrono::seconds(5);
    timings.renderer_start = renderer_start;
    return timings;
}

std::vector<std::string> renderer_labels(const platform::HeadlessShell& shell) {
    std::vector<std::string> labels;
    for (auto& label : shell.window_labels()) {
        // Keeps "chart-file-1" but not "chart-1", which lacks the full prefix.
        if (label.starts_with("chart-file-")) labels.push_back(label);
    }
    return labels;
}

void install_scripted_renderers(platform::HeadlessShell& shell, std::shared_ptr<RendererScript> script,
                                chart_stand_in::ChartPageOptions options) {
    auto chart_pages = chart_stand_in::chart_page_factory(options);
    shell.set_driver_factory("chart-file-", [script, chart_pages](const platform::WindowOptions& window) {
        return std::make_shared<ScriptedRendererPage>(script, chart_pages(window));
    });
}

}  // namespace hubtest
