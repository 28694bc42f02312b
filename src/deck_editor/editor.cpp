// The deck editor's actions and tools.
#include "deck_editor/deck_editor.h"

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "deck_editor/editor_parts.h"
#include "mcp/inspection_lines.h"
#include "mcp/listing_lines.h"
#include "mcp/reply_lines.h"
#include "pptx_file/package.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "slide_render/picture_pool.h"
#include "slide_render/slide_render.h"
#include "workspaces/mcp_log.h"
#include "workspaces/projects.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace deck_editor {
namespace {

// run_command may name run_command or batch again; this far and no further.
constexpr unsigned kMaxNesting = 2;

Json tool_names() {
    Json names = Json::array();
    for (std::string_view name : kToolNames) names.push_back(name);
    return names;
}

std::string tool_names_text() { return fmt::format("{}", fmt::join(kToolNames, ", ")); }

// A Linux path may hold any bytes but JSON text must be UTF-8. Bad bytes become U+FFFD, so the
// result is for showing and may no longer open the file.
std::string path_text(const std::filesystem::path& path) { return core::to_utf8_lossy(path.string()); }

// A count that is missing or not an unsigned number reads as 0, which makes inspect_slide refuse
// every index.
std::uint32_t slide_count_of(const Json& inspected) {
    const Json* count = core::json_member(&inspected, "slide_count");
    return count && count->is_number_unsigned() ? count->get<std::uint32_t>() : 0;
}

// "values: {...}" of a chart's data, when it has values.
void append_values(std::string& block, const std::optional<Json>& chart_data) {
    if (!chart_data) return;
    if (auto values = pptx_file::chart_values(*chart_data)) {
        block += "\nvalues: ";
        block += mcp::reply_lines::json_line(*values);
    }
}

// Chart reference -> the chart's values, for every chart picture of the deck
// whose data reads. Blocking.
core::Result<Json> chart_values_of(const pptx_file::Package& package, const std::string& file_id) {
    // A package whose charts cannot be listed fails the whole call, while a single chart without
    // readable data or values is only left out below.
    auto charts = TRY(package.charts());
    Json values = Json::object();
    for (const pptx_file::ChartInfo& info : charts) {
        if (!info.chart_data) continue;
        auto found = pptx_file::chart_values(*info.chart_data);
        if (!found) continue;
        // list_charts passes the file id of the same deck it hands to list_package, so the keys
        // name the file as the listing's deck does.
        const pptx_file::FileChartRef ref{file_id, info.picture.slide_id, info.picture.shape_id};
        values[ref.to_ref()] = std::move(*found);
    }
    return values;
}

// The index counts from 0: a deck of three slides takes 0 to 2, and the message for 3 names both
// numbers.
core::Status slide_exists(const slide_render::Deck& deck, std::uint64_t index) {
    if (index >= deck.slides.size()) return core::fail(kIndexOutsideText, index, deck.slides.size());
    return {};
}

// A job for the picture threads and where its answer arrives: the job sends
// what `work` returns, once, even after the call stopped waiting for it.
template <typename Value>
struct PictureJob {
    std::function<void()> job;
    runtime::OneshotReceiver<Value> answer;
};

// The job owns the sender and the work, the caller keeps the receiver. The work must be copyable,
// because std::function copies what it holds.
template <typename Value, typename Work>
PictureJob<Value> picture_job(Work work) {
    auto [sender, receiver] = runtime::make_oneshot<Value>();
    // std::function needs a copyable callable. Through the shared pointer all copies of the job
    // use the one sender.
    auto shared_sender = std::make_shared<runtime::OneshotSender<Value>>(std::move(sender));
    // The result of send is dropped on purpose: when the call has stopped waiting, nobody is left
    // to tell.
    return {[shared_sender, work = std::move(work)] { static_cast<void>(shared_sender->send(work())); },
            std::move(receiver)};
}

}  // namespace

core::Result<Call> parse_call(const Json& payload) {
    if (!payload.is_object()) return core::fail("the editor call is not a JSON object");
    // Absent and wrongly typed members both give no value, so the check below treats a numeric
    // requestId like a missing one, while a wrongly typed workspaceId or tool is simply taken as
    // not given.
    auto text = [&payload](std::string_view key) -> std::optional<std::string> {
        const Json* value = core::json_member(&payload, key);
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    };
    Call call;
    auto id = text("requestId");
    auto action = text("action");
    auto path = text("path");
    if (!id || !action || !path) return core::fail("the editor call lacks requestId, action or path");
    call.request_id = std::move(*id);
    call.action = std::move(*action);
    call.path = std::move(*path);
    call.workspace_id = text("workspaceId").value_or("");
    call.tool = text("tool");
    // The arguments are copied whatever their type; run_tool later refuses anything but an object
    // or null.
    if (const Json* args = core::json_member(&payload, "args")) call.args = *args;
    return call;
}

// The deck and Markdown tests come first; the rest compares the extension in lower case, so
// "Plan.DOCX" is a document and a name without an extension is other.
FileKind file_kind(const std::filesystem::path& path) {
    if (pptx_preview::is_deck_package(path)) return FileKind::deck;
    if (pptx_preview::is_markdown(path)) return FileKind::markdown;
    const std::string extension = core::ascii_lower(path.extension().string());
    if (extension == ".docx" || extension == ".docm" || extension == ".dotx") return FileKind::document;
    if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xltx") return FileKind::workbook;
    return FileKind::other;
}

// The settle time is read from services_, not from the parameter, which has been moved from by
// then. This relies on services_ being declared before decks_.
Editor::Editor(Services services)
    : services_(std::move(services)), decks_(std::make_shared<LoadedDecks>(services_.settle)) {}

// Runs the deck cache on the blocking pool, because it may have to read and unpack the file. path
// and need are taken by value and live in the coroutine's frame, which lets the lambda refer to
// them while this coroutine is suspended.
runtime::Task<core::Result<std::shared_ptr<const LoadedDeck>>> Editor::load(std::string path, Need need) {
    auto read = [this, &path, &need]() -> core::Result<std::shared_ptr<const LoadedDeck>> {
        // An exception from reading becomes a failed result here, so callers handle one kind of
        // error and can put it into their reply.
        try {
            return decks_->load(path, need);
        } catch (const std::exception& failure) {
            return core::fail("Could not read {}: {}", path, failure.what());
        }
    };
    co_return co_await runtime::run_blocking(read);
}

// The relay hands over canonical paths of files it found on disk, .pptm and
// .potx among them, so the deck is named without the routes' .pptx check.
runtime::Task<core::Result<Json>> Editor::inspect(std::string path, std::vector<std::uint64_t> slides) {
    // Slide numbers passed on here count from 1, unlike the editor's own indexes: open asks for 1,
    // and inspect_slide for its index plus one. Only the package is needed, so no pictures are
    // asked for.
    auto loaded = co_await load(path, Need::package);
    if (!loaded.ok()) co_return loaded.take_error();
    auto inspected =
        co_await pptx_file_head::inspect_package(pptx_file_head::deck_at(path), (*loaded)->package, std::move(slides));
    if (!inspected.ok()) co_return core::fail(inspected.error().message);
    co_return std::move(*inspected);
}

// A picture of one slide as PNG bytes, drawn on the slide renderer's picture
// threads (bounded like the front end's slide pictures) or, without them, on
// the blocking pool.
//
// With picture threads, a deck kept with its pictures is first asked for in
// the picture job itself, so that an agent's run of pictures of one unchanged
// file goes to its picture thread and back, not through the blocking pool
// for the file's stamp first. Only an idle thread takes that job, so it never
// waits in the queue, nor takes a place there; with every thread busy, or a
// job that finds no such deck, the call goes the way below, which reads the
// file and answers a cached picture without a picture thread.
runtime::Task<core::Result<slide_render::Png>> Editor::draw_slide(std::string path, std::uint64_t index,
                                                                   std::uint32_t width) {
    // First try: the job looks for a kept deck and draws from it in one trip to a picture thread.
    if (services_.pictures) {
        // Nothing when the file has no kept deck with pictures.
        using Kept = std::optional<core::Result<slide_render::Png>>;
        // The job has three outcomes. No value means there is no usable kept deck and the slower
        // way below goes on; an error, such as an index outside the deck, ends the call; a picture
        // is the answer. Everything is captured by value, as the job may still run when the call
        // has stopped waiting.
        auto kept = picture_job<Kept>([decks = decks_, path, index, width]() -> Kept {
            const std::shared_ptr<const LoadedDeck> loaded = decks->unchanged(path);
            if (!loaded || !loaded->pictures) return std::nullopt;
            if (auto outside = slide_exists(*loaded->pictures, index); !outside.ok()) return outside.take_error();
            return slide_render::png(*loaded->pictures, index, width);
        });
        // When no thread is idle the job is not taken, and the call goes straight on to the slower
        // way.
        if (services_.pictures->try_run_idle(kept.job)) {
            // A wait that runs out ends the call here and does not start a second drawing through
            // the slower way.
            auto answered = co_await kept.answer.receive(services_.picture_wait, "the slide picture");
            if (!answered.ok()) co_return answered.take_error();
            // The dereferences go through the wait's result and then the optional; what is
            // returned is the job's own result, a picture or an error.
            if (*answered) co_return std::move(**answered);
        }
    }
    auto loaded = co_await load(path, Need::pictures);
    if (!loaded.ok()) co_return loaded.take_error();
    std::shared_ptr<const slide_render::Deck> deck = (*loaded)->pictures;
    // Checked before the cache and the drawing, both of which take the index as given.
    if (auto outside = slide_exists(*deck, index); !outside.ok()) co_return outside.take_error();
    // Cached pictures are found by deck revision, slide and width, so the same slide at another
    // width is a separate entry. A hit takes no place on the picture threads.
    if (auto hit = slide_render::cached_png(deck->revision, index, width)) co_return std::move(*hit);
    // The drawing owns the deck: a picture job may outlive the call.
    auto draw = [deck, index, width] { return slide_render::png(*deck, index, width); };
    if (services_.pictures) {
        auto drawing = picture_job<core::Result<slide_render::Png>>(draw);
        // A pool that does not accept the job makes the call fail at once with a text asking to
        // try again, so it does not pile up more waiting calls.
        if (!services_.pictures->try_run(drawing.job)) co_return core::fail(std::string(kPicturesBusyText));
        co_return co_await drawing.answer.receive(services_.picture_wait, "the slide picture");
    }
    co_return co_await runtime::run_blocking(draw);
}

// The current slide changes and no file does. A kept deck that the file's
// stamp vouches for tells the slide count; otherwise only the slide list is
// unpacked, not the deck the next picture or inspection will read anyway.
runtime::Task<Json> Editor::go_to_slide(const Call& call, const Json& args) {
    // No fallback is passed, whereas inspect_slide and render_slide fall back to the current
    // slide: going to a slide has to name one.
    auto index = slide_index(args, std::nullopt);
    if (!index.ok()) co_return failure(index.error());
    // Runs on the blocking pool, since both the check of the kept deck and the reading touch the
    // file. TRY leaves only this lambda, and its error comes out as the failed slides result.
    auto count = [this, &call]() -> core::Result<std::size_t> {
        if (auto kept = decks_->unchanged(call.path)) return TRY(kept->package->slides()).size();
        auto bytes = core::read_file_bytes(call.path);
        if (!bytes.ok()) return core::fail(pptx_file_head::kCouldNotReadText, call.path, bytes.error());
        return TRY(pptx_file::Package::read_slides(*bytes)).size();
    };
    auto slides = co_await runtime::run_blocking(count);
    if (!slides.ok()) co_return failure(slides.error());
    // A refused index returns before set_current, so the current slide stays as it was.
    if (*index >= *slides) co_return failure(fmt::format(kIndexOutsideText, *index, *slides));
    set_current(call, *index);
    // Index 2 of five slides reads "current slide: 3 of 5 (index 2)".
    co_return success(fmt::format("current slide: {} of {} (index {})", *index + 1, *slides, *index));
}

runtime::Task<Json> Editor::list_charts(const std::string& path) {
    auto loaded = co_await load(path, Need::package);
    if (!loaded.ok()) co_return failure(loaded.error());
    // Shared ownership keeps the package alive across both waits, even when a "close" drops the
    // kept deck meanwhile.
    const std::shared_ptr<const pptx_file::Package> package = (*loaded)->package;
    pptx_file_head::Deck deck = pptx_file_head::deck_at(path);
    // Copied before the deck is moved into list_package on the next line.
    const std::string file_id = deck.file_id;
    auto listed = co_await pptx_file_head::list_package(std::move(deck), package);
    if (!listed.ok()) co_return failure(listed.error().message);
    // A second pass over the same package, on the blocking pool, gathers the values that are then
    // merged with the listing into one text.
    auto collect = [&package, &file_id] { return chart_values_of(*package, file_id); };
    auto values = co_await runtime::run_blocking(collect);
    if (!values.ok()) co_return failure(values.error());
    co_return success(chart_listing(*listed, *values));
}

runtime::Task<Json> Editor::get_chart(const std::string& path, const Json& args) {
    // The reference is checked before the deck is loaded, so a bad argument costs no reading of
    // the file.
    auto ref = chart_ref_in(args, path);
    if (!ref.ok()) co_return failure(ref.error());
    auto loaded = co_await load(path, Need::package);
    if (!loaded.ok()) co_return failure(loaded.error());
    const std::shared_ptr<const pptx_file::Package> package = (*loaded)->package;
    auto find = [&package, &ref] { return package->find_chart(ref->slide_id, ref->shape_id); };
    auto info = co_await runtime::run_blocking(find);
    if (!info.ok()) co_return failure(info.error());
    // The text grows in up to three parts: the summary, the values, and the data in the form
    // update_chart takes. The last two appear only when the chart's data yields them.
    std::string text = mcp::tools::format_file_chart(pptx_file::chart_summary(*info, ref->file_id));
    append_values(text, info->chart_data);
    if (info->chart_data) {
        if (auto data = pptx_file::chart_edit_data(*info->chart_data)) {
            text += "\ndata (update_chart args): " + mcp::reply_lines::json_line(*data);
        }
    }
    co_return success(text);
}

// One flag serves the whole editor, not each project. The next open that succeeds takes it and
// clears it; a failed one leaves it set.
void Editor::note_created_workspace() {
    std::lock_guard lock(mutex_);
    created_workspace_ = true;
}

// Returns a copy, so the caller can use it without holding the lock. It locks mutex_ itself and
// must not be called with it held.
std::optional<Editor::Current> Editor::current(const std::string& workspace_id) const {
    std::lock_guard lock(mutex_);
    auto found = current_.find(workspace_id);
    if (found == current_.end()) return std::nullopt;
    return found->second;
}

// Index 0 when the project has nothing open or has another file open: a remembered slide applies
// only to its own file. Paths are compared as written, without resolving links.
std::uint64_t Editor::current_slide(const Call& call) const {
    auto open = current(call.workspace_id);
    return open && open->file == std::filesystem::path(call.path) ? open->slide : 0;
}

void Editor::set_current(const Call& call, std::optional<std::uint64_t> slide) {
    std::lock_guard lock(mutex_);
    // A project seen for the first time gets an empty entry, whose path differs from the call's,
    // so the next line fills it in. Switching to another file goes the same way and starts again
    // at slide 0.
    Current& open = current_[call.workspace_id];
    if (open.file != std::filesystem::path(call.path)) open = Current{call.path, 0};
    // Without a slide, an entry for the same file keeps the one it has.
    if (slide) open.slide = *slide;
}

// Sorts out the file kind before the action, so that every action below deals with a deck. The
// call is taken by value: this frame owns it while open, run_tool and the tools under them work on
// references to it.
runtime::Task<Json> Editor::answer(Call call) {
    switch (file_kind(call.path)) {
        case FileKind::deck:
            break;
        case FileKind::document:
            co_return failure(std::string(kDocumentRefusedText));
        case FileKind::workbook:
            co_return failure(std::string(kWorkbookRefusedText));
        case FileKind::markdown:
            co_return failure(std::string(workspaces::kMarkdownRefusedText));
        case FileKind::other:
            co_return failure(fmt::format(kOtherFileText, call.path));
    }
    // "create" is handled exactly like "open", which inspects the file, so the file must exist by
    // then.
    if (call.action == "open" || call.action == "create") co_return co_await open(call);
    if (call.action == "tools") {
        Json reply = success(tool_list().dump(2));
        reply["tools"] = tool_list();
        co_return reply;
    }
    if (call.action == "save") co_return success("saved: every change is already written to the file.");
    if (call.action == "close") {
        {
            std::lock_guard lock(mutex_);
            auto found = current_.find(call.workspace_id);
            // The entry goes only when the project has this very file open; closing another file
            // leaves the open one and its slide alone.
            if (found != current_.end() && found->second.file == std::filesystem::path(call.path)) current_.erase(found);
        }
        // Done whichever file the project has open, and by path alone: another project working on
        // the same file loses the kept deck too and loads it again when next needed.
        decks_->drop(call.path);
        co_return success(fmt::format("closed {}", call.path));
    }
    if (call.action == "call") {
        if (!call.tool) co_return failure(fmt::format(kUnknownToolText, "(none)", tool_names_text()));
        co_return co_await run_tool(call, *call.tool, call.args, 0);
    }
    co_return failure(fmt::format(kActionText, call.action));
}

runtime::Task<Json> Editor::open(const Call& call) {
    // Slide 1 is enough here: the reply takes only the slide count from the inspection, which also
    // proves that the deck can be read before anything is recorded.
    std::vector<std::uint64_t> first{1};
    auto inspected = co_await inspect(call.path, std::move(first));
    if (!inspected.ok()) co_return failure(inspected.error());
    // An explicit 0, not an empty value, so that reopening the same file goes back to its first
    // slide.
    set_current(call, std::uint64_t{0});
    if (services_.remember_opened) services_.remember_opened(call.workspace_id, call.path);
    const std::uint32_t slides = slide_count_of(*inspected);
    Json reply = success(fmt::format("opened {}: {} slide{}\ntools: {}", call.path, slides, slides == 1 ? "" : "s",
                                     tool_names_text()));
    reply["kind"] = "deck";
    reply["slide_count"] = slides;
    reply["tools"] = tool_names();
    bool created = false;
    {
        std::lock_guard lock(mutex_);
        // Read and cleared in one step under the lock, so of two opens at the same time only one
        // reports the new project.
        created = std::exchange(created_workspace_, false);
    }
    reply["created_workspace"] = created;
    // A call without a project skips the lookup. That case and a failed lookup both give a null
    // workspace_root, and the open still succeeds.
    auto root = call.workspace_id.empty() ? core::Result<std::filesystem::path>(core::fail(""))
                                          : workspaces::workspace_root(call.workspace_id);
    reply["workspace_root"] = root.ok() ? Json(path_text(*root)) : Json();
    co_return reply;
}

// Runs one tool by name. Reading tools answer from the kept deck or a picture, editing tools go
// through an EditRun, and run_command calls back in here with depth raised by one.
runtime::Task<Json> Editor::run_tool(const Call& call, std::string_view tool, const Json& given, unsigned depth) {
    if (!given.is_null() && !given.is_object()) co_return failure("args must be an object.");
    // Missing arguments count as an empty object, so the code below can look up members without
    // testing for null.
    const Json args = given.is_null() ? Json::object() : given;
    const std::string path = call.path;

    if (tool == "inspect_presentation") {
        auto slides = slide_numbers(args);
        if (!slides.ok()) co_return failure(slides.error());
        auto inspected = co_await inspect(path, std::move(*slides));
        if (!inspected.ok()) co_return failure(inspected.error());
        co_return success(mcp::tools::deck_text(*inspected));
    }
    // Both tools end in a picture. inspect_slide puts the slide's text before it, and the two
    // differ again when the drawing fails.
    if (tool == "inspect_slide" || tool == "render_slide") {
        auto index = slide_index(args, current_slide(call));
        if (!index.ok()) co_return failure(index.error());
        auto width = picture_width(args);
        if (!width.ok()) co_return failure(width.error());
        std::vector<std::string> lines;
        if (tool == "inspect_slide") {
            // The index counts from 0 and the inspection from 1: index 2 asks for slide 3.
            std::vector<std::uint64_t> wanted{*index + 1};
            auto inspected = co_await inspect(path, std::move(wanted));
            if (!inspected.ok()) co_return failure(inspected.error());
            const std::uint32_t count = slide_count_of(*inspected);
            // Checked after the inspection, because the slide count comes from its result.
            if (*index >= count) co_return failure(fmt::format(kIndexOutsideText, *index, count));
            const Json* slides = core::json_member(&*inspected, "slides");
            // Only one slide was asked for, so the first entry is the one wanted.
            if (slides && slides->is_array() && !slides->empty()) lines = mcp::tools::slide_lines(slides->front());
        }
        auto png = co_await draw_slide(path, *index, *width);
        if (!png.ok()) {
            // Without its picture render_slide has nothing to give and fails. inspect_slide still
            // has the text, so it succeeds with a line saying why the picture is missing.
            if (tool == "render_slide") co_return failure(png.error());
            lines.push_back(fmt::format("  picture: unavailable ({})", png.error()));
            co_return success(mcp::reply_lines::join(lines));
        }
        lines.push_back(fmt::format("picture: slide {} (index {}), {} px wide", *index + 1, *index, *width));
        Json reply = success(mcp::reply_lines::join(lines));
        // One dereference is for the result, the other for the shared pointer. The bytes belong to
        // the picture cache as well, so they are only read here, and png keeps them alive until
        // they are encoded.
        const std::vector<std::uint8_t>& bytes = **png;
        reply["image_png"] = crypto::base64_encode(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        co_return reply;
    }
    if (tool == "go_to_slide") co_return co_await go_to_slide(call, args);
    if (tool == "list_charts") co_return co_await list_charts(path);
    if (tool == "get_chart") co_return co_await get_chart(path, args);
    if (tool == "list_commands") {
        std::vector<std::string> lines;
        for (const Json& entry : tool_list()) {
            lines.push_back(fmt::format("{}: {}", entry["function"]["name"].get<std::string>(),
                                        entry["function"]["description"].get<std::string>()));
        }
        co_return success(mcp::reply_lines::join(lines));
    }
    if (tool == "run_command") {
        const Json* command = core::json_member(&args, "command");
        if (!command || !command->is_string()) co_return failure("run_command needs command: a tool name from list_commands.");
        // The relayed call enters at depth 0. A run_command there and another at depth 1 still
        // run; a third, at depth 2, is refused, though any other tool is accepted at that depth.
        // This bounds the recursion.
        if (depth >= kMaxNesting) co_return failure("run_command may not nest further.");
        const Json* inner = core::json_member(&args, "args");
        // Absent arguments become null, which the nested run_tool turns into an empty object.
        const Json inner_args = inner ? *inner : Json();
        // run_tool takes the name as a view, so the string has to live in this frame until the
        // nested call is done.
        const std::string name = command->get<std::string>();
        co_return co_await run_tool(call, name, inner_args, depth + 1);
    }
    if (tool == "batch" || is_edit_tool(tool)) {
        // The run starts from the current slide, but nothing here writes a new one back: only open
        // and go_to_slide set it.
        EditRun run(services_.channel, services_.chart_from_spec, path, current_slide(call));
        if (tool == "batch") {
            // A batch and a single edit differ only in planning. Either way a failed plan ends in
            // give_up and never reaches commit, so nothing is written for it.
            auto planned = co_await run.plan_batch(args);
            if (!planned.ok()) co_return co_await run.give_up(planned.error());
        } else {
            auto planned = co_await run.plan(tool, args, 0);
            if (!planned.ok()) co_return co_await run.give_up(planned.error());
        }
        co_return co_await run.commit();
    }
    // Also reached by a wrong name inside run_command; the reply lists the valid tools so that the
    // caller can correct itself.
    co_return failure(fmt::format(kUnknownToolText, tool, tool_names_text()));
}

}  // namespace deck_editor
