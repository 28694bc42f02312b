// Working alongside PowerPoint: bringing a presentation it shows to the
// front, and letting the user install the add-in.
//
// Both commands wait for child processes (the opener, osascript), so their
// callers run them on the blocking pool; nothing here holds a lock or keeps
// state between calls.
#pragma once

#include "core/result.h"
#include "platform/file_opener.h"
#include "presence_probe/host_tools.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_guide {

inline constexpr std::string_view kPowerPointApplication = "Microsoft PowerPoint";
inline constexpr std::string_view kCouldNotFocusText = "Could not bring PowerPoint forward: {}";
inline constexpr std::string_view kGuideMissingText = "PowerPoint install guide is not in this Hub build.";
inline constexpr std::string_view kGuideNotOpenedText = "failed to open install guide: {}";
inline constexpr std::string_view kGuideFileName = "plotwright-install-guide.pptx";

// The local deck a presentation's identifier names: a "file://" address
// (percent-decoded, read as UTF-8 with replacement), an absolute path, or a
// drive path such as "C:\deck.pptx"; white space around it is ignored.
// Anything else names no file.
std::optional<std::filesystem::path> presentation_path(std::string_view presentation_id);

// The title as an AppleScript string's contents: backslashes doubled first,
// then every double quote escaped.
std::string escape_for_applescript(std::string_view title);

// The script that activates PowerPoint and puts in front the first of its
// windows whose name contains the (escaped) title.
std::string focus_script(std::string_view escaped_title);

// The add-in store's link that makes PowerPoint offer the add-in: the
// template deck of the add-in's store listing, as a "ms-powerpoint:" link.
std::string office_store_link();

// Where the install-guide deck may lie: the application's resource folder
// (none when it cannot be resolved), then the build tree's.
struct GuideFolders {
    std::optional<std::filesystem::path> resources;
    std::filesystem::path build_resources;
};

// This program's folders: "resources" beside the executable, then the
// source tree's "resources" folder this program was built from.
GuideFolders install_guide_folders();

// The first of the folders that holds the deck as a regular file.
std::optional<std::filesystem::path> find_install_guide(const GuideFolders& folders);

// The front-end command focus_powerpoint_presentation {title, presentationId?}:
// a local deck that exists is opened in PowerPoint; otherwise, or when that
// fails, PowerPoint is asked by script to put the window with the title in
// front. Fails only when the script cannot be run (kCouldNotFocusText).
core::Status focus_powerpoint_presentation(platform::FileOpener& opener, presence_probe::HostTools& tools, std::string_view title,
                                           std::optional<std::string_view> presentation_id);

// The front-end command open_powerpoint_install_guide: the store's link
// when the desktop opens it; else the install-guide deck is started in the
// desktop's handler (kGuideMissingText without a deck, kGuideNotOpenedText
// when the opener cannot start).
core::Status open_powerpoint_install_guide(platform::FileOpener& opener, const GuideFolders& folders);

}  // namespace pptx_guide
