/*
 * Turns what a caller gives, a path or a reference, into a known deck, and reads that deck or one
 * chart of it. A path is validated and registered under its id by deck_at(); a reference is cut
 * down to an id that path_for_id() looks up, first in the map in head() and then in the Recent
 * list. read_chart() builds on that lookup and on read_package(), which in turn uses read_deck().
 * The map is touched only under files_mutex, and decks are read on the blocking pool.
 */
#include "pptx_file_head/head.h"

#include "core/text.h"
#include "pptx_preview/file_facts.h"
#include "pptx/shapes.h"
#include "pptx/slides.h"
#include "pptx/opc.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file_head/preview_hooks.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <exception>

namespace pptx_file_head {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownIdText =
    "No presentation with id {} is known to Hub. Call list_charts with file_path to read the deck first.";

// A blank text counts as not given.
std::optional<std::string> given(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string lossy = core::to_utf8_lossy(*text);
    const std::string_view trimmed = core::trim_unicode_whitespace(lossy);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void remember_deck(const std::string& file_id, const std::string& path) {
    Head& state = head();
    std::lock_guard guard(state.files_mutex);
    state.files[file_id] = path;
}

}  // namespace

Head& head() {
    // Built on the first call and shared by the whole process; the language makes that first
    // construction thread-safe.
    static Head state;
    return state;
}

std::string file_name_of(const fs::path& path) {
    return path.has_filename() ? core::to_utf8_lossy(path.filename().string()) : std::string();
}

runtime::Task<Outcome<Deck>> resolve(std::optional<std::string> file_path, std::optional<std::string> preview_ref) {
    // A path wins over a reference when both are given, and a blank one falls through to the
    // reference. Trimming serves only this test: the path is validated as it was given.
    if (file_path && !core::trim_unicode_whitespace(core::to_utf8_lossy(*file_path)).empty()) {
        auto check = [path = *file_path] { return pptx_preview::validate_pptx_path(path); };
        auto checked = co_await runtime::run_blocking(std::move(check));
        if (!checked.ok()) co_return bad_request(checked.error());
        co_return deck_at(*checked);
    }
    if (auto reference = given(preview_ref)) {
        std::string id = *reference;
        if (id.size() > 9 && id.starts_with(kRefPrefix)) id.erase(0, kRefPrefix.size());
        // Keeps only the deck's id, so a chart ref works as a deck reference too: "abc/256/4"
        // becomes "abc". Without a "/", find() returns npos and the whole text stays.
        id = id.substr(0, id.find('/'));
        auto path = co_await path_for_id(id);
        if (!path.ok()) co_return path.take_error();
        co_return Deck{std::move(id), std::move(*path)};
    }
    co_return bad_request(std::string(kNoDeckText));
}

Deck deck_at(const fs::path& canonical) {
    Deck deck{pptx_preview::preview_id(canonical), pptx_preview::path_text(canonical)};
    // Registering the deck lets later references that carry only its id find the path again.
    remember_deck(deck.file_id, deck.path);
    return deck;
}

runtime::Task<Outcome<std::string>> path_for_id(std::string file_id) {
    {
        Head& state = head();
        std::lock_guard guard(state.files_mutex);
        const auto found = state.files.find(file_id);
        // The path is copied out while the lock is held. The block ends before the co_await below,
        // so the mutex is never held across a suspension.
        if (found != state.files.end()) co_return found->second;
    }
    // The Recent list may have to read its file: not under our lock, and
    // not on a worker thread.
    auto ask = [&file_id] { return recent_presentation_by_id(file_id); };
    std::optional<std::string> recent = co_await runtime::run_blocking(ask);
    if (!recent) co_return Failure{404, fmt::format(kUnknownIdText, file_id)};
    // Remembered so that the next lookup of this id is answered from the map.
    remember_deck(file_id, *recent);
    co_return *recent;
}

runtime::Task<Outcome<ReadDeck>> read_deck(std::string path) {
    auto load = [&path]() -> Outcome<ReadDeck> {
        // The stamp comes from the same read as the bytes, so a commit can later tell whether the
        // file still holds what was parsed here.
        auto read = pptx_file::read_stamped(path, Package::kMaxTotalBytes);
        if (!read.ok()) return bad_request(fmt::format(kCouldNotReadText, path, read.error()));
        auto package = Package::read(read->bytes);
        if (!package.ok()) return bad_request(package.error());
        return ReadDeck{std::move(*package), std::move(read->stamp)};
    };
    // A file that cannot be read or is no valid package gives a 400 from inside `load`; an
    // exception, such as running out of memory, becomes a 500.
    try {
        co_return co_await runtime::run_blocking(load);
    } catch (const std::exception& failure) {
        co_return Failure{500, failure.what()};
    }
}

runtime::Task<Outcome<Package>> read_package(std::string path) {
    auto deck = co_await read_deck(std::move(path));
    if (!deck.ok()) co_return deck.take_error();
    co_return std::move(deck->package);
}

runtime::Task<Outcome<ChartInDeck>> read_chart(FileChartRef ref) {
    auto path = co_await path_for_id(ref.file_id);
    if (!path.ok()) co_return path.take_error();
    auto package = co_await read_package(*path);
    if (!package.ok()) co_return package.take_error();
    auto info = package->find_chart(ref.slide_id, ref.shape_id);
    if (!info.ok()) co_return Failure{404, info.error()};
    co_return ChartInDeck{std::move(*path), std::move(*info)};
}

Failure no_payload_error(const FileChartRef& ref, const ChartInfo& info,
                         const std::optional<fs::path>& recovery) {
    std::string text = fmt::format("{} (slide {}, \"{}\") carries no Plotwright chart data (payload: {}).", ref.to_ref(),
                                   info.picture.slide_index, info.picture.name, pptx_file::payload_status(info));
    if (recovery) {
        text += fmt::format(" {} still has it: pass it as chart_data_path in update_presentation.", recovery->string());
    } else {
        text += " Rebuild it with update_presentation: pass chart_data, or chart_data_path (chartData JSON or a "
                "Plotwright PNG).";
    }
    return Failure{422, std::move(text)};
}

Failure bad_request(std::string text) { return Failure{400, std::move(text)}; }

bool open_in_powerpoint(const fs::path& deck) {
    if (!deck.has_parent_path() || !deck.has_filename()) return false;
    // PowerPoint keeps an owner file beside a deck it has open: for "deck.pptx" this looks for
    // "~$deck.pptx". Any failure of stat counts as not open. The call blocks, so coroutines should
    // run it on the blocking pool.
    const fs::path owner = deck.parent_path() / ("~$" + core::to_utf8_lossy(deck.filename().string()));
    struct stat info {};
    return ::stat(owner.c_str(), &info) == 0;
}

// Gives up silently when the slide or shape is not found. The removal happens in a loaded document
// and reaches the package only through put_doc(), so every early return leaves the package
// unchanged.
void remove_shape(Package& package, std::uint32_t slide_id, std::uint32_t shape_id) {
    auto slide = pptx::slides::resolve(package, std::nullopt, slide_id);
    if (!slide.ok()) return;
    auto doc = pptx::shapes::SlideDoc::load(package, slide->part);
    if (!doc.ok()) return;
    auto index = doc->locate_id(shape_id);
    if (!index.ok()) return;
    doc->remove(*index);
    pptx::opc::put_doc(package, doc->part, doc->doc);
}

}  // namespace pptx_file_head
