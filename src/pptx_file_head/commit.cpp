/*
 * Takes one commit from request to reply in a fixed order of coroutine steps that share the fields
 * of a single CommitRun. Slide edits go first, because they decide which charts are inserted or
 * resized and so which refs join chart_list_ before rendering. Later steps work from what earlier
 * ones left: each entry in renders_ points at its report in reports_, while inserted_ and written_
 * decide which shapes are dropped and which sessions are closed. Changes stay in package_ until
 * write() replaces the file, and only then does verify() read it back. Two mutex-guarded slots at
 * file scope let tests inject a fault.
 */
#include "pptx_file_head/commit.h"

#include "chart_png/chart_png.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "pptx/edit.h"
#include "pptx/inspect.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file_head/renderer_windows.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <set>

namespace pptx_file_head {
namespace {

using chart_channel::Status;

constexpr std::string_view kNotInsertedNote = "the chart was not inserted.";

std::mutex read_back_fault_mutex;
std::optional<std::string> read_back_fault;

// Taking the message also empties the slot, both under the lock, so one armed fault reaches one
// read-back and the next runs normally.
std::optional<std::string> take_read_back_fault() {
    std::lock_guard guard(read_back_fault_mutex);
    return std::exchange(read_back_fault, std::nullopt);
}

std::mutex write_fault_mutex;
std::optional<std::string> write_fault;

[[noreturn]] void throw_runtime_error(std::string what) { throw std::runtime_error(what); }

// Runs a blocking step and turns an exception into the commit's 500.
template <typename F>
auto blocking_step(F step) {
    // A step that returns its own result type comes back nested: the outer Outcome says whether it
    // threw, the inner one whether it failed. That is why callers test both `x.ok()` and
    // `x->ok()`.
    return exception_as_failure(runtime::run_blocking(std::move(step)));
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// One chart rendered for the deck.
struct Render {
    FileChartRef ref;
    std::string png;
    std::string payload;  // base64 of the PNG's chart-data chunk
    std::string chart_id;
    // An index and not a pointer, because reports_ keeps growing while charts render and a
    // reallocation would leave a pointer dangling.
    std::size_t report = 0;  // its report in `reports`
};

// Serves one commit: the lists start empty and the steps add to them, and chart data is filled
// into its own copy of the request. The steps capture `this` in work sent to the blocking pool, so
// the object must stay in place until run() has finished.
class CommitRun {
public:
    CommitRun(Channel channel, CommitRequest request) : channel_(std::move(channel)), request_(std::move(request)) {}

    runtime::Task<Outcome<Json>> run() {
        // Resolved before the lock is taken, so a request that names no known deck fails without
        // waiting for another commit. The guard below lives until the coroutine ends, which keeps
        // the closing of sessions inside the lock too.
        auto deck = co_await deck_of_request();
        if (!deck.ok()) co_return deck.take_error();
        deck_ = std::move(*deck);
        runtime::AsyncMutex::Guard committing = co_await head().commit_lock.lock();
        // A failure returned by a step and an exception thrown by one both arrive here as a failed
        // reply, so one test covers the clean-up for both.
        auto reply = co_await exception_as_failure(steps());
        if (!reply.ok()) co_await close_sessions_opened_here();
        co_return reply;
    }

private:
    runtime::Task<Outcome<Json>> steps() {
        auto read = co_await read_deck(deck_.path);
        if (!read.ok()) co_return read.take_error();
        package_ = std::move(read->package);
        stamp_ = std::move(read->stamp);
        // Starts with the charts the caller named. Inserted and resized charts are appended later,
        // so this list must be complete before render_chart_list() runs.
        chart_list_ = request_.chart_refs;

        auto sourced = co_await fill_insert_sources();
        if (!sourced.ok()) co_return sourced.take_error();
        co_await apply_slide_edits();
        auto inserted = co_await open_inserted_charts();
        if (!inserted.ok()) co_return inserted.take_error();
        co_await open_resized_charts();
        co_await render_chart_list();
        co_await replace_pictures();
        drop_unwritten_inserts();
        number_changed_slides();
        auto wrote = co_await write();
        if (!wrote.ok()) co_return wrote.take_error();
        // Only a real write is verified. After a dry run or a write that was held back, the file
        // still has its old content and would say nothing about this commit.
        if (written_file_) co_await verify();
        co_await settle_sessions();
        co_return co_await reply();
    }

    // ---- 1. the deck

    runtime::Task<Outcome<Deck>> deck_of_request() {
        // A blank path or reference counts as not given. When neither names a deck, the first
        // chart ref does: resolve() cuts its text at the first "/" and keeps the deck's id. With
        // no chart refs either, resolve() is still called and answers with kNoDeckText.
        const bool names_deck = (request_.file_path && !core::trim_unicode_whitespace(*request_.file_path).empty()) ||
                                (request_.preview_ref && !core::trim_unicode_whitespace(*request_.preview_ref).empty());
        if (!names_deck && !request_.chart_refs.empty()) {
            co_return co_await resolve(std::nullopt, request_.chart_refs.front());
        }
        co_return co_await resolve(request_.file_path, request_.preview_ref);
    }

    // ---- 4. chart data of inserts that name another chart

    runtime::Task<Status> fill_insert_sources() {
        // Writes the data into the ops themselves, so it has to run before apply_slide_edits()
        // hands them on. Edits and ops of an unexpected shape pass through unchanged. A source
        // that gives no data ends the commit here, while package_ is still as it was read.
        for (Json& edit : request_.slide_edits) {
            if (!edit.is_object() || !edit.contains("ops") || !edit["ops"].is_array()) continue;
            for (Json& op : edit["ops"]) {
                if (!op.is_object() || op.value("op", Json()) != "insert_chart") continue;
                // Chart data given in the op wins over from_chart_ref; an explicit null counts as
                // not given.
                if (op.contains("chart_data") && !op["chart_data"].is_null()) continue;
                const Json* from = core::json_member(&op, "from_chart_ref");
                if (!from || !from->is_string()) continue;
                const std::string source = from->get<std::string>();
                auto data = co_await chart_data_of(source);
                if (!data.ok()) co_return data.take_error();
                const Json* chart = core::json_member(&*data, "chart_data");
                if (!chart || !chart->is_object()) co_return bad_request(fmt::format("{} returned no chart data.", source));
                op["chart_data"] = *chart;
            }
        }
        co_return chart_channel::Done{};
    }

    // What a from_chart_ref names: a chart in a deck, else a chart window.
    runtime::Task<Outcome<Json>> chart_data_of(const std::string& source) {
        if (source.size() > 9 && source.starts_with(kRefPrefix)) {
            auto ref = FileChartRef::parse(source);
            if (!ref.ok()) co_return bad_request(ref.error());
            co_return co_await chart_data(channel_, *ref);
        }
        auto reply = co_await chart_channel::run_chart_op(channel_, source, "get_chart_data", Json::object());
        if (!reply.ok()) co_return reply.take_error();
        // A reply without details becomes a null Json, in which the caller finds no chart_data
        // object, so it answers that the source returned no chart data.
        co_return reply->details.value_or(Json());
    }

    // ---- 5. slide edits

    runtime::Task<void> apply_slide_edits() {
        // With no edits, outcome_ keeps its empty lists and applied_ stays 0, so the steps for
        // inserted and resized charts have nothing to do.
        if (request_.slide_edits.empty()) co_return;
        // Edits may read picture files an agent names.
        auto edit = [this] { return pptx::edit::apply(package_, request_.slide_edits); };
        outcome_ = co_await runtime::run_blocking(edit);
        // With three reports of which one failed, this is 2. A count above 0 is enough for write()
        // to go ahead even when no chart was rendered.
        applied_ = outcome_.reports.size() - outcome_.failed;
    }

    FileChartRef ref_in_deck(std::uint32_t slide_id, std::uint32_t shape_id) const {
        return FileChartRef{deck_.file_id, slide_id, shape_id};
    }

    // Opens a session for a chart of this commit under the opening lock, and
    // remembers it as the commit's own.
    runtime::Task<Outcome<std::string>> open_own_session(const FileChartRef& ref, ChartInfo info, Json data,
                                                         bool edited) {
        runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
        auto label = co_await open_session(channel_, ref, std::move(info), std::move(data), deck_.path, edited);
        if (label.ok()) opened_here_.insert(ref.to_ref());
        co_return label;
    }

    // ---- 6. charts the edits inserted

    runtime::Task<Status> open_inserted_charts() {
        for (pptx::edit::ChartToRender& insert : outcome_.charts_to_render) {
            const FileChartRef ref = ref_in_deck(insert.slide_id, insert.shape_id);
            auto info = package_.find_chart(ref.slide_id, ref.shape_id);
            if (!info.ok()) co_return Failure{500, info.error()};
            // Closes whatever session already goes by this ref, so the render shows the inserted
            // data and not that of an earlier session.
            co_await close(channel_, ref);
            auto opened = co_await open_own_session(ref, std::move(*info), std::move(insert.chart_data), true);
            if (!opened.ok()) {
                // Without a session the chart cannot be rendered, so its picture is taken out of
                // the package again and the loop goes on to the next insert. The ref joins neither
                // inserted_ nor chart_list_, so later steps leave it alone, but its failed report
                // still stops an all_or_nothing write.
                remove_shape(package_, ref.slide_id, ref.shape_id);
                reports_.push_back(Json{{"chart_ref", ref.to_ref()},
                                        {"error", opened.error().message},
                                        {"inserted", true},
                                        {"note", kNotInsertedNote},
                                        {"status", "failed"}});
                continue;
            }
            chart_list_.push_back(ref.to_ref());
            inserted_.push_back(ref.to_ref());
        }
        co_return chart_channel::Done{};
    }

    // ---- 7. charts the edits resized

    runtime::Task<void> open_resized_charts() {
        for (const auto& [slide_id, shape_id] : outcome_.resized_pictures) {
            const FileChartRef ref = ref_in_deck(slide_id, shape_id);
            const std::string text = ref.to_ref();
            // An inserted chart is already in chart_list_ with a session of its own, so resizing
            // it in the same commit needs no second opening.
            if (contains(inserted_, text)) continue;
            auto info = package_.find_chart(slide_id, shape_id);
            if (!info.ok()) continue;
            // A live session re-renders at the new size. One whose window is
            // gone would reopen from the file, at the old size: it is opened
            // afresh from the edited picture instead.
            if (has_session(channel_, ref)) {
                set_session_frame(ref, info->picture.frame);
            } else if (info->chart_data) {
                // Copied first, because the next call moves the whole of *info away, chart data
                // included.
                Json data = *info->chart_data;
                auto opened = co_await open_own_session(ref, std::move(*info), std::move(data), false);
                if (!opened.ok()) {
                    reports_.push_back(Json{
                        {"chart_ref", text},
                        {"error", fmt::format("the chart was resized but could not be re-rendered: {}",
                                              opened.error().message)},
                        {"status", "failed"}});
                    continue;
                }
            } else {
                // With neither a session nor chart data there is nothing to render from. The
                // picture keeps its image at the new size and gets no report.
                continue;
            }
            // The caller may have named this chart as well; listing it twice would render and
            // report it twice.
            if (!contains(chart_list_, text)) chart_list_.push_back(text);
        }
    }

    // ---- 8. rendering

    runtime::Task<void> render_chart_list() {
        for (const std::string& text : chart_list_) co_await render_one(text);
    }

    void fail_report(const std::string& text, std::string error) {
        reports_.push_back(Json{{"chart_ref", text}, {"error", std::move(error)}, {"status", "failed"}});
    }

    // Each way out adds exactly one entry to reports_, while renders_ gains one only on success. A
    // chart that fails here therefore does not stop the others, yet everything_applied() still
    // sees it.
    runtime::Task<void> render_one(const std::string& text) {
        auto ref = FileChartRef::parse(text);
        if (!ref.ok()) {
            fail_report(text, ref.error());
            co_return;
        }
        // Slide and shape ids mean something only within their own deck. Without this test, a ref
        // to another deck could put its chart on a picture here that happens to have the same
        // numbers.
        if (ref->file_id != deck_.file_id) {
            fail_report(text, fmt::format("{} belongs to a different presentation than {}.", text, deck_.path));
            co_return;
        }
        const bool had_session = has_session(channel_, *ref);
        auto rendered = co_await render(channel_, *ref);
        // render() may open a session by itself. Comparing before and after, and doing so before
        // the result is tested, records that session for clean-up even when the render failed.
        if (!had_session && has_session(channel_, *ref)) opened_here_.insert(ref->to_ref());
        if (!rendered.ok()) {
            fail_report(text, rendered.error().message);
            co_return;
        }
        auto payload = chart_png::extract_chart_payload_bytes(rendered->bytes);
        // An image without its data would replace the picture and leave a chart that can no longer
        // be edited, so it is refused here.
        if (!payload.ok() || !*payload) {
            fail_report(text, "the render carries no chart data (prIv).");
            co_return;
        }

        // reports_.size() is the position the report pushed below will take: with two reports
        // present the entry stores 2 and the push fills index 2. Nothing may be added to reports_
        // between here and that push.
        Render entry{*ref, std::move(rendered->bytes), crypto::base64_encode(**payload), "", reports_.size()};
        // chart_id stays empty when the chart has no session.
        if (auto session = find_session(*ref)) entry.chart_id = session->chart_id;
        Json report{{"chart_ref", text},
                    {"png_px", Json{{"height", rendered->height}, {"width", rendered->width}}},
                    {"status", "rendered"}};
        if (auto label = session_label_if_open(channel_, *ref)) {
            if (auto faults = co_await placed_check(channel_, *label)) report["placed_check"] = std::move(*faults);
        }
        reports_.push_back(std::move(report));
        renders_.push_back(std::move(entry));
    }

    // ---- 9. pictures replaced in the package

    runtime::Task<void> replace_pictures() {
        for (Render& entry : renders_) {
            Json& report = reports_[entry.report];
            // Looked up in the edited package, so the slide index reported is the position after
            // the slide edits.
            auto info = package_.find_chart(entry.ref.slide_id, entry.ref.shape_id);
            if (!info.ok()) {
                report["status"] = "failed";
                report["error"] = info.error();
                continue;
            }
            // A replacement that fails partway may already have changed parts of the package. The
            // copy restores it, so the charts placed earlier survive and no half-replaced one is
            // written.
            const Package before = package_;
            auto replaced = package_.replace_chart(info->picture.slide_part, entry.ref.shape_id, entry.png,
                                                   entry.payload, entry.chart_id);
            if (!replaced.ok()) {
                package_ = before;
                report["status"] = "failed";
                report["error"] = replaced.error();
                continue;
            }
            report["slide"] = info->picture.slide_index;
            // In a dry run the status stays "rendered", and the report names a preview image when
            // one could be saved.
            if (request_.dry_run) {
                auto preview = co_await write_dry_run_preview(entry.png);
                if (preview) report["preview_png"] = std::move(*preview);
            } else {
                report["status"] = "written";
            }
            changed_slides_.insert(info->picture.slide_index);
            written_.push_back(entry.ref.to_ref());
        }
    }

    // ---- 10. inserts that were not written

    void drop_unwritten_inserts() {
        for (Json& report : reports_) {
            if (contains(inserted_, report.value("chart_ref", ""))) report["inserted"] = true;
        }
        for (const std::string& text : inserted_) {
            if (contains(written_, text)) continue;
            auto ref = FileChartRef::parse(text);
            if (ref.ok()) remove_shape(package_, ref->slide_id, ref->shape_id);
        }
    }

    // ---- 11. slides the edits changed

    void number_changed_slides() {
        // The edits report slide ids, while the reply gives slide positions: a changed slide with
        // id 300 and index 4 adds 4. The set drops numbers that replace_pictures() has already
        // added. If the slides cannot be listed, only those earlier numbers remain.
        if (outcome_.slides_changed.empty()) return;
        auto slides = package_.slides();
        if (!slides.ok()) return;
        for (const pptx_file::Slide& slide : *slides) {
            if (contains_id(outcome_.slides_changed, slide.id)) changed_slides_.insert(slide.index);
        }
    }

    static bool contains_id(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // ---- 12. the write

    runtime::Task<Status> write() {
        // One applied slide edit or one placed chart is enough to write. Returning Done and not a
        // failure lets the caller still receive every report, with "written" false.
        if (request_.dry_run || (written_.empty() && applied_ == 0)) co_return chart_channel::Done{};
        // Held back in the same way, as a normal end, so the reports tell the caller which edit or
        // chart failed.
        if (request_.all_or_nothing && !everything_applied()) co_return chart_channel::Done{};
        co_await fault_before_write();
        auto serialise = [this] { return package_.to_bytes(); };
        auto bytes = co_await blocking_step(std::move(serialise));
        if (!bytes.ok()) co_return bytes.take_error();
        if (!bytes->ok()) co_return Failure{500, bytes->error()};
        // The lambda below holds this reference while it runs on the blocking pool. `bytes` lives
        // in the coroutine frame and must not be moved from before that step has returned.
        const std::string& content = **bytes;
        auto replace = [this, &content] {
            return pptx_file::write_atomic_if_unchanged(deck_.path, content, stamp_);
        };
        auto replaced = co_await blocking_step(std::move(replace));
        if (!replaced.ok()) co_return replaced.take_error();
        if (!replaced->ok()) co_return Failure{500, replaced->error()};
        // stamp_ dates from the first read of the deck, so a save by another program at any time
        // during the rendering is noticed here and not overwritten.
        if (**replaced == pptx_file::Replaced::changed_on_disk) {
            co_return Failure{409, fmt::format(kChangedOnDiskText, deck_.path)};
        }
        written_file_ = true;
        co_return chart_channel::Done{};
    }

    // Without any chart reports all_of is true, so a commit of slide edits alone passes when none
    // of them failed.
    bool everything_applied() const {
        if (outcome_.failed > 0) return false;
        return std::all_of(reports_.begin(), reports_.end(),
                           [](const Json& report) { return report.value("status", "") == "written"; });
    }

    // ---- 13. verification

    runtime::Task<void> verify() {
        // Whatever goes wrong here ends up in the reports and never fails the commit, since the
        // file has already been replaced.
        Outcome<Package> back = Failure{500, ""};
        if (auto fault = take_read_back_fault()) {
            back = Failure{500, std::move(*fault)};
        } else {
            back = co_await read_package(deck_.path);
        }
        for (Json& report : reports_) {
            if (report.value("status", "") != "written") continue;
            if (!back.ok()) {
                report["verified"] = back.error().message;
                continue;
            }
            auto ref = FileChartRef::parse(report.value("chart_ref", ""));
            if (!ref.ok()) continue;
            auto info = back->find_chart(ref->slide_id, ref->shape_id);
            if (!info.ok()) {
                report["verified"] = info.error();
                continue;
            }
            const std::string_view payload = pptx_file::payload_status(*info);
            report["payload"] = payload;
            // "verified" is a boolean once the chart has been found in the written file, and true
            // only for the status "tags+png"; otherwise it holds the error text.
            report["verified"] = payload == "tags+png";
            if (info->chart_data) {
                if (auto title = pptx_file::chart_title(*info->chart_data)) report["title"] = std::move(*title);
            }
        }
    }

    // ---- 14. sessions

    runtime::Task<void> settle_sessions() {
        for (const std::string& text : chart_list_) {
            auto ref = FileChartRef::parse(text);
            if (!ref.ok()) continue;
            const bool inserted = contains(inserted_, text);
            const bool written = contains(written_, text);
            // A chart inserted by a dry run exists only in memory, so its session is closed even
            // with keep_sessions. With keep_sessions, a chart that could not be placed keeps its
            // session, unless it was inserted by this commit.
            if (written && !(request_.dry_run && inserted)) {
                if (request_.keep_sessions) {
                    // The dry_run flag doubles as the edited mark: after a dry run the session
                    // still holds work that is not in the file.
                    set_session_edited(*ref, request_.dry_run);
                } else {
                    co_await close(channel_, *ref);
                }
            } else if (!request_.keep_sessions || inserted) {
                co_await close(channel_, *ref);
            }
        }
    }

    // Sessions that were open before the commit rendered them are not in opened_here_ and so are
    // not closed here.
    runtime::Task<void> close_sessions_opened_here() {
        for (const std::string& text : opened_here_) {
            auto ref = FileChartRef::parse(text);
            if (ref.ok()) co_await close(channel_, *ref);
        }
    }

    // ---- 15, 16. the reply

    runtime::Task<Json> reply() {
        const std::vector<std::uint32_t> slides(changed_slides_.begin(), changed_slides_.end());  // ascending
        Json answer{{"charts", reports_},
                    {"dry_run", request_.dry_run},
                    {"file_path", deck_.path},
                    {"preview_ref", std::string(kRefPrefix) + deck_.file_id},
                    {"slides_changed", slides},
                    {"written", written_file_}};
        if (!request_.slide_edits.empty()) {
            answer["slide_edits"] = outcome_.reports;
            if (!slides.empty()) {
                const std::vector<std::uint64_t> numbers(slides.begin(), slides.end());
                // Describes the package in memory and not the file, so a dry run shows the slides
                // as the edits would leave them.
                auto describe = [this, &numbers] { return pptx::inspect::presentation(package_, deck_.file_id, numbers); };
                auto inspected = co_await blocking_step(std::move(describe));
                // If the slides cannot be described, the two fields are left out and the reply
                // still succeeds, because the file may already be written.
                if (inspected.ok() && inspected->ok()) {
                    answer["slides_after"] = (**inspected).value("slides", Json::array());
                    answer["slide_count"] = (**inspected).value("slide_count", Json());
                }
            }
        }
        if (written_file_) {
            auto owner_file = [this] { return open_in_powerpoint(deck_.path); };
            auto open = co_await blocking_step(std::move(owner_file));
            if (open.ok() && *open) answer["note"] = kPowerPointNote;
        }
        co_return answer;
    }

    Channel channel_;
    CommitRequest request_;
    Deck deck_;
    Package package_;
    pptx_file::FileStamp stamp_;
    pptx::edit::EditOutcome outcome_;
    std::size_t applied_ = 0;
    std::vector<std::string> chart_list_;
    std::vector<std::string> inserted_;
    // Refs whose render was put onto its picture in package_. Dry runs fill it too, so an entry
    // does not mean that the file changed; written_file_ tells that.
    std::vector<std::string> written_;
    std::vector<Json> reports_;
    std::vector<Render> renders_;
    std::set<std::uint32_t> changed_slides_;
    std::set<std::string> opened_here_;
    bool written_file_ = false;
};

}  // namespace

runtime::Task<Outcome<Json>> commit(Channel channel, CommitRequest request) {
    // `run` lives in this coroutine's frame, which keeps it at one address across every suspension
    // of its steps.
    CommitRun run(std::move(channel), std::move(request));
    co_return co_await run.run();
}

runtime::Task<void> fault_before_write() {
    // Moved out in a block of its own, so the mutex is released before the coroutine suspends or
    // returns.
    std::optional<std::string> armed;
    {
        std::lock_guard guard(write_fault_mutex);
        armed = std::exchange(write_fault, std::nullopt);
    }
    if (!armed) co_return;
    co_await runtime::run_blocking(throw_runtime_error, std::move(*armed));
}

namespace testing {

// Arming again before a commit has taken the text replaces the earlier one; the two do not queue.
void throw_before_next_write(std::string what) {
    std::lock_guard guard(write_fault_mutex);
    write_fault = std::move(what);
}

void fail_next_read_back(std::string message) {
    std::lock_guard guard(read_back_fault_mutex);
    read_back_fault = std::move(message);
}

}  // namespace testing

}  // namespace pptx_file_head
