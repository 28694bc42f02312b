/*
 * Brings a PowerPoint presentation to the front and offers the add-in for installation, each by
 * trying a direct way first and falling back to a second. Focusing turns the identifier into a
 * local path and opens that file; failing that, it runs an AppleScript that looks for the window
 * by title. Installing opens the store link, then the guide deck found in one of two folders. The
 * work on children goes through the opener and host tools passed in, and a first attempt that
 * fails is not reported, only the last one.
 */
#include "pptx_guide/guide.h"

#include "core/text.h"
#include "platform/relaunch.h"
#include "pptx_presence/pptx_presence.h"

#include <fmt/format.h>

#include <system_error>

namespace pptx_guide {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileScheme = "file://";

// Code points, not bytes: a drive letter is one character wherever it stands.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts characters.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// "X:..." with one character before the colon.
bool is_drive_path(std::string_view text) {
    // More than two characters are required, so a bare "C:" is no path. In "C:\deck.pptx" the
    // first character is 1 byte long and text[1] is the colon.
    if (text.empty() || code_points(text) <= 2) return false;
    const std::size_t first = core::decode_utf8(text, 0).length;
    return first > 0 && first < text.size() && text[first] == ':';
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool names_a_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<fs::path> presentation_path(std::string_view presentation_id) {
    const std::string_view id = core::trim_unicode_whitespace(presentation_id);
    if (id.starts_with(kFileScheme)) {
        return fs::path(core::to_utf8_lossy(core::percent_decode(id.substr(kFileScheme.size()))));
    }
    if (id.starts_with('/') || is_drive_path(id)) return fs::path(std::string(id));
    return std::nullopt;
}

// The order matters: with quotes escaped first, the backslash added before a quote would itself be
// doubled, and the quote would end the AppleScript string early.
std::string escape_for_applescript(std::string_view title) {
    return core::replace_all(core::replace_all(title, "\\", "\\\\"), "\"", "\\\"");
}

// The title is pasted in as it is, so it must have been through escape_for_applescript. When no
// window matches, the loop just ends and PowerPoint is still activated.
std::string focus_script(std::string_view escaped_title) {
    return fmt::format(
        "tell application \"{0}\"\n"
        "  activate\n"
        "  repeat with w in windows\n"
        "    if name of w contains \"{1}\" then\n"
        "      set index of w to 1\n"
        "      exit repeat\n"
        "    end if\n"
        "  end repeat\n"
        "end tell",
        kPowerPointApplication, escaped_title);
}

std::string office_store_link() {
    const auto& store = pptx_presence::office_store_listing();
    return fmt::format("ms-powerpoint:{}/addinstemplate/en-US/{}/{}/none/Plotwright.pptx?omexsrctype=1&isexternallink=1",
                       store.service_address, store.template_id, store.asset_id);
}

GuideFolders install_guide_folders() {
    GuideFolders folders{.resources = std::nullopt, .build_resources = HUB_BUILD_RESOURCES_DIR};
    if (auto executable = platform::own_executable(); executable.ok()) {
        // When the executable's path cannot be found, resources stays empty and find_install_guide
        // looks in the build folder alone.
        folders.resources = executable->parent_path() / "resources";
    }
    return folders;
}

std::optional<fs::path> find_install_guide(const GuideFolders& folders) {
    if (folders.resources && names_a_file(*folders.resources / kGuideFileName)) {
        return *folders.resources / kGuideFileName;
    }
    if (names_a_file(folders.build_resources / kGuideFileName)) return folders.build_resources / kGuideFileName;
    return std::nullopt;
}

core::Status focus_powerpoint_presentation(platform::FileOpener& opener, presence_probe::HostTools& tools, std::string_view title,
                                           std::optional<std::string_view> presentation_id) {
    const auto path = presentation_id ? presentation_path(*presentation_id) : std::nullopt;
    if (path && names_a_file(*path)) {
        const auto opened = opener.open_and_wait(path->native(), kPowerPointApplication);
        // Both are needed: the opener ran, and it ended with exit code 0. Any other outcome goes
        // on to the script.
        if (opened.ok() && *opened == 0) return {};
    }
    // PowerPoint may show the presentation without a file here (a deck in
    // the cloud, or one the opener could not hand over): find its window.
    const auto ran = tools.osascript(focus_script(escape_for_applescript(title)));
    if (!ran.ok()) return core::fail(fmt::format(fmt::runtime(kCouldNotFocusText), ran.error()));
    return {};
}

core::Status open_powerpoint_install_guide(platform::FileOpener& opener, const GuideFolders& folders) {
    const auto offered = opener.open_and_wait(office_store_link(), std::nullopt);
    // A link the desktop cannot open is no failure yet; the error texts below concern only the
    // deck.
    if (offered.ok() && *offered == 0) return {};
    const auto deck = find_install_guide(folders);
    if (!deck) return core::fail(std::string(kGuideMissingText));
    if (auto started = opener.start(deck->native()); !started.ok()) {
        return core::fail(fmt::format(fmt::runtime(kGuideNotOpenedText), started.error()));
    }
    return {};
}

}  // namespace pptx_guide
