/*
 * Plays the chart page of one window: it holds the chart, the file the window is bound to and the
 * unsaved flag, and turns each event into commands invoked through the page context. on_load must
 * run before any event does work, because the handlers reach the Hub through page_. on_event hands
 * the payload to one handler; those with a request id claim it in take_request before they touch
 * chart_. Every command goes through call, which blocks until the answer is there, so commands
 * reach the Hub in the order they are written here.
 */
#include "chart_stand_in/chart_page.h"

#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_picture.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"

#include <utility>

namespace chart_stand_in {
namespace {

constexpr std::string_view kLogTag = "chart_stand_in";

// A member of an event payload, or null when the payload is not an object or
// lacks it: the Hub writes every member, but a missing one must not throw.
const Json& member(const Json& object, std::string_view key) {
    // The static null outlives the call, so a missing key still yields a valid reference and
    // lookups can be nested. A found member is a reference into the object, which must therefore
    // outlive its use.
    static const Json absent;
    if (!object.is_object()) return absent;
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

// Trimming only decides whether the text is blank; the text itself comes back with its outer
// spaces, since they may belong to a file name. The UTF-8 check stands first so that trimming sees
// only well-formed text.
std::optional<std::string> non_blank_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (!core::is_valid_utf8(text) || core::trim_unicode_whitespace(text).empty()) return std::nullopt;
    return text;
}

}  // namespace

ChartPage::ChartPage(ChartPageOptions options) : options_(options) {}

// Starts over completely: clearing the handled ids lets an id from before a reload run again. The
// defaults are set before the boot call, so a failed call leaves a blank, clean chart without a
// file.
void ChartPage::on_load(const std::shared_ptr<platform::PageContext>& page) {
    page_ = page;
    chart_ = blank_chart();
    file_path_.reset();
    dirty_ = false;
    handled_requests_.clear();

    auto boot = call(command_names::get_window_boot, Json::object(), options_.answer_wait);
    if (!boot) {
        core::log_line(kLogTag, "{} could not take its boot payload, showing the blank chart: {}", page->label(),
                       boot.error());
    } else {
        // A null boot payload gives a null member here, which falls through both branches below:
        // the blank chart stays and nothing is logged.
        const Json& initial = member(*boot, "initialCd");
        // The document stays as it was given until an op changes it: a chart
        // reopened from a file reports exactly the chart the file holds.
        if (initial.is_object()) {
            chart_ = initial;
        } else if (!initial.is_null()) {
            core::log_line(kLogTag, "{} got chart data that is {}, not a chart; showing the blank chart",
                           page->label(), core::json_type_name(initial));
        }
        file_path_ = non_blank_text(member(*boot, "initialFilePath"));
    }
    // These go out whether or not the boot call worked. Ready comes last, so whoever waits for it
    // finds the window state and the chart data already reported.
    report_window_state();
    report(command_names::report_chart_data, Json{{"chartData", chart_}});
    report(command_names::report_chart_ready, Json{{"ready", true}});
}

void ChartPage::on_event(const std::string& event, const Json& payload) {
    // on_unload has cleared page_ by the time a late event could arrive, and the handlers
    // dereference it without a check of their own.
    if (!page_) return;
    if (event == event_names::op) return run_op(payload);
    if (event == event_names::export_png) return export_png(payload);
    if (event == event_names::save_png) return save_png(payload);
    if (event == event_names::export_svg) return export_svg(payload);
    if (event == event_names::apply_chart) return apply_chart(payload);
    if (event == event_names::save_before_close) return save_before_close();
}

void ChartPage::on_unload() { page_.reset(); }

// A request that passes take_request gets exactly one op result, on failure as well. A repeated id
// ends silently, since its first run gives the answer.
void ChartPage::run_op(const Json& request) {
    const auto request_id = take_request(event_names::op, request);
    if (!request_id) return;
    Json result{{"requestId", *request_id}};
    const Json& op = member(request, "op");
    if (!op.is_string()) {
        result["ok"] = false;
        result["error"] = "the chart op request has no op name";
        return report(command_names::report_op_result, std::move(result));
    }
    // The op works on chart_ in place; the outcome tells whether it changed anything.
    auto outcome = run_chart_op(chart_, op.get<std::string>(), member(request, "args"));
    if (!outcome) {
        result["ok"] = false;
        result["error"] = outcome.error();
        return report(command_names::report_op_result, std::move(result));
    }
    // Reported before the op result, so that the asker who reads the chart after the answer finds
    // the new one.
    if (outcome->changed) report_changed_chart();
    result["ok"] = true;
    if (!outcome->details.is_null()) result["details"] = std::move(outcome->details);
    if (outcome->resize) {
        result["resizeWidth"] = outcome->resize->width;
        result["resizeHeight"] = outcome->resize->height;
    }
    report(command_names::report_op_result, std::move(result));
}

// An export leaves file_path_ and dirty_ alone: it writes a copy and does not bind the window to
// it.
void ChartPage::export_png(const Json& request) {
    const auto request_id = take_request(event_names::export_png, request);
    if (!request_id) return;
    auto size = export_pixel_size(canvas_of(chart_), member(request, "dimensions"), member(request, "scaleFactor"));
    if (!size) {
        core::log_line(kLogTag, "{} exported nothing for {}: {}", page_->label(), *request_id, size.error());
        // Without a path report_export leaves the sizes out, so these zeros are not sent.
        return report_export(*request_id, std::nullopt, 0, 0);
    }
    auto png = chart_png(chart_, *size, background_of(chart_, member(request, "backgroundColor")));
    if (!png) {
        core::log_line(kLogTag, "{} exported nothing for {}: {}", page_->label(), *request_id, png.error());
        return report_export(*request_id, std::nullopt, 0, 0);
    }
    auto written = call(command_names::export_chart_png,
                        Json{{"pngBase64", crypto::base64_encode(*png)}, {"filePath", member(request, "filePath")}},
                        options_.answer_wait);
    std::optional<std::string> path;
    if (!written) {
        core::log_line(kLogTag, "{} could not export {}: {}", page_->label(), *request_id, written.error());
    } else if (written->is_string()) {
        path = written->get<std::string>();
    }
    // The size is that of the picture drawn, not of the canvas: an 800x600 canvas with scaleFactor
    // 2 reports 1600x1200 beside a canvas of 800x600.
    report_export(*request_id, path, size->width, size->height);
}

void ChartPage::save_png(const Json& request) {
    const auto request_id = take_request(event_names::save_png, request);
    if (!request_id) return;
    // pixel_size does not apply the picture limit. A canvas beyond it is refused by chart_png, and
    // the request is then answered without a path.
    const PixelSize size = pixel_size(canvas_of(chart_));
    // The null stands for no requested colour, so the chart's own background is used, or white.
    auto png = chart_png(chart_, size, background_of(chart_, Json()));
    if (!png) {
        core::log_line(kLogTag, "{} saved nothing for {}: {}", page_->label(), *request_id, png.error());
        return report_export(*request_id, std::nullopt, 0, 0);
    }
    // An answer that is not a string, such as the null of a cancelled dialog, is no error: nothing
    // is logged, and the file and the unsaved flag stay as they were.
    auto saved = call(command_names::save_chart,
                      Json{{"pngBase64", crypto::base64_encode(*png)}, {"filePath", member(request, "filePath")}},
                      options_.save_wait);
    std::optional<std::string> path;
    if (!saved) {
        core::log_line(kLogTag, "{} could not save for {}: {}", page_->label(), *request_id, saved.error());
    } else if (saved->is_string()) {
        path = saved->get<std::string>();
        // The bound file is the path in the answer, not the one in the request, because the two
        // can differ when a dialog was shown. It is set before report_window_state, which reads
        // it.
        file_path_ = path;
        dirty_ = false;
        report_window_state();
    }
    report_export(*request_id, path, size.width, size.height);
}

// chart_svg returns plain text and has no error result, so unlike the PNG handlers this one has
// only the command's own failure to deal with.
void ChartPage::export_svg(const Json& request) {
    const auto request_id = take_request(event_names::export_svg, request);
    if (!request_id) return;
    const PixelSize size = pixel_size(canvas_of(chart_));
    auto written = call(command_names::export_chart_svg,
                        Json{{"svgData", chart_svg(chart_, size, background_of(chart_, Json()))},
                             {"filePath", member(request, "filePath")}},
                        options_.answer_wait);
    std::optional<std::string> path;
    if (!written) {
        core::log_line(kLogTag, "{} could not export SVG for {}: {}", page_->label(), *request_id, written.error());
    } else if (written->is_string()) {
        path = written->get<std::string>();
    }
    report_export(*request_id, path, size.width, size.height);
}

void ChartPage::apply_chart(const Json& request) {
    const auto request_id = take_request(event_names::apply_chart, request);
    if (!request_id) return;
    // Three outcomes: an error is logged, true means the chart changed and is reported, false
    // means the message was accepted but altered nothing, so the unsaved flag is not raised.
    auto changed = apply_chart_message(chart_, member(request, "chartData"), member(request, "chartPatch"));
    if (!changed) {
        core::log_line(kLogTag, "{} kept its chart for {}: {}", page_->label(), *request_id, changed.error());
    } else if (*changed) {
        report_changed_chart();
    }
    // The Hub cleared the ready flag when it sent the message; whatever the
    // outcome, the chart on show is settled again.
    report(command_names::report_chart_ready, Json{{"ready", true}});
}

// This event has no request id, so each arrival saves again. The closing report goes out on every
// path, and saved turns true only when a path came back.
void ChartPage::save_before_close() {
    bool saved = false;
    auto png = chart_png(chart_, pixel_size(canvas_of(chart_)), background_of(chart_, Json()));
    if (!png) {
        core::log_line(kLogTag, "{} could not save before closing: {}", page_->label(), png.error());
    } else {
        auto answer = call(command_names::save_chart,
                           Json{{"pngBase64", crypto::base64_encode(*png)}, {"filePath", core::json_or_null(file_path_)}},
                           options_.save_wait);
        if (!answer) {
            core::log_line(kLogTag, "{} could not save before closing: {}", page_->label(), answer.error());
        } else if (answer->is_string()) {
            saved = true;
            file_path_ = answer->get<std::string>();
            dirty_ = false;
            report_window_state();
        }
    }
    report(command_names::report_close_save_result, Json{{"saved", saved}});
}

// The id is marked before the work starts, so a request that fails is not run again under the same
// id. One set serves all events: an id used by an op also blocks an export that carries it. The
// event name is only for the log.
std::optional<std::string> ChartPage::take_request(std::string_view event, const Json& request) {
    const Json& id = member(request, "requestId");
    if (!id.is_string() || id.get_ref<const std::string&>().empty()) {
        core::log_line(kLogTag, "{} got {} without a requestId; there is nobody to answer", page_->label(), event);
        return std::nullopt;
    }
    // insert reports false in second when the id was already there.
    if (!handled_requests_.insert(id.get<std::string>()).second) return std::nullopt;
    return id.get<std::string>();
}

void ChartPage::report_changed_chart() {
    // Set first, because report_window_state sends the flag as it stands.
    dirty_ = true;
    report(command_names::report_chart_data, Json{{"chartData", chart_}});
    report_window_state();
}

void ChartPage::report_window_state() {
    report(command_names::patch_window_state, Json{{"filePath", core::json_or_null(file_path_)}, {"isDirty", dirty_}});
}

// A missing path is the sign of failure and leaves the id alone in the report. The path goes out
// as pngPath for SVG exports too.
void ChartPage::report_export(const std::string& request_id, const std::optional<std::string>& path,
                              std::uint32_t width, std::uint32_t height) {
    Json result{{"requestId", request_id}};
    if (path) {
        // The canvas goes as whole pixels: the report takes integers.
        const PixelSize canvas = pixel_size(canvas_of(chart_));
        result["pngPath"] = *path;
        result["width"] = width;
        result["height"] = height;
        result["canvasWidth"] = canvas.width;
        result["canvasHeight"] = canvas.height;
    }
    report(command_names::report_export_result, std::move(result));
}

// Needs page_ to be set. It holds up the page thread, and with it the events behind this one,
// while it waits. An answer counts as a result only when it has no error and holds JSON.
core::Result<Json> ChartPage::call(std::string_view command, Json args, std::chrono::milliseconds wait) {
    platform::PageCall page_call;
    page_call.command = std::string(command);
    page_call.args = std::move(args);
    platform::InvokeResponse answer = page_->invoke_sync(std::move(page_call), wait);
    if (answer.error) return core::fail(*answer.error);
    if (!answer.json) return core::fail("{} answered bytes where the page expects JSON", command);
    return std::move(*answer.json);
}

// Nothing is returned, so a failed report does not stop the caller's remaining steps.
void ChartPage::report(std::string_view command, Json args) {
    auto answer = call(command, std::move(args), options_.answer_wait);
    if (!answer) core::log_line(kLogTag, "{} {} failed: {}", page_->label(), command, answer.error());
}

bool is_chart_window_label(std::string_view label) { return label.starts_with(kChartWindowPrefix); }

platform::PageDriverFactory chart_page_factory(ChartPageOptions options) {
    // The options are captured by value, so the factory may outlive its caller. Each matching
    // window gets a page of its own, and with it its own chart and handled ids.
    return [options](const platform::WindowOptions& window) -> std::shared_ptr<platform::PageDriver> {
        if (!is_chart_window_label(window.label)) return nullptr;
        return std::make_shared<ChartPage>(options);
    };
}

void install_chart_pages(platform::HeadlessShell& shell, ChartPageOptions options) {
    shell.set_driver_factory(std::string(kChartWindowPrefix), chart_page_factory(options));
}

}  // namespace chart_stand_in
