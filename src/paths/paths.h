// Where the program keeps its files, and isolated mode.
//
// Two folders hold everything: the product folder ".quenda" in the home
// folder (tokens, the port file, the session file, exports) and the
// application-data folder named after the application identifier (the stores
// of templates, projects, connectors, sharing, the front end's key-value
// store).
//
// Isolated mode (PLOTWRIGHT_EVAL=1 with PLOTWRIGHT_HOME) keeps both inside a
// folder chosen by whoever starts the process, so a Hub can run beside others
// on one machine without touching the user's files.
//
// Every function reads the environment afresh and touches nothing on disk;
// a path is returned as built, neither made absolute nor checked. Writers
// create the folders they write into (create_plotwright_dir for the product
// folder, which holds secrets).
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace paths {

using Path = std::filesystem::path;

// Brand constants of this build.
inline constexpr const char* kProductName = "Quenda";
inline constexpr const char* kBrandWord = "quenda";
inline constexpr const char* kProductFolderName = ".quenda";
inline constexpr const char* kAppIdentifier = "com.quenda.app";
inline constexpr const char* kStoreFileName = "pw-store.json";
inline constexpr const char* kIsolatedAppDataName = "app-data";
// The product folder's folder of saved and exported charts.
inline constexpr const char* kExportsFolderName = "exports";
inline constexpr const char* kNoHomeError = "neither HOME nor USERPROFILE is set";

// The isolated home; absent outside isolated mode.
std::optional<Path> isolated_home();

// The instance name in isolated mode: PLOTWRIGHT_INSTANCE, else the isolated
// home's last component; absent outside isolated mode or when neither gives one.
std::optional<std::string> instance_name();

// "Quenda", or "Quenda (instance)" in isolated mode with an instance name.
std::string product_name();
std::string hub_window_title();

// HOME, else USERPROFILE, trimmed; else "neither HOME nor USERPROFILE is set".
core::Result<Path> user_home_dir();

// The product folder: the isolated home itself, or "~/.quenda".
core::Result<Path> plotwright_dir();

// The application-data folder: "app-data" in the isolated home, else the
// platform's per-user data folder joined with the application identifier
// ($XDG_DATA_HOME, default ~/.local/share, on Linux).
core::Result<Path> app_data_dir();

// The front end's key-value store file: the bare name "pw-store.json" (the
// store resolves it in the application-data folder), or its full path inside
// the isolated home.
std::string store_file();

// A path as messages show it to the user: inside the home folder it starts
// with "~" ("~/.quenda"), elsewhere it is written whole.
std::string display_path(const Path& path);

// Creates the product folder (with missing parents) and makes it private to
// the user (mode 0700), since it holds tokens and the session. Returns it.
// Fails with "failed to create {folder}: {system error}", naming the folder
// as display_path writes it.
core::Result<Path> create_plotwright_dir();

// The one folder for the Hub's temporary files (rendered PNGs among them):
// "quenda-<uid>" in the system's temporary folder, or "tmp" in the isolated
// home. Created mode 0700 on first use. Other users can write to the shared
// temporary folder, so an existing entry is used only when it is a real
// folder (not a link) owned by this user that nobody else may write to; it is
// then made 0700 again. Anything else is refused with
// "{path} is not a private folder of this user".
core::Result<Path> private_temp_dir();

}  // namespace paths
