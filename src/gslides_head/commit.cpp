// Writing to a Google Slides deck. One run, in order: the deck read fresh
// and its pictures probed; slide edits compiled against a working copy and
// their pictures rendered or read and uploaded; charts of sessions (and
// charts the edits resized) rendered and uploaded; one batch update guarded
// by the revision the edits were compiled against; the deck read back to
// verify the charts; sessions closed or kept.
//
// Requests are only ever sent for the state of the deck they were compiled
// against: when an edit is dropped, the others are compiled again without
// it, and when the combined write is refused each edit is compiled again
// against a fresh read and guarded by that read's revision.
#include "gslides_head/commit.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "browser_bridge/state.h"
#include "core/text.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "gslides_head/commit_steps.h"
#include "gslides_head/inspect.h"
#include "gslides_head/sessions.h"
#include "platform/shell.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace gslides_head {
namespace {

namespace gc = gslides::client;
using chart_channel::Done;
using chart_channel::Status;
using commit_steps::CompiledEdit;

constexpr std::string_view kNoDeckNamed = "Pass presentation_url (a Google Slides URL) or a gslides: ref.";
constexpr std::string_view kNoChartData = "{} returned no chart data.";
constexpr std::string_view kLayoutNote =
    "the chart inserted as {} has layout problems at its placed size ({}): {}. Fix it with an edit on that "
    "chart_ref, or give it a larger frame.";
constexpr std::string_view kImageNotPrepared = "an image for this edit could not be prepared: {}";
constexpr std::string_view kNothingSent = "nothing from this edit was sent.";
constexpr std::string_view kRolledBack = "the edit was rolled back; the ops above are not in the presentation.";
constexpr std::string_view kOtherDeck = "{} belongs to a different presentation.";
constexpr std::string_view kExtensionChart =
    "this slide has a chart open in the Chrome extension ({}); save or close it there first, or edit it through {}.";
constexpr std::string_view kNoSuchImage = "{}: the presentation has no such image.";
constexpr std::string_view kCombinedRefused = "the combined write was refused ({}); edits were sent one by one.";
constexpr std::string_view kChartImagesRefused = "the chart images were refused: {}";
constexpr std::string_view kChartImagesNotSent = "the chart images were not sent: {}";
constexpr std::string_view kImageWriteRefused = "the image write was refused; see notes.";
constexpr std::string_view kNotSentAfterStop = "this edit was not sent: {}";
constexpr std::string_view kReadBackFailed = "written, but reading it back failed: {}";

// A compiled edit on its way to the deck.
struct Plan {
    CompiledEdit edit;
    std::vector<std::string> urls;  // the prepared picture of each pending image
    // False once the edit is dropped, because a picture could not be prepared or a second compile
    // failed. The plan stays in the list all the same, so positions in plans_ hold.
    bool ready = true;
    // Set only after a batch that contains the edit was accepted.
    bool applied = false;
};

// A chart an edit inserts: its plan and pending image, and its reference as
// the plan now stands.
struct InsertedChart {
    // A position in plans_, with `image` a position in that plan's images. Positions are kept
    // instead of pointers because plans_ grows and a plan's edit is replaced when it is compiled
    // again.
    std::size_t plan = 0;
    std::size_t image = 0;
    GSlidesRef ref;
    std::string png;
    std::optional<Json> placed_check;
};

// A chart picture replaced by its session's render.
struct ChartWrite {
    GSlidesRef ref;
    std::string png;
    Json request;
    std::size_t entry = 0;  // its chart entry
};

// The url stays empty until upload_chart_writes fills it in; a dry run never sends the request.
Json replace_image_request(const std::string& image_id) {
    return Json{{"replaceImage", {{"imageObjectId", image_id}, {"imageReplaceMethod", "CENTER_INSIDE"}, {"url", ""}}}};
}

Json failed_chart(std::string chart_ref, std::string error) {
    return Json{{"chart_ref", std::move(chart_ref)}, {"error", std::move(error)}, {"status", "failed"}};
}

// Takes the position counted from 0 and reports it counted from 1: index 0 becomes "edit": 1.
Json failed_edit(std::size_t index, std::string error, std::optional<std::string_view> note) {
    Json entry{{"edit", index + 1}, {"error", std::move(error)}};
    if (note) entry["note"] = *note;
    entry["status"] = "failed";
    return entry;
}

// The top-level element with the id on the slide, any kind.
const Element* element_on(const Deck& deck, std::string_view slide_id, std::string_view object_id) {
    const Page* page = deck.page(slide_id);
    if (!page) return nullptr;
    for (const Element& element : page->elements) {
        if (element.object_id == object_id) return &element;
    }
    return nullptr;
}

// A report without "found" or "illegalBreaks" leaves that place in the sentence blank.
std::string layout_note(const GSlidesRef& ref, const Json& report) {
    const Json* found = core::json_member(&report, "found");
    const Json* breaks = core::json_member(&report, "illegalBreaks");
    return fmt::format(kLayoutNote, ref.to_ref(), found && found->is_string() ? found->get<std::string>() : "",
                       breaks ? core::to_compact_json(*breaks) : "");
}

// Carries one commit from start to end and is used once. run() wraps steps() with the lock and the
// cleanup, and steps() fixes the order in which the other methods fill the members. Failures of a
// single edit or chart become entries in edit_entries_ or charts_ and the run goes on; only a
// failed Outcome or Status ends it.
class CommitRun {
   public:
    CommitRun(App app, CommitRequest request) : app_(std::move(app)), request_(std::move(request)) {}

    runtime::Task<Outcome<Json>> run() {
        auto id = presentation_of_request();
        if (!id.ok()) co_return id.take_error();
        id_ = std::move(*id);
        // Held until the cleanup below is done, so two commits cannot interleave their reads and
        // writes. It is taken after the id is known, so a request that names no deck fails without
        // waiting.
        runtime::AsyncMutex::Guard writing = co_await head().write_lock.lock();
        // Every way out, an exception too, closes what this run opened and
        // leaves nothing in the bucket.
        auto answer = co_await pptx_file_head::exception_as_failure(steps());
        // On success steps() has already settled the sessions, and some of them may have to stay
        // open. The uploads are deleted on both ways out; after a completed write the list is
        // already empty.
        if (!answer.ok()) co_await close_sessions_opened_here();
        co_await delete_uploads();
        co_return answer;
    }

   private:
    runtime::Task<Outcome<Json>> steps() {
        auto deck = co_await read(app_, id_);
        if (!deck.ok()) co_return deck.take_error();
        deck_ = std::move(*deck);
        // The probes tell which pictures carry chart data. chart_list and session_for both decide
        // by them.
        probes_ = co_await probe_pictures(app_, deck_);
        extension_charts_ = extension_charts(app_, id_);
        edits_ = Json::array();
        // A copy of its own, since resolve_chart_sources writes chart data into the ops. Positions
        // in edits_ match CompiledEdit::index.
        for (const Json& edit : request_.slide_edits) edits_.push_back(edit);
        auto sourced = co_await resolve_chart_sources();
        if (!sourced.ok()) co_return sourced.take_error();

        // Compiling changes working_, while deck_ stays as it was read, so that a rebuild can
        // start over from it.
        working_ = deck_;
        // Edits may read picture files an agent names.
        auto compile_edits = [this] { return gslides::compile::compile(working_, edits_); };
        std::vector<gslides::compile::EditPlan> plans = co_await runtime::run_blocking(compile_edits);
        co_await prepare_plans(std::move(plans));
        co_await rebuild_without_dropped_edits();
        // The list is made only after the rebuild, so an edit that was dropped no longer adds the
        // charts it would have resized.
        for (const std::string& text : chart_list()) co_await write_back(text);
        // Leaves before the chart pictures are uploaded and before anything is written to the
        // deck.
        if (request_.dry_run) co_return co_await dry_run_answer();

        co_await upload_chart_writes();
        co_await pptx_file_head::fault_before_write();
        auto wrote = co_await write();
        if (!wrote.ok()) co_return wrote.take_error();
        // Slides fetches a picture while it handles the batch update, so the uploads are of no use
        // once write() returns.
        co_await delete_uploads();
        // Must come before base_answer(), which copies charts_ as it stands at that moment.
        report_applied();
        Json answer = base_answer();
        if (written_) co_await read_back(answer);
        if (!request_.slide_edits.empty()) answer["slide_edits"] = edit_entries_;
        if (written_ && pptx_preview::google_deck_on_screen(id_)) {
            app_.channel.windows.shell.emit(pptx_preview::kFileChangedEvent, Json{{"preview_ref", preview_ref()}});
        }
        add_notes(answer);
        co_await settle_sessions();
        co_return answer;
    }

    // ---- 1. the presentation

    Outcome<std::string> presentation_of_request() const {
        std::string_view text;
        // A URL of only whitespace counts as absent, and a real one wins over the chart
        // references.
        if (request_.presentation_url && !core::trim_unicode_whitespace(*request_.presentation_url).empty()) {
            text = *request_.presentation_url;
        } else if (!request_.chart_refs.empty()) {
            // A chart reference serves as well, because presentation_id cuts it at the first
            // slash: "gslides:A/s1/i1" gives "A". References to other decks later in the list are
            // turned down in write_back.
            text = request_.chart_refs.front();
        } else {
            return bad_request(kNoDeckNamed);
        }
        auto id = gslides::presentation_id(text);
        if (!id.ok()) return bad_request(id.error());
        return std::move(*id);
    }

    std::string preview_ref() const { return std::string(kRefPrefix) + id_; }

    // ---- 6. inserts that take their chart from another chart

    runtime::Task<Status> resolve_chart_sources() {
        for (Json& edit : edits_) {
            // An edit of the wrong shape is passed over here and goes on to the compiler as it is.
            if (!edit.is_object() || !edit.contains("ops") || !edit["ops"].is_array()) continue;
            for (Json& op : edit["ops"]) {
                // An op that brings its own chart_data keeps it; from_chart_ref is then not looked
                // at.
                if (!op.is_object() || op.value("op", Json()) != "insert_chart" || op.contains("chart_data")) continue;
                const Json* from = core::json_member(&op, "from_chart_ref");
                if (!from || !from->is_string()) continue;
                const std::string source = from->get<std::string>();
                auto answer = co_await chart_data_of(source);
                // An unreadable source ends the whole commit, unlike an edit that fails to
                // compile. Nothing has been uploaded or written by then.
                if (!answer.ok()) co_return answer.take_error();
                const Json* chart = core::json_member(&*answer, "chart_data");
                if (!chart || !chart->is_object()) co_return bad_request(fmt::format(kNoChartData, source));
                op["chart_data"] = *chart;
            }
        }
        co_return Done{};
    }

    // The prefix picks the reader: a Google Slides reference, a reference into a presentation
    // file, or, for any other text, the chart channel, which gets the text unchanged.
    runtime::Task<Outcome<Json>> chart_data_of(const std::string& source) {
        if (source.starts_with(kRefPrefix)) {
            auto ref = GSlidesRef::parse(source);
            if (!ref.ok()) co_return bad_request(ref.error());
            co_return co_await chart_data(app_, std::move(*ref));
        }
        if (source.starts_with(pptx_file_head::kRefPrefix)) {
            auto ref = pptx_file::FileChartRef::parse(source);
            if (!ref.ok()) co_return bad_request(ref.error());
            co_return co_await pptx_file_head::chart_data(app_.channel, std::move(*ref));
        }
        auto reply = co_await chart_channel::run_chart_op(app_.channel, source, "get_chart_data", Json::object());
        if (!reply.ok()) co_return reply.take_error();
        // A reply without details passes as a null value here; the caller then insists on a
        // chart_data object.
        co_return reply->details.value_or(Json());
    }

    // ---- 8. pictures of the compiled edits

    runtime::Task<void> prepare_plans(std::vector<gslides::compile::EditPlan> plans) {
        // An edit that failed to compile gets an entry but no plan, so plans_ can be shorter than
        // edits_. To get from a plan to its edit use edit.index, not the plan's position.
        for (gslides::compile::EditPlan& plan : plans) {
            if (auto* failed = std::get_if<gslides::compile::Failed>(&plan)) {
                add_compile_failure(*failed);
                continue;
            }
            Plan prepared{std::move(std::get<gslides::compile::Compiled>(plan).edit), {}, true, false};
            const std::size_t at = plans_.size();
            // Lets a failure take back what the edit has added so far. If inserted_ holds 2 charts
            // and this edit adds 2 more before a later image fails, it is cut back to 2. This also
            // covers a chart that was rendered and listed but whose upload then failed.
            const std::size_t inserted_before = inserted_.size();
            for (std::size_t i = 0; i < prepared.edit.images.size(); ++i) {
                auto url = co_await prepare_image(at, i, prepared.edit.images[i]);
                if (!url.ok()) {
                    prepared.ready = false;
                    edit_entries_.push_back(failed_edit(
                        prepared.edit.index, fmt::format(kImageNotPrepared, url.error().message), kNothingSent));
                    inserted_.resize(inserted_before);
                    break;
                }
                prepared.urls.push_back(std::move(*url));
            }
            // Binding needs an address for each pending image, which only a plan that is still
            // ready has.
            if (prepared.ready) commit_steps::bind_pictures(prepared.edit, prepared.urls);
            // Unready plans are added too: `at` was handed to the inserted charts as this plan's
            // position and has to stay right for those that follow.
            plans_.push_back(std::move(prepared));
        }
    }

    // The ops listed are those that had compiled before the failing one. The note makes clear that
    // they did not reach the deck either.
    void add_compile_failure(const gslides::compile::Failed& failed) {
        Json entry = Json::object();
        if (!failed.ops.empty()) entry["applied_before_failure"] = failed.ops;
        entry["edit"] = failed.index + 1;
        entry["error"] = failed.message;
        if (!failed.ops.empty()) entry["note"] = kRolledBack;
        entry["status"] = "failed";
        edit_entries_.push_back(std::move(entry));
    }

    // The address of one pending image's picture.
    runtime::Task<Outcome<std::string>> prepare_image(std::size_t plan, std::size_t index,
                                                      const gslides::compile::PendingImage& image) {
        std::string png;
        if (const auto* chart = std::get_if<gslides::compile::ChartSource>(&image.source)) {
            auto drawn = co_await commit_steps::render_once(app_, chart->chart_data, image.frame);
            if (!drawn.ok()) co_return drawn.take_error();
            png = drawn->png.bytes;
            // The bytes were copied for the upload above, so the chart can keep its own for the
            // preview of a dry run.
            inserted_.push_back(InsertedChart{plan, index, GSlidesRef{id_, image.slide_id, image.object_id},
                                              std::move(drawn->png.bytes), std::move(drawn->placed_check)});
        } else {
            const auto& file = std::get<gslides::compile::FileSource>(image.source);
            auto read_png = co_await commit_steps::picture_file_png(file.path);
            if (!read_png.ok()) co_return read_png.take_error();
            png = std::move(*read_png);
        }
        // A dry run has rendered or read the picture by now, so faults in it still show, but it
        // gets a fixed address instead of an upload.
        if (request_.dry_run) co_return std::string(kDryRunPictureUrl);
        co_return co_await upload(app_, std::move(png), &uploads_);
    }

    // ---- 9. the edits compiled again without the dropped ones

    runtime::Task<void> rebuild_without_dropped_edits() {
        const std::size_t ready = ready_count();
        // Compared with the number of edits, not of plans, because a compile failure leaves no
        // plan. With 3 edits, one of them uncompilable, 2 ready plans out of 2 still lead to a
        // rebuild. When none was dropped, working_ is already right.
        if (ready == edits_.size()) co_return;
        // The first pass compiled later edits on top of ones that have since been dropped, so
        // their requests may count on changes that will not happen.
        working_ = deck_;
        for (std::size_t at = 0; at < plans_.size(); ++at) {
            Plan& plan = plans_[at];
            if (!plan.ready) continue;
            // The plans are compiled in order on the same working copy, so each one sees what the
            // ready edits before it did.
            auto again = co_await recompiled(working_, plan);
            if (!again.ok()) {
                plan.ready = false;
                edit_entries_.push_back(failed_edit(plan.edit.index, again.error(), kNothingSent));
                continue;
            }
            plan.edit = std::move(*again);
            follow_inserted_charts(at);
        }
    }

    // The plan's edit compiled again against `deck` (see commit_steps::recompile).
    runtime::Task<core::Result<CompiledEdit>> recompiled(Deck& deck, const Plan& plan) {
        const Json& edit = edits_[plan.edit.index];
        // The lambda borrows from this coroutine's frame, which stays alive while the blocking
        // call is awaited.
        auto compile_again = [&deck, &edit, &plan] {
            return commit_steps::recompile(deck, edit, plan.edit, plan.urls);
        };
        co_return co_await runtime::run_blocking(compile_again);
    }

    std::size_t ready_count() const {
        return static_cast<std::size_t>(
            std::count_if(plans_.begin(), plans_.end(), [](const Plan& p) { return p.ready; }));
    }

    // The inserted charts of a plan compiled again take their new ids.
    void follow_inserted_charts(std::size_t plan) {
        const CompiledEdit& edit = plans_[plan].edit;
        for (InsertedChart& chart : inserted_) {
            // The edit may have fewer images after the new compile; a chart beyond the end keeps
            // its old reference.
            if (chart.plan != plan || chart.image >= edit.images.size()) continue;
            chart.ref.slide = edit.images[chart.image].slide_id;
            chart.ref.image = edit.images[chart.image].object_id;
        }
    }

    // Says whether a plan belongs in the answer. For a dry run being ready is enough; a real run
    // also needs the edit to have been accepted by Slides.
    bool plan_counts(std::size_t plan) const {
        return plans_[plan].ready && (request_.dry_run || plans_[plan].applied);
    }

    // ---- 10, 11. charts written back

    std::vector<std::string> chart_list() const {
        // Starts with the charts asked for, then adds those whose picture a ready edit resized.
        // They need a new render because the old one was drawn for the old frame.
        std::vector<std::string> list = request_.chart_refs;
        for (const Plan& plan : plans_) {
            if (!plan.ready) continue;
            for (const auto& [slide_id, image_id] : plan.edit.resized_pictures) {
                const auto probe = probes_.find(image_id);
                // A resized picture without chart data is an ordinary image, with nothing to
                // render again.
                if (probe == probes_.end() || !probe->second.has_chart()) continue;
                const std::string text = GSlidesRef{id_, slide_id, image_id}.to_ref();
                // A chart that was both asked for and resized should be written once.
                if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
            }
        }
        return list;
    }

    // Checks, renders and queues one chart. Each way of failing leaves a "failed" entry and
    // returns, so the other charts still get their turn. What succeeds is only queued in
    // chart_writes_; the upload and the write come later.
    runtime::Task<void> write_back(const std::string& text) {
        auto parsed = GSlidesRef::parse(text);
        if (!parsed.ok()) {
            charts_.push_back(failed_chart(text, parsed.error()));
            co_return;
        }
        const GSlidesRef ref = std::move(*parsed);
        // Listed before the checks, so settle_sessions also deals with a chart that fails further
        // down.
        listed_refs_.push_back(ref);
        const std::string name = ref.to_ref();
        if (ref.presentation != id_) {
            charts_.push_back(failed_chart(name, fmt::format(kOtherDeck, name)));
            co_return;
        }
        // The map is keyed by slide, so a chart open in the extension holds back any chart on the
        // same slide.
        if (const auto open = extension_charts_.find(ref.slide); open != extension_charts_.end()) {
            charts_.push_back(failed_chart(name, fmt::format(kExtensionChart, open->second, open->second)));
            co_return;
        }
        // Has to come before the render, since it gives the session the frame the picture will
        // have.
        auto session = co_await session_for(ref);
        if (!session.ok()) {
            charts_.push_back(failed_chart(name, session.error().message));
            co_return;
        }
        auto rendered = co_await render(app_, ref);
        if (!rendered.ok()) {
            charts_.push_back(failed_chart(name, rendered.error().message));
            co_return;
        }
        Json entry{{"chart_ref", name},
                   {"png_px", Json{{"height", rendered->height}, {"width", rendered->width}}},
                   {"status", "rendered"}};
        // The layout check is an extra: without a label or a result the entry just lacks the
        // field.
        auto label = co_await session_label(app_, ref);
        if (label.ok()) {
            auto check = co_await pptx_file_head::placed_check(app_.channel, *label);
            if (check) entry["placed_check"] = std::move(*check);
        }
        // charts_.size() is read before the push below, so it is the position the new entry is
        // about to take. Swapping the two statements would point the write at the wrong entry.
        chart_writes_.push_back(
            ChartWrite{ref, std::move(rendered->bytes), replace_image_request(ref.image), charts_.size()});
        charts_.push_back(std::move(entry));
    }

    // A live session takes the picture's frame after the edits; without
    // one, a session is opened from the picture's chart data.
    runtime::Task<Status> session_for(const GSlidesRef& ref) {
        std::optional<Frame> frame;
        // Looked up in working_, not deck_, so that a picture resized by an edit is rendered at
        // its new size. It stays empty when the picture is not a top-level element there.
        if (const Element* element = element_on(working_, ref.slide, ref.image)) frame = element->frame;
        if (session_label_if_open(app_, ref)) {
            if (frame) set_session_frame(ref, frame);
            co_return Done{};
        }
        const auto probe = probes_.find(ref.image);
        if (probe == probes_.end()) co_return Failure{404, fmt::format(kNoSuchImage, ref.to_ref())};
        if (!probe->second.has_chart()) {
            const Element* picture = element_on(deck_, ref.slide, ref.image);
            // The picture is taken from the deck as read, as the probe was; an empty element
            // stands in when it is not at the top level of its slide.
            co_return no_payload(ref, picture ? *picture : Element{}, probe->second);
        }
        // Held to the end of the method, so the opening of a session does not overlap with another
        // one under the same lock.
        runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
        auto opened = co_await open_session(app_, ref, frame, probe->second.chart_data, false);
        if (!opened.ok()) co_return opened.take_error();
        // Noted so that a failed run, or a dry run, can close it again.
        opened_here_.push_back(ref);
        co_return Done{};
    }

    // ---- 12. a dry run

    runtime::Task<Outcome<Json>> dry_run_answer() {
        for (const ChartWrite& write : chart_writes_) {
            auto preview = co_await pptx_file_head::write_dry_run_preview(write.png);
            if (preview) charts_[write.entry]["preview_png"] = std::move(*preview);
        }
        // Each chart picture is one request, on top of the requests of the ready edits: 2 charts
        // and edits with 3 and 1 requests make 6.
        std::size_t requests = chart_writes_.size();
        for (const Plan& plan : plans_) {
            if (plan.ready) requests += plan.edit.requests.size();
        }
        for (const InsertedChart& chart : inserted_) {
            if (!plan_counts(chart.plan)) continue;
            Json entry{{"chart_ref", chart.ref.to_ref()}, {"inserted", true}};
            auto preview = co_await pptx_file_head::write_dry_run_preview(chart.png);
            if (preview) entry["preview_png"] = std::move(*preview);
            entry["status"] = "rendered";
            charts_.push_back(std::move(entry));
        }
        for (const Plan& plan : plans_) {
            if (plan.ready) edit_entries_.push_back(edit_result(plan.edit, "planned"));
        }
        sort_edit_entries();
        // Closing discards what the sessions hold that was not written.
        // A save keeps the sessions of its charts, even those opened here.
        if (!request_.save) {
            // Also closes sessions that were open before this run, not only those opened by it.
            for (const ChartWrite& write : chart_writes_) co_await close(app_, write.ref);
        }
        // Covers what the loop above did not: sessions opened here whose chart never became a
        // chart write. When saving, those of the chart writes are spared.
        co_await close_sessions_opened_here(request_.save);
        Json answer = base_answer();
        answer["requests"] = requests;
        // Numbered by the working copy, because a slide that an edit adds exists only there.
        answer["slides_changed"] = slides_changed(working_);
        if (!request_.slide_edits.empty()) answer["slide_edits"] = edit_entries_;
        co_return answer;
    }

    // The entries are copied in, so a later change to charts_ has to be assigned again, as
    // read_back does.
    Json base_answer() const {
        return Json{{"charts", charts_},
                    {"dry_run", request_.dry_run},
                    {"presentation_url",
                     editor_url(app_, id_)},
                    {"preview_ref", preview_ref()},
                    {"written", written_}};
    }

    // ---- 13. chart uploads

    runtime::Task<void> upload_chart_writes() {
        // Charts whose upload fails fall out of chart_writes_ and keep a "failed" entry. Whatever
        // looks at chart_writes_ afterwards, from the requests to the sessions, therefore sees
        // only charts with an address.
        std::vector<ChartWrite> uploaded;
        for (ChartWrite& write : chart_writes_) {
            auto url = co_await upload(app_, write.png, &uploads_);
            if (!url.ok()) {
                Json& entry = charts_[write.entry];
                entry["error"] = url.error().message;
                entry["status"] = "failed";
                continue;
            }
            write.request["replaceImage"]["url"] = std::move(*url);
            uploaded.push_back(std::move(write));
        }
        chart_writes_ = std::move(uploaded);
    }

    // ---- 14 to 16. the write

    Json chart_requests() const {
        Json requests = Json::array();
        for (const ChartWrite& write : chart_writes_) requests.push_back(write.request);
        return requests;
    }

    runtime::Task<Status> write() {
        Json requests = Json::array();
        // Counts what could be sent separately: one for each ready edit and one for the chart
        // images together. 2 edits and 3 chart images make 3 parts.
        std::size_t parts = chart_writes_.empty() ? 0 : 1;
        for (const Plan& plan : plans_) {
            if (!plan.ready) continue;
            ++parts;
            for (const Json& request : plan.edit.requests) requests.push_back(request);
        }
        // The images follow the edits, so a picture is first resized and then filled with the
        // render made for its new frame.
        for (Json& request : chart_requests()) requests.push_back(std::move(request));
        if (requests.empty()) co_return Done{};
        // Slides applies a batch as a whole or not at all, and the revision makes it refuse when
        // the deck has moved on since deck_ was read. After a refusal the edits can therefore be
        // sent again one by one without being applied twice.
        auto sent = co_await gc::batch_update(app_.google, id_, std::move(requests), deck_.revision_id);
        if (sent.ok()) {
            for (Plan& plan : plans_) plan.applied = plan.ready;
            charts_written_ = !chart_writes_.empty();
            written_ = true;
            co_return Done{};
        }
        gc::GError error = sent.take_error();
        // Only an Api refusal with at least two parts is worth splitting. A single part would only
        // be sent again as it was, and errors such as a revision conflict end the commit.
        if (!error.is<gc::Api>() || parts < 2) co_return head_failure(std::move(error));
        notes_.push_back(fmt::format(kCombinedRefused, error.message()));
        co_await send_one_by_one();
        // Succeeds even if no single edit went through; the entries and notes then say what
        // happened to each.
        co_return Done{};
    }

    // Each edit compiled again against the deck as it now is and guarded by
    // that revision; the chart images last, guarded the same way. A moved
    // revision ends it: what is left is reported as not sent.
    runtime::Task<void> send_one_by_one() {
        // The reason nothing more may be sent, set by a failed read or a revision conflict. The
        // ready plans after it are then reported with this reason.
        std::optional<std::string> stopped;
        for (std::size_t at = 0; at < plans_.size(); ++at) {
            Plan& plan = plans_[at];
            if (!plan.ready) continue;
            if (stopped) {
                edit_entries_.push_back(failed_edit(plan.edit.index, fmt::format(kNotSentAfterStop, *stopped), {}));
                continue;
            }
            // Read anew for each edit, because an edit that was accepted just before has changed
            // the deck and its revision.
            auto fresh = co_await read(app_, id_);
            if (!fresh.ok()) {
                stopped = fresh.error().message;
                edit_entries_.push_back(failed_edit(plan.edit.index, fmt::format(kNotSentAfterStop, *stopped), {}));
                continue;
            }
            auto again = co_await recompiled(*fresh, plan);
            if (!again.ok()) {
                edit_entries_.push_back(failed_edit(plan.edit.index, again.error(), kNothingSent));
                continue;
            }
            // A copy, since the compiled edit is still needed whole for the plan once the batch is
            // accepted.
            Json requests(again->requests);
            auto sent = co_await gc::batch_update(app_.google, id_, std::move(requests), fresh->revision_id);
            if (sent.ok()) {
                // The plan takes over the version that was sent, so the report and the ids of
                // inserted charts match the deck.
                plan.edit = std::move(*again);
                plan.applied = true;
                written_ = true;
                follow_inserted_charts(at);
                continue;
            }
            const std::string message = sent.error().message();
            if (sent.error().is<gc::RevisionConflict>()) {
                stopped = message;
                edit_entries_.push_back(failed_edit(plan.edit.index, fmt::format(kNotSentAfterStop, message), {}));
                continue;
            }
            // Any other refusal concerns this edit alone, and the loop goes on with the next.
            edit_entries_.push_back(failed_edit(plan.edit.index, message, {}));
        }
        co_await send_chart_images(stopped);
    }

    runtime::Task<void> send_chart_images(const std::optional<std::string>& stopped) {
        if (chart_writes_.empty()) co_return;
        if (stopped) {
            notes_.push_back(fmt::format(kChartImagesNotSent, *stopped));
            co_return;
        }
        // The image requests name their pictures by id and are not compiled again; the read is
        // there for the current revision.
        auto fresh = co_await read(app_, id_);
        if (!fresh.ok()) {
            notes_.push_back(fmt::format(kChartImagesNotSent, fresh.error().message));
            co_return;
        }
        auto sent = co_await gc::batch_update(app_.google, id_, chart_requests(), fresh->revision_id);
        if (!sent.ok()) {
            notes_.push_back(fmt::format(kChartImagesRefused, sent.error().message()));
            co_return;
        }
        charts_written_ = true;
        written_ = true;
    }

    runtime::Task<void> delete_uploads() {
        // The list is emptied before the first deletion, so the second call in run() does not
        // delete the same uploads again.
        std::vector<gc::Upload> uploads = std::exchange(uploads_, {});
        for (gc::Upload& upload : uploads) co_await gc::delete_upload(app_.google, std::move(upload));
    }

    // ---- 18 to 20. what was applied and written

    void report_applied() {
        // Failures were entered as they happened and the applied edits only now, so the sort below
        // is what restores the order of the request.
        for (const Plan& plan : plans_) {
            if (!plan.applied) continue;
            edit_entries_.push_back(edit_result(plan.edit, "applied"));
            for (const std::string& note : plan.edit.notes) notes_.push_back(note);
        }
        sort_edit_entries();
        for (const ChartWrite& write : chart_writes_) {
            Json& entry = charts_[write.entry];
            // With charts still in chart_writes_, this is false only when the combined write was
            // refused and the images did not go through on their own either.
            if (charts_written_) {
                entry["status"] = "written";
            } else {
                entry["error"] = kImageWriteRefused;
                entry["status"] = "failed";
            }
        }
        for (const InsertedChart& chart : inserted_) {
            if (!plan_counts(chart.plan)) continue;
            // An inserted chart has no write of its own: it is in the deck exactly when its edit
            // was applied.
            charts_.push_back(Json{{"chart_ref", chart.ref.to_ref()}, {"inserted", true}, {"status", "written"}});
            if (chart.placed_check) notes_.push_back(layout_note(chart.ref, *chart.placed_check));
        }
    }

    void sort_edit_entries() {
        // Compares the numbers that failed_edit, add_compile_failure and edit_result store under
        // "edit".
        std::stable_sort(edit_entries_.begin(), edit_entries_.end(), [](const Json& a, const Json& b) {
            return a.value("edit", std::size_t{0}) < b.value("edit", std::size_t{0});
        });
    }

    // ---- 21. reading the deck back

    runtime::Task<void> read_back(Json& answer) {
        auto back = co_await read(app_, id_);
        if (!back.ok()) {
            // Only a note, because the deck is already written. The charts keep their "written"
            // status but get no "verified" field.
            notes_.push_back(fmt::format(kReadBackFailed, back.error().message));
            co_return;
        }
        const ProbeMap probes = co_await probe_pictures(app_, *back);
        for (Json& entry : charts_) {
            if (entry.value("status", "") == "written") verify(entry, probes);
        }
        // Replaces the copy that base_answer() made before the entries were verified.
        answer["charts"] = charts_;
        const Json changed = slides_changed(*back);
        // Numbers are taken from the deck as it is now, since added or removed slides shift those
        // that follow.
        answer["slides_changed"] = changed;
        if (!request_.slide_edits.empty()) {
            if (!changed.empty()) {
                const std::vector<std::uint64_t> numbers = changed.get<std::vector<std::uint64_t>>();
                answer["slides_after"] = inspect_json(*back, numbers, probes).value("slides", Json::array());
            }
            answer["slide_count"] = back->slides.size();
        }
        answer["revision_id"] = back->revision_id ? Json(*back->revision_id) : Json();
    }

    // Checks that the chart data can be read from the picture now in the deck. "missing" means no
    // probe for the picture, "none" a picture without chart data, "unreadable" any other probe
    // without a chart; only "png" counts as verified.
    static void verify(Json& entry, const ProbeMap& probes) {
        auto ref = GSlidesRef::parse(entry.value("chart_ref", ""));
        const auto probe = ref.ok() ? probes.find(ref->image) : probes.end();
        std::string_view payload = "missing";
        if (probe != probes.end()) {
            payload = probe->second.has_chart()                     ? "png"
                      : probe->second.kind == Probe::Kind::no_chart ? "none"
                                                                    : "unreadable";
        }
        entry["payload"] = payload;
        entry["verified"] = payload == "png";
        if (probe != probes.end() && probe->second.has_chart()) {
            if (auto title = pptx_file::chart_title(probe->second.chart_data)) entry["title"] = std::move(*title);
        }
    }

    // Sorted numbers of the slides the run touched, in `deck`.
    Json slides_changed(const Deck& deck) const {
        // Ids are collected first and turned into numbers afterwards. The sets remove repeats and
        // sort, so slides 5, 2 and 5 give [2, 5]. An id the deck does not have, such as that of a
        // deleted slide, is left out.
        std::set<std::string> ids;
        for (std::size_t at = 0; at < plans_.size(); ++at) {
            if (plan_counts(at) && plans_[at].edit.slide_id) ids.insert(*plans_[at].edit.slide_id);
        }
        // Replaced pictures count for a dry run as if they had been sent, otherwise only if they
        // were.
        if (request_.dry_run || charts_written_) {
            for (const ChartWrite& write : chart_writes_) ids.insert(write.ref.slide);
        }
        for (const InsertedChart& chart : inserted_) {
            if (plan_counts(chart.plan)) ids.insert(chart.ref.slide);
        }
        std::set<std::uint64_t> numbers;
        for (const std::string& id : ids) {
            if (const Page* page = deck.page(id)) numbers.insert(page->number);
        }
        return Json(std::vector<std::uint64_t>(numbers.begin(), numbers.end()));
    }

    void add_notes(Json& answer) {
        if (notes_.empty()) return;
        // unique() removes only neighbours, hence the sort; a note that several edits share
        // appears once.
        std::sort(notes_.begin(), notes_.end());
        notes_.erase(std::unique(notes_.begin(), notes_.end()), notes_.end());
        answer["notes"] = notes_;
    }

    // ---- 25. sessions

    bool is_chart_write(const GSlidesRef& ref) const {
        return std::any_of(chart_writes_.begin(), chart_writes_.end(),
                           [&ref](const ChartWrite& write) { return write.ref == ref; });
    }

    bool written_back(const GSlidesRef& ref) const { return charts_written_ && is_chart_write(ref); }

    // Without save the session of each listed chart is closed, written or not. With save it stays
    // open: a written chart is marked as having no unsaved edits, while one that failed keeps its
    // mark, so its changes are not taken for written.
    runtime::Task<void> settle_sessions() {
        for (const GSlidesRef& ref : listed_refs_) {
            if (written_back(ref) && request_.save) {
                set_session_edited(ref, false);
            } else if (!request_.save) {
                co_await close(app_, ref);
            }
        }
    }

    // `keep_chart_writes`: the sessions of the charts to write back stay.
    runtime::Task<void> close_sessions_opened_here(bool keep_chart_writes = false) {
        for (const GSlidesRef& ref : opened_here_) {
            if (keep_chart_writes && is_chart_write(ref)) continue;
            co_await close(app_, ref);
        }
    }

    App app_;
    CommitRequest request_;
    std::string id_;
    Deck deck_;     // as read at the start
    Deck working_;  // as the ready edits leave it
    ProbeMap probes_;
    std::unordered_map<std::string, std::string> extension_charts_;  // slide id -> the extension's chart reference
    // The request's edits with chart_data filled in; the source for each new compile.
    Json edits_;
    std::vector<Plan> plans_;
    std::vector<InsertedChart> inserted_;
    std::vector<GSlidesRef> listed_refs_;  // the chart list's references that parse
    std::vector<GSlidesRef> opened_here_;
    std::vector<ChartWrite> chart_writes_;
    std::vector<gc::Upload> uploads_;
    // Only ever appended to, because ChartWrite::entry holds positions in it.
    std::vector<Json> charts_;
    std::vector<Json> edit_entries_;
    std::vector<std::string> notes_;
    bool charts_written_ = false;
    // True once any batch was accepted; the read back and the event to the preview depend on it.
    bool written_ = false;
};

}  // namespace

runtime::Task<Outcome<Json>> commit(App app, CommitRequest request) {
    // The object lives in this coroutine's frame until run() has finished, which its own
    // coroutines rely on.
    CommitRun run(std::move(app), std::move(request));
    co_return co_await run.run();
}

// Used with "planned" for a dry run and "applied" for a real one. Notes, op and slide id appear
// only when the edit has them.
Json edit_result(const gslides::compile::CompiledEdit& plan, std::string_view status) {
    Json entry{{"edit", plan.index + 1}};
    if (!plan.notes.empty()) entry["notes"] = plan.notes;
    if (plan.op) entry["op"] = *plan.op;
    entry["ops"] = plan.ops;
    if (plan.slide_id) entry["slide_id"] = *plan.slide_id;
    entry["status"] = status;
    return entry;
}

}  // namespace gslides_head
