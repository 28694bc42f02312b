// Writing to a Google Docs document. One run, under the head's write lock:
// the document read and its pictures probed; every edit planned against
// that one read (charts rendered on the way) and checked against the edits
// accepted before it; the requests ordered so that no edit moves the text
// another one addresses; chart pictures uploaded; one batch update guarded
// by the read's revision; the uploads deleted whatever happened; the
// document read back and each new chart verified.
#include "gdocs_head/commit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/text.h"
#include "gdocs/gdocs.h"
#include "gdocs_head/commit_plan.h"
#include "gdocs_head/render.h"
#include "gdocs_head/requests.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "gslides_head/commit.h"
#include "platform/shell.h"
#include "pptx_file_head/commit.h"
#include "pptx_file_head/renderer_windows.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/view.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

namespace gc = gslides::client;

constexpr std::string_view kOtherDocument = "{} belongs to a different document.";
constexpr std::string_view kImageGone = "{}: the document has no image {} any more.";
constexpr std::string_view kNoChartData =
    "{}: this image carries no Plotwright chart data. Replace it with insert_chart and its start_index/end_index.";
constexpr std::string_view kInsertChartRange =
    "insert_chart needs index, or start_index and end_index for the text it replaces.";
constexpr std::string_view kSourceWithoutChart = "{} carries no chart data in this document.";
constexpr std::string_view kInsertChartNeedsData =
    "insert_chart needs chart, chart_data, chart_data_path or from_chart_ref.";
// This text and the next list the names in is_text_edit plus insert_chart, so a new op has to be
// added to all three places.
constexpr std::string_view kNotAnEdit =
    "{} is not a document edit. Use replace_all_text, replace_range, insert_text, delete_range, insert_chart, "
    "set_paragraph_style, format_text, set_bullets, or chart_ref.";
constexpr std::string_view kEditNeedsOp =
    "a document edit needs op (replace_all_text, replace_range, insert_text, delete_range, insert_chart, "
    "set_paragraph_style, format_text, set_bullets) or chart_ref.";
constexpr std::string_view kCheckText = "check: {}";
constexpr std::string_view kPlacedCheckText = "check: {} at {}×{} pt";
constexpr std::string_view kFoundNothing = "edits[{}] replace_all_text found nothing to replace.";
constexpr std::string_view kReadBackFailed = "written, but reading it back failed: {}";
// A check whose `found` is no text.
constexpr std::string_view kUnnamedProblems = "problems";
// A picture on the page keeps at least this size when it is drawn again.
constexpr double kMinChartSidePt = 36;

// An entry starts as prepared and ends as planned, unchanged or applied. A failed entry keeps that
// status to the end, because the later steps change only prepared ones.
constexpr std::string_view kFailed = "failed";
constexpr std::string_view kPrepared = "prepared";

bool is_text_edit(std::string_view op) {
    static constexpr std::string_view kTextEdits[] = {"insert_text",        "delete_range", "replace_range",
                                                      "replace_all_text",   "format_text",  "set_bullets",
                                                      "set_paragraph_style"};
    return std::find(std::begin(kTextEdits), std::end(kTextEdits), op) != std::end(kTextEdits);
}

// A member of another type counts as missing, so a numeric chart_ref or op is treated as if it had
// not been given.
const Json* string_member(const Json& object, std::string_view key) {
    const Json* found = core::json_member(&object, key);
    return found && found->is_string() ? found : nullptr;
}

std::string found_text(const Json& check) {
    const Json* found = string_member(check, "found");
    return found ? found->get<std::string>() : std::string(kUnnamedProblems);
}

// The outcome of one edit, written into the answer as an object whose
// members are in ascending key order.
struct Entry {
    // A view, so it may only be set to literals or the constants above, which outlive the entry.
    std::string_view status = kPrepared;
    std::string error;
    std::vector<std::string> ops;
    // Set only for replace_all_text after a write; 0 is reported too, and differs from an absent
    // count.
    std::optional<std::int64_t> occurrences;
    std::optional<std::string> chart_ref;
    std::optional<bool> verified;
    std::optional<std::string> preview_png;

    // Members are inserted in alphabetical order, so a new one belongs at its place in the
    // alphabet. The number given is the zero-based position in the edits; the answer counts from
    // 1.
    Json to_json(std::size_t number) const {
        Json entry = Json::object();
        if (chart_ref) entry["chart_ref"] = *chart_ref;
        entry["edit"] = number + 1;
        if (status == kFailed) entry["error"] = error;
        if (occurrences) entry["occurrences"] = *occurrences;
        // A failed edit shows its error in place of ops. For a text edit that succeeded, ops is an
        // empty list.
        if (status != kFailed) entry["ops"] = ops;
        if (preview_png) entry["preview_png"] = *preview_png;
        entry["status"] = status;
        if (verified) entry["verified"] = *verified;
        return entry;
    }
};

// What planning made of one edit: its plan and the texts of its render.
struct Planned {
    TextPlan plan;
    std::vector<std::string> ops;
};

// The id is used for the URL segment and the mark before it is moved into the call, so those steps
// cannot be placed after it.
runtime::Task<gc::GResult<Json>> send_batch(gc::Google google, std::string document_id, Json body) {
    auto segment = gc::id_segment(document_id);
    if (!segment.ok()) co_return segment.take_error();
    google.access.mark_document(document_id);
    std::string url = google.access.endpoints().docs_base() + "/" + *segment + ":batchUpdate";
    auto calling = gc::call(google, std::move(document_id), "POST", std::move(url), std::move(body));
    auto reply = co_await std::move(calling);
    co_return reply;
}

// A reply's count of replaced occurrences: 0 unless a non-negative integer.
std::int64_t occurrences_in(const Json& reply) {
    const Json* count = core::json_member(core::json_member(&reply, "replaceAllText"), "occurrencesChanged");
    if (!count || !count->is_number_integer()) return 0;
    if (count->is_number_unsigned()) {
        const auto value = count->get<std::uint64_t>();
        // The value is compared while still unsigned, because a count above INT64_MAX would not
        // fit the signed result. Such a count gives 0, a signed -1 also gives 0, and 3 stays 3.
        return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
    }
    return std::max<std::int64_t>(count->get<std::int64_t>(), 0);
}

// State of a single commit, filled step by step: the document and its chart data first, then one
// entry per edit and the accepted plans, then the batch, the uploads and the notes. Later steps
// rely on the earlier ones, so an object serves one run only.
class DocsCommitRun {
   public:
    DocsCommitRun(App app, std::optional<std::string> document_url, std::vector<Json> edits, bool dry_run)
        : app_(std::move(app)), document_url_(std::move(document_url)), edits_(std::move(edits)), dry_run_(dry_run) {}

    runtime::Task<Outcome<Json>> run() {
        // The id is settled before the lock is taken, so a call that names no document fails
        // without waiting for other writers.
        auto id = target();
        if (!id.ok()) co_return id.take_error();
        id_ = std::move(*id);
        // The guard lives until the coroutine ends, so reading, writing, clean-up and reading back
        // all happen before another holder of this lock can start.
        runtime::AsyncMutex::Guard writing = co_await head().write_lock.lock();
        // Every way out, an exception too, leaves nothing in the bucket.
        auto answer = co_await pptx_file_head::exception_as_failure(steps());
        // C++ allows no co_await inside a catch handler, so the exception is first turned into a
        // failure value and the clean-up follows as an ordinary step.
        co_await delete_uploads();
        co_return answer;
    }

   private:
    // ---- 1. the document

    Outcome<std::string> target() const {
        // The view points into document_url_ or into an edit. Both are members that outlive this
        // function, so nothing is copied.
        std::string_view text;
        if (document_url_ && !core::trim_unicode_whitespace(*document_url_).empty()) {
            text = *document_url_;
        } else {
            // Without a usable address, the first edit with a chart_ref names the document. Later
            // refs to another document do not change the target; plan_chart_edit refuses them one
            // by one.
            const auto named = std::find_if(edits_.begin(), edits_.end(),
                                            [](const Json& edit) { return string_member(edit, "chart_ref"); });
            if (named == edits_.end()) return Failure{400, std::string(kNoDocumentText)};
            text = string_member(*named, "chart_ref")->get_ref<const std::string&>();
        }
        auto id = gdocs::document_id(text);
        if (!id.ok()) return Failure{400, id.error()};
        return std::move(*id);
    }

    // A refused edit is only noted in its entry and the others go on. A failed read, upload or
    // write ends the whole run with a Failure.
    runtime::Task<Outcome<Json>> steps() {
        auto doc = co_await gdocs_head::read(app_, id_);
        if (!doc.ok()) co_return doc.take_error();
        doc_ = std::move(*doc);
        // Chart data found in the pictures, by image id. Planning draws on it both to redraw a
        // chart and to copy one through from_chart_ref.
        charts_ = co_await probe_images(app_, doc_);

        // One entry per edit must exist before planning, since refuse and accept write to entries_
        // by position.
        entries_.resize(edits_.size());
        for (std::size_t k = 0; k < edits_.size(); ++k) {
            auto planned = co_await plan_edit(k);
            if (!planned.ok()) {
                refuse(k, planned.take_error().message);
                continue;
            }
            accept(k, std::move(*planned));
        }
        // Sorting comes before the uploads so that pictures are uploaded in the order their edits
        // are written. Each plan keeps its edit number, which leads back to its entry afterwards.
        order_for_writing(positionals_);
        auto addresses = co_await picture_addresses();
        if (!addresses.ok()) co_return addresses.take_error();
        // Needs the addresses, because each chart request carries the one its picture is fetched
        // from.
        batch_ = batch_requests(formatting_, positionals_, replaces_, *addresses);

        // The batch is empty when there were no edits or none was accepted. The answer then still
        // lists each refusal, and no error is returned for the run.
        if (dry_run_ || batch_.requests.empty()) co_return unsent_answer();
        co_await pptx_file_head::fault_before_write();
        auto written = co_await write();
        if (!written.ok()) co_return written.take_error();
        co_return co_await written_answer(std::move(*written));
    }

    // ---- 4, 5. planning

    void refuse(std::size_t k, std::string error) {
        entries_[k].status = kFailed;
        entries_[k].error = std::move(error);
    }

    // Files the plan under its kind. Only positional plans are checked for overlap, and only
    // against accepted ones, so a refused edit never blocks a later one. When two edits clash, the
    // earlier in the caller's list wins.
    void accept(std::size_t k, Planned planned) {
        if (auto* positional = std::get_if<Positional>(&planned.plan)) {
            if (auto refused = overlap(*positional, positionals_)) {
                refuse(k, std::move(*refused));
                return;
            }
            positionals_.push_back(std::move(*positional));
        } else if (auto* formatting = std::get_if<Formatting>(&planned.plan)) {
            formatting_.push_back(std::move(*formatting));
        } else {
            replaces_.push_back(std::move(std::get<SearchReplace>(planned.plan)));
        }
        // Reached only by accepted edits, so an edit refused for overlap does not report the texts
        // of its render.
        entries_[k].ops = std::move(planned.ops);
    }

    runtime::Task<core::Result<Planned>> plan_edit(std::size_t k) {
        // This reference is held across co_await, which is sound only while edits_ is never
        // resized or reassigned during a run.
        const Json& edit = edits_[k];
        // chart_ref is tested before op, so an edit that has both is handled as a redraw and its
        // op is ignored.
        if (const Json* chart_ref = string_member(edit, "chart_ref")) {
            co_return co_await plan_chart_edit(k, chart_ref->get<std::string>());
        }
        const Json* op = string_member(edit, "op");
        if (!op) co_return core::fail(std::string(kEditNeedsOp));
        const std::string name = op->get<std::string>();
        // insert_chart is not in the is_text_edit table and has to be picked out before that test,
        // or it would be refused as an unknown op.
        if (name == "insert_chart") co_return co_await plan_insert_chart(k);
        if (!is_text_edit(name)) co_return core::fail(fmt::format(kNotAnEdit, name));
        auto plan = plan_text_edit(name, edit, k, doc_);
        if (!plan.ok()) co_return plan.take_error();
        co_return Planned{std::move(*plan), {}};
    }

    // An existing chart picture drawn again, at its own size and place.
    runtime::Task<core::Result<Planned>> plan_chart_edit(std::size_t k, std::string chart_ref) {
        const Json& edit = edits_[k];
        auto ref = gdocs::GDocsRef::parse(chart_ref);
        if (!ref.ok()) co_return ref.take_error();
        // Image ids mean something only within their own document, so the document part is
        // compared before the image is looked up.
        if (ref->document != id_) co_return core::fail(fmt::format(kOtherDocument, chart_ref));
        const auto image = std::find_if(doc_.images.begin(), doc_.images.end(),
                                        [&ref](const Image& candidate) { return candidate.object_id == ref->image; });
        if (image == doc_.images.end()) co_return core::fail(fmt::format(kImageGone, chart_ref, ref->image));
        Json chart_data;
        // New data in the edit wins over the data found in the picture. A chart_data that is no
        // object is passed over, and the picture's own data is used.
        if (const Json* given = core::json_member(&edit, "chart_data"); given && given->is_object()) {
            chart_data = *given;
        } else if (const auto probed = charts_.find(ref->image); probed != charts_.end()) {
            chart_data = probed->second;
        } else {
            co_return core::fail(fmt::format(kNoChartData, chart_ref));
        }
        // Each side is raised on its own, so a picture of 20×100 pt is drawn at 36×100 pt and its
        // proportions change.
        const double width = std::max(image->width_pt, kMinChartSidePt);
        const double height = std::max(image->height_pt, kMinChartSidePt);
        const Json* given_ops = core::json_member(&edit, "ops");
        Json ops = given_ops && given_ops->is_array() ? *given_ops : Json::array();
        const EmuSize size{pt_to_emu(width), pt_to_emu(height)};
        auto rendered = co_await render(app_, std::move(chart_data), std::move(ops), size);
        if (!rendered.ok()) co_return rendered.take_error();
        std::vector<std::string> texts = std::move(rendered->applied);
        if (rendered->check) texts.push_back(fmt::format(kCheckText, found_text(*rendered->check)));
        // An inline picture takes up one index in the document. One at index 57 gives the range 57
        // to 58, so the new chart replaces exactly the old picture.
        Positional positional{Insert{Insert::Chart{std::move(rendered->png), width, height}}, k, image->start_index,
                              image->start_index + 1};
        co_return Planned{std::move(positional), std::move(texts)};
    }

    // A new chart at an index, or in place of a range's text.
    runtime::Task<core::Result<Planned>> plan_insert_chart(std::size_t k) {
        const Json& edit = edits_[k];
        // Each result has two layers: the outer one says whether the argument could be read, the
        // inner one whether it was given at all. That is why the values are taken out with a
        // double star below.
        auto start = int_arg(edit, "start_index", doc_);
        if (!start.ok()) co_return start.take_error();
        auto end = int_arg(edit, "end_index", doc_);
        if (!end.ok()) co_return end.take_error();
        auto index = int_arg(edit, "index", doc_);
        if (!index.ok()) co_return index.take_error();
        std::int64_t from = 0;
        std::int64_t to = 0;
        // A full range wins even when index is given as well. start_index 12 with end_index 20
        // replaces that text, and index 12 alone gives the empty range 12 to 12, which replaces
        // nothing. Half a range is refused, with or without index.
        if (*start && *end) {
            from = **start;
            to = **end;
        } else if (!*start && !*end && *index) {
            from = to = **index;
        } else {
            co_return core::fail(std::string(kInsertChartRange));
        }
        // Checked before the chart is rendered, so a bad position costs no drawing.
        if (auto refused = check_range(doc_, from, to)) co_return core::fail(std::move(*refused));
        auto chart_data = chart_to_insert(edit);
        if (!chart_data.ok()) co_return chart_data.take_error();

        const auto [width, height] = chart_size(edit, doc_, *chart_data);
        const EmuSize size{pt_to_emu(width), pt_to_emu(height)};
        auto rendered = co_await render(app_, std::move(*chart_data), Json::array(), size);
        if (!rendered.ok()) co_return rendered.take_error();
        std::vector<std::string> texts = std::move(rendered->applied);
        if (rendered->check) {
            // The size is shown in whole points: 467.6 by 262.4 reads "468×262 pt". The plan
            // itself keeps the unrounded values.
            texts.push_back(fmt::format(kPlacedCheckText, found_text(*rendered->check),
                                        static_cast<std::int64_t>(std::llround(width)),
                                        static_cast<std::int64_t>(std::llround(height))));
        }
        Positional positional{Insert{Insert::Chart{std::move(rendered->png), width, height}}, k, from, to};
        co_return Planned{std::move(positional), std::move(texts)};
    }

    // An object in chart_data wins over from_chart_ref. A copied chart must be in this document
    // and uses the data found at the start of the run, so it does not pick up changes that another
    // edit makes to the same chart.
    core::Result<Json> chart_to_insert(const Json& edit) const {
        if (const Json* given = core::json_member(&edit, "chart_data"); given && given->is_object()) return *given;
        const Json* source = string_member(edit, "from_chart_ref");
        if (!source) return core::fail(std::string(kInsertChartNeedsData));
        const std::string text = source->get<std::string>();
        auto ref = gdocs::GDocsRef::parse(text);
        if (!ref.ok()) return ref.take_error();
        if (ref->document == id_) {
            if (const auto probed = charts_.find(ref->image); probed != charts_.end()) return probed->second;
        }
        return core::fail(fmt::format(kSourceWithoutChart, text));
    }

    // ---- 7. the pictures' addresses

    // Edit number -> the address Google fetches its chart from, in the order
    // the edits are written. A dry run leaves previews instead of uploading.
    runtime::Task<Outcome<std::map<std::size_t, std::string>>> picture_addresses() {
        std::map<std::size_t, std::string> urls;
        for (const Positional& positional : positionals_) {
            const auto* chart = std::get_if<Insert::Chart>(&positional.insert.what);
            if (!chart) continue;
            if (dry_run_) {
                auto preview = co_await pptx_file_head::write_dry_run_preview(chart->png);
                // A preview that could not be written is simply left out of the entry; the dry run
                // goes on.
                if (preview) entries_[positional.edit].preview_png = std::move(*preview);
                // A fixed address takes the place of an upload, so the batch can still be built
                // and its requests counted.
                urls[positional.edit] = std::string(gslides_head::kDryRunPictureUrl);
                continue;
            }
            auto uploaded = co_await gc::upload_png(app_.google, chart->png);
            if (!uploaded.ok()) {
                co_await delete_uploads();
                co_return gslides_head::head_failure(uploaded.take_error());
            }
            urls[positional.edit] = uploaded->url;
            // Recorded as soon as it exists, so that delete_uploads finds it whichever way the run
            // ends. The address is copied out first, because the upload is moved here.
            uploads_.push_back(std::move(*uploaded));
        }
        co_return urls;
    }

    runtime::Task<void> delete_uploads() {
        // The list is emptied before the first delete. This may run after a failed upload, after
        // the write and again at the end of run, and each upload is still handed to delete_upload
        // only once.
        std::vector<gc::Upload> uploads = std::exchange(uploads_, {});
        for (gc::Upload& upload : uploads) co_await gc::delete_upload(app_.google, std::move(upload));
    }

    // ---- 8, 9. answers without a write

    std::map<std::string, Json> base_answer() const {
        return {{"document_url", document_url(app_, id_)}, {"dry_run", dry_run_}, {"preview_ref", preview_ref(id_)},
                {"requests", batch_.requests.size()},      {"title", doc_.title}, {"written", written_}};
    }

    Json entries_json() const {
        Json list = Json::array();
        for (std::size_t k = 0; k < entries_.size(); ++k) list.push_back(entries_[k].to_json(k));
        return list;
    }

    static Json object_of(std::map<std::string, Json> members) {
        Json object = Json::object();
        for (auto& [key, value] : members) object[key] = std::move(value);
        return object;
    }

    Json unsent_answer() {
        // Without a dry run this point is reached only with an empty batch, hence "unchanged".
        const std::string_view settled = dry_run_ ? "planned" : "unchanged";
        for (Entry& entry : entries_) {
            if (entry.status == kPrepared) entry.status = settled;
        }
        std::map<std::string, Json> answer = base_answer();
        answer["edits"] = entries_json();
        return object_of(std::move(answer));
    }

    // ---- 10, 11. the write

    runtime::Task<Outcome<Json>> write() {
        // The revision of the first read goes along, so indexes planned against that text are not
        // applied to a document that has changed since.
        Json body = gc::batch_update_body(batch_.requests, doc_.revision_id);
        auto sent = co_await send_batch(app_.google, id_, std::move(body));
        // The pictures must stay up until the batch has been answered, because Google fetches them
        // while carrying it out. Deleting them before looking at the result covers success and
        // failure alike.
        co_await delete_uploads();
        if (!sent.ok()) {
            // A conflict gets its own status, 409, so a caller can tell it from other failures.
            // Nothing was written, and the edits have to be planned again on a fresh read.
            if (sent.error().is<gc::RevisionConflict>()) co_return Failure{409, std::string(kConflictText)};
            co_return gslides_head::head_failure(sent.take_error());
        }
        // Set only after Google has accepted the batch; base_answer reports it, so it must come
        // before written_answer runs.
        written_ = true;
        co_return std::move(*sent);
    }

    // ---- 12 to 16. after the write

    runtime::Task<Outcome<Json>> written_answer(Json reply) {
        const Json* given = core::json_member(&reply, "replies");
        const Json replies = given && given->is_array() ? *given : Json::array();
        std::map<std::size_t, std::string> new_pictures;
        // Replies stand in the order of the requests, so a request's position in the batch finds
        // its reply, and the pair's second number finds the edit. A reply that is missing or has
        // no id leaves the edit without a chart_ref.
        for (const auto& [position, k] : batch_.pictures) {
            if (position >= replies.size()) continue;
            const Json* id = core::json_member(core::json_member(&replies[position], "insertInlineImage"), "objectId");
            if (id && id->is_string()) new_pictures[k] = id->get<std::string>();
        }
        for (std::size_t j = 0; j < replaces_.size() && batch_.first_replace; ++j) {
            // The replace requests stand together in the batch. If the first is request 4, the
            // second entry of replaces_ has its reply at position 5.
            const std::size_t at = *batch_.first_replace + j;
            const std::int64_t count = at < replies.size() ? occurrences_in(replies[at]) : 0;
            const std::size_t k = replaces_[j].edit;
            entries_[k].occurrences = count;
            // The number in this note is the zero-based position in the edits, so edits[0] is the
            // entry whose "edit" is 1. The edit still counts as applied.
            if (count == 0) notes_.push_back(fmt::format(kFoundNothing, k));
        }

        std::map<std::string, Json> answer = base_answer();
        auto back = co_await gdocs_head::read(app_, id_);
        ChartDataMap charts_after;
        if (back.ok()) {
            charts_after = co_await probe_images(app_, *back);
            answer["revision_id"] = core::json_or_null(back->revision_id);
            answer["end_index"] = back->end_index;
        } else {
            // The answer then lacks revision_id and end_index, and each new chart is reported with
            // verified false, because there is nothing to compare it with.
            notes_.push_back(fmt::format(kReadBackFailed, back.error().message));
        }
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            Entry& entry = entries_[k];
            if (entry.status != kPrepared) continue;
            entry.status = "applied";
            const auto picture = new_pictures.find(k);
            if (picture == new_pictures.end()) continue;
            // The picture was inserted anew and has a new id. After a redraw, callers have to go
            // on with this ref and not the one they passed in.
            entry.chart_ref = fmt::format("{}{}/{}", kRefPrefix, id_, picture->second);
            // True when the chart's data was found in the new picture on reading back, not merely
            // because Google returned an id.
            entry.verified = charts_after.contains(picture->second);
        }
        answer["edits"] = entries_json();
        if (!notes_.empty()) answer["notes"] = notes_;
        // Only a preview that is showing this document has to be told to reload.
        if (pptx_preview::google_deck_on_screen(id_)) {
            app_.channel.windows.shell.emit(pptx_preview::kFileChangedEvent, Json{{"preview_ref", preview_ref(id_)}});
        }
        co_return object_of(std::move(answer));
    }

    App app_;
    std::optional<std::string> document_url_;
    std::vector<Json> edits_;
    bool dry_run_ = false;
    std::string id_;
    Doc doc_;
    ChartDataMap charts_;
    // Runs parallel to edits_: the entry at position k belongs to the edit at position k.
    std::vector<Entry> entries_;
    // The accepted plans by kind. Each holds its edit's number, since sorting and grouping lose
    // the caller's order.
    std::vector<Formatting> formatting_;
    std::vector<Positional> positionals_;
    std::vector<SearchReplace> replaces_;
    Batch batch_;
    // Uploads not yet deleted; empty again once run has finished.
    std::vector<gc::Upload> uploads_;
    std::vector<std::string> notes_;
    bool written_ = false;
};

}  // namespace

runtime::Task<Outcome<Json>> commit(App app, std::optional<std::string> document_url, std::vector<Json> edits,
                                    bool dry_run) {
    // The run object lives in this coroutine's frame, so the member coroutines that use it stay
    // valid while they are suspended. It must therefore be awaited here and not returned as a
    // task.
    DocsCommitRun run(std::move(app), std::move(document_url), std::move(edits), dry_run);
    co_return co_await run.run();
}

}  // namespace gdocs_head
