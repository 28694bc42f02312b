// The application context: the Hub's configuration for the desktop shell,
// fixed when the program is built and turned into one read-only value at
// start. Nothing here is read from disk at run time; changing a setting means
// building a new executable.
//
// `main` builds it once with generated_context() (on a thread of its own)
// and hands it to the shell, which keeps it for the life of the process and
// reads it from any thread without locking: nothing in it changes.
//
// Two things of the front end's configuration are deliberately not held
// here but by the assets module, which owns the compiled-in front-end files:
// the asset table itself and the content-security policy text. The security
// section below keeps only the settings that act on that policy (the
// directives sent as written, ...). `main` hands both values to the shell side
// by side, so this module does not depend on the (much larger) assets module.
#pragma once

#include "app_config/permissions.h"
#include "app_config/semver.h"
#include "core/json.h"
#include "core/result.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_config {

// ---------------------------------------------------------------- sections

struct IdentityConfig {
    std::string product_name;      // the brand; also the window title and the package name
    std::string main_binary_name;  // the executable
    std::string version;           // as written; PackageInfo holds it parsed
    std::string identifier;        // names the application-data folder
    std::optional<std::string> schema;
};

enum class TitleBarStyle { visible, transparent, overlay };
enum class WindowTheme { light, dark };
enum class ScrollBarStyle { standard, fluent_overlay };  // "default", "fluentOverlay"
enum class BackgroundThrottling { disabled, suspend, throttle };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

// One window entry, with every key of the shell's window record. Unless the
// comment says otherwise a value is what the shell assumes for an entry that
// leaves the key out; "not set" is an empty optional.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // an application page, served from the embedded assets
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<WindowTheme> theme;  // not set: follows the system's appearance
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool incognito = false;
    bool javascript_disabled = false;
    bool disable_input_accessory_view = false;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
    std::optional<bool> devtools;
    std::optional<Rgba> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    std::optional<bool> prevent_overflow;
    std::optional<LogicalPosition> traffic_light_position;
    std::optional<std::vector<std::string>> window_effects;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_classname;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
};

// The record as the shell's configuration writes it: every key present under
// its own name (`minWidth`, `titleBarStyle`, ...), null where not set.
core::Json window_json(const WindowConfig& window);

struct AppSwitches {
    bool macos_private_api = false;
    // The shell's API as a global object in every page; off, so pages get
    // no global object and no plug-in scripts.
    bool global_api_object = false;
    std::optional<std::string> gtk_application_id;
    // The status-bar item is made by the Hub's own code, not from here.
    std::optional<std::string> tray_icon;
};

enum class SecurityPattern {
    // The front end calls the shell directly, with no isolation frame.
    brownfield,
    isolation,
};

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
};

struct SecurityConfig {
    // The policy text is the assets module's (see the top of this file).
    std::optional<std::string> dev_content_security_policy;
    // Directives the shell sends exactly as written when it adds a page's
    // script hashes to the policy: "style-src" gets no nonce or hash, so the
    // policy's own sources for styles keep working.
    std::vector<std::string> csp_directives_sent_as_written;
    bool freeze_prototype = false;
    AssetProtocol asset_protocol;
    SecurityPattern pattern = SecurityPattern::brownfield;
    // Capabilities named here; the Hub's is declared beside (hub_capability).
    std::vector<std::string> capabilities;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct BuildConfig {
    // Relative to the configuration; its files become the asset table.
    std::string frontend_dist;
    // None: pages always come from the compiled-in assets.
    std::optional<std::string> dev_url;
    std::optional<std::string> runner;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::vector<std::string> features;
    std::vector<std::string> additional_watch_folders;
    bool remove_unused_commands = false;
};

struct BundleConfig {
    bool active = false;
    std::string targets;
    std::vector<std::string> icons;
    bool create_updater_artifacts = false;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> license_file;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    std::vector<std::string> resources;
    std::vector<std::string> file_associations;
    std::vector<std::string> external_binaries;
    bool use_local_tools_dir = false;
};

struct Config {
    IdentityConfig identity;
    std::vector<WindowConfig> windows;
    AppSwitches app;
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    // Plug-in name to its settings object; only "updater" has one.
    std::map<std::string, core::Json> plugins;
};

// ---------------------------------------------------------------- the rest of the context

// 8-bit RGBA, rows from the top, width * height * 4 bytes.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string internal_name;
};

class ApplicationContext {
public:
    const Config& config() const { return config_; }
    // Drawn at its first use, not with the context: the start needs none.
    const Icon& default_window_icon() const;
    const PackageInfo& package_info() const { return package_info_; }
    const PermissionTable& permissions() const { return permissions_; }

private:
    friend struct ContextBuilder;
    ApplicationContext() = default;

    Config config_;
    PackageInfo package_info_;
    PermissionTable permissions_;
};

// ---------------------------------------------------------------- building

// The settings compiled into this build (the version from the project, the
// update feed's address and public key from the build settings
// HUB_UPDATER_ENDPOINT and HUB_UPDATER_PUBKEY), and the Hub's capability.
struct ContextSources {
    std::string version;
    std::string updater_endpoint;
    std::string updater_pubkey;  // base64 of a minisign public-key file
    Capability capability;
};

ContextSources compiled_sources();

// Builds the context from the given sources. Fails when the version is not a
// semantic version or a window pattern of the capability is not valid; the
// program then cannot start (main exits with 101).
core::Result<ApplicationContext> build_application_context(const ContextSources& sources);

// The context of this build: build_application_context(compiled_sources()).
core::Result<ApplicationContext> generated_context();

// The default window icon, drawn in code: a 32 x 32 rounded tile with a bar
// chart and fully transparent corners. It stands in for the first bundle icon
// ("icons-quenda/32x32.png"), which this platform's bundle does not ship yet.
Icon make_default_window_icon();

// ---------------------------------------------------------------- the app plug-in's questions

inline constexpr std::string_view kAppNameCommand = "plugin:app|name";
inline constexpr std::string_view kAppVersionCommand = "plugin:app|version";
inline constexpr std::string_view kAppIdentifierCommand = "plugin:app|identifier";

// The answer to "plugin:app|name" (the package name), "plugin:app|version"
// (the package version as text) or "plugin:app|identifier"; nothing for any
// other command.
std::optional<std::string> answer_app_query(const ApplicationContext& context, std::string_view command);

}  // namespace app_config
