/*
 * Finds the slides of templates and decks and returns them as a JSON map or PNG bytes. Templates
 * are looked up first and their kind picks the route, while a deck's route depends on whether its
 * reference is a .pptx path. Google decks go to the Google head with a quiet grant; PowerPoint
 * work runs as a blocking job. Local decks must pass checked_path before they are opened, the same
 * test check_deck_path offers by itself.
 */
#include "template_guides/slide_maps.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "gslides/client.h"
#include "gslides_head/thumbnails.h"
#include "pptx_file/package.h"
#include "pptx_slide_map/slide_map.h"
#include "runtime/runtime.h"
#include "slide_templates/files.h"
#include "template_guides/guides.h"
#include "workspaces/projects.h"

namespace template_guides {

namespace {

namespace fs = std::filesystem;
namespace gc = gslides::client;

// The same head with a missing Google grant failing without a prompt.
gslides_head::App quiet(const gslides_head::App& app) {
    return gslides_head::App{app.channel, gc::quiet_grant(app.google)};
}

template <class T>
core::Result<T> from_head(gslides_head::Outcome<T> outcome) {
    // Of the head's error only the message is kept, so Google and PowerPoint failures reach the
    // caller in the same form.
    if (!outcome.ok()) return core::fail(outcome.take_error().message);
    return std::move(outcome).value();
}

core::Result<std::string> png_of_template(const std::string& id, const std::string& key) {
    const std::string bytes = TRY(slide_templates::pptx_template_bytes(id));
    const std::vector<std::uint8_t> png = TRY(pptx_slide_map::slide_png(bytes, key, kThumbnailWidth));
    return std::string(png.begin(), png.end());
}

core::Error outside(std::string_view path) { return core::fail(fmt::format(fmt::runtime(kOutsideProjectText), path)); }

// The path's canonical form once it is known to be a deck that may be read.
core::Result<fs::path> checked_path(std::string_view path) {
    const fs::path given{std::string(path)};
    std::error_code error;
    // Resolving needs the file to exist, so a missing deck ends here with the system's message.
    // The result has links and ".." parts worked out, which the comparisons below depend on.
    const fs::path resolved = fs::canonical(given, error);
    if (error) return core::fail(fmt::format(fmt::runtime(kCouldNotReadDeckText), path, error.message()));

    const std::vector<fs::path> roots = workspaces::workspace_roots();
    std::vector<fs::path> canonical_roots;
    // A root that cannot be resolved is left out of the canonical list but stays in roots, where
    // the test by name still uses it.
    for (const fs::path& root : roots) {
        fs::path root_resolved = fs::canonical(root, error);
        if (!error) canonical_roots.push_back(std::move(root_resolved));
    }
    // This acceptance comes before the refusals, so a link from one project folder to a deck in
    // another project is allowed: what counts is where the file really lies.
    for (const fs::path& root : canonical_roots) {
        if (workspaces::path_inside(resolved, root)) return resolved;
    }
    // In a project folder by its name, elsewhere in fact: a link out.
    const std::vector<fs::path>* both[] = {&roots, &canonical_roots};
    // The given path may spell a project folder as it was configured or in its resolved form, so
    // both lists are tried. With a project at /work/a, the link /work/a/x.pptx to /other/x.pptx is
    // refused here.
    for (const std::vector<fs::path>* list : both) {
        for (const fs::path& root : *list) {
            if (workspaces::path_inside(given, root)) return outside(path);
        }
    }
    // Outside every project: fine when no link was followed to get there.
    if (resolved == given) return resolved;
    // The comparison above is between the path as given and its canonical form, so outside the
    // projects a path must already be canonical to be accepted.
    return outside(path);
}

core::Result<core::Json> local_slide_map(const std::string& reference) {
    const fs::path resolved = TRY(checked_path(reference));
    // The resolved path is read, refusing a link put in its place since.
    auto file = core::BoundedFile::open(resolved, pptx_file::Package::kMaxTotalBytes, core::BoundedFile::LastLink::refuse);
    if (!file.ok()) return core::fail(fmt::format(fmt::runtime(kCouldNotReadDeckText), reference, file.error()));
    // Reads through the file opened above, whose size limit is the package reader's own total.
    // Messages name the reference as the caller wrote it, not the resolved path.
    auto bytes = file->read_rest();
    if (!bytes.ok()) return core::fail(fmt::format(fmt::runtime(kCouldNotReadDeckText), reference, bytes.error()));
    // The title comes from the given name, not from a link's target: "decks/Plan.pptx" gives
    // "Plan". Bytes that are not UTF-8 are replaced, as the title is text for the map.
    const std::string title = core::to_utf8_lossy(fs::path(reference).stem().string());
    return pptx_slide_map::slide_map(*bytes, title);
}

}  // namespace

runtime::Task<core::Result<core::Json>> template_slides(gslides_head::App app, std::string reference) {
    auto finding = find_on_pool(std::move(reference));
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    if (found->kind == slide_templates::kSlidesKind) {
        auto reading = gslides_head::slide_map(quiet(app), found->file_id);
        co_return from_head(co_await std::move(reading));
    }
    // Google Slides templates have already returned, so this turns away Google Docs ones before
    // the PowerPoint store is asked for bytes.
    if (found->kind != slide_templates::kPptxKind) co_return core::fail(std::string(kNoSlidesText));
    auto mapping = [id = found->id, name = found->name]() -> core::Result<core::Json> {
        const std::string bytes = TRY(slide_templates::pptx_template_bytes(id));
        return pptx_slide_map::slide_map(bytes, name);
    };
    co_return co_await runtime::run_blocking(std::move(mapping));
}

runtime::Task<core::Result<std::string>> template_thumbnail(gslides_head::App app, std::string reference,
                                                            std::string key) {
    auto finding = find_on_pool(std::move(reference));
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    if (found->kind == slide_templates::kPptxKind) {
        // The job owns its copies of the id and key, so it does not depend on this coroutine's
        // variables while it runs on the pool.
        auto drawing = [id = found->id, key = std::move(key)] { return png_of_template(id, key); };
        co_return co_await runtime::run_blocking(std::move(drawing));
    }
    auto fetching = gslides_head::slide_png(quiet(app), found->file_id, std::move(key));
    co_return from_head(co_await std::move(fetching));
}

runtime::Task<core::Result<core::Json>> deck_slide_map(gslides_head::App app, std::string reference) {
    // The ending decides, ignoring case: "Plan.PPTX" is read from disk, while a web address ending
    // in .pptx goes to the Google head.
    if (!is_pptx_path(reference)) {
        auto reading = gslides_head::slide_map(quiet(app), std::move(reference));
        co_return from_head(co_await std::move(reading));
    }
    auto mapping = [reference = std::move(reference)] { return local_slide_map(reference); };
    co_return co_await runtime::run_blocking(std::move(mapping));
}

// Drops the resolved path and keeps the verdict. The deck is not opened, and local_slide_map
// repeats the check when it reads.
core::Status check_deck_path(std::string_view path) {
    TRY(checked_path(path));
    return core::Status();
}

}  // namespace template_guides
