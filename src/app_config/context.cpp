/*
 * Assembles the application context from constants and the caller's sources: small helpers fill
 * the configuration's sections, then the version is parsed and the capability resolved, and a
 * failure in either returns an error in place of a context. The rest works on finished values: it
 * answers the app queries from a context, writes a window record as JSON and draws the default
 * icon pixel by pixel.
 */
#include "app_config/context.h"

#include "app_config/build_settings.h"

#include <algorithm>
#include <cmath>

namespace app_config {
namespace {

constexpr const char* kProductName = "Quenda";
constexpr const char* kMainBinaryName = "quenda";
constexpr const char* kIdentifier = "com.quenda.app";

// The values are matched to IdentityConfig by position, and four of them are strings, so
// reordering its fields would still compile but put them under the wrong names. The version is
// copied as text here and only checked later, in the builder.
IdentityConfig identity_section(const ContextSources& sources) {
    return {kProductName, kMainBinaryName, sources.version, kIdentifier, std::nullopt};
}

// The configured window is never opened (create = false): the Hub opens its
// chart windows, popovers and the presenter view with settings of its own.
// Title and sizes are the Hub's; everything else is the shell's default.
WindowConfig main_window() {
    WindowConfig window;
    window.create = false;
    window.title = kProductName;
    // Only the starting and smallest sizes are given; the largest sizes and the position stay
    // unset, so window_json writes them as null.
    window.width = 960;
    window.height = 540;
    window.min_width = 320;
    window.min_height = 240;
    return window;
}

SecurityConfig security_section() {
    SecurityConfig section;
    section.csp_directives_sent_as_written = {"style-src"};
    return section;
}

BuildConfig build_section() {
    BuildConfig section;
    section.frontend_dist = "../dist-webapp";
    return section;
}

BundleConfig bundle_section() {
    BundleConfig section;
    section.active = true;
    section.targets = "all";
    section.icons = {"icons-quenda/32x32.png", "icons-quenda/128x128.png", "icons-quenda/128x128@2x.png",
                     "icons-quenda/icon.icns", "icons-quenda/icon.ico"};
    return section;
}

// "dialog" is kept although the updater ignores it: the settings object is
// the one the front end's tooling was written against.
core::Json updater_settings(const ContextSources& sources) {
    core::Json settings = core::Json::object();
    // The endpoints are a list, here with the single address from the sources.
    settings["endpoints"] = core::Json::array({sources.updater_endpoint});
    settings["pubkey"] = sources.updater_pubkey;
    settings["windows"] = {{"installMode", "passive"}};
    settings["dialog"] = false;
    return settings;
}

// The switch has no default case, so compilers that check enum switches can point out a new style
// without a name. The return after it covers a value outside the enumerators.
const char* title_bar_style_name(TitleBarStyle style) {
    switch (style) {
        case TitleBarStyle::visible: return "Visible";
        case TitleBarStyle::transparent: return "Transparent";
        case TitleBarStyle::overlay: return "Overlay";
    }
    return "Visible";
}

}  // namespace

// ApplicationContext names this struct as a friend, which gives it the private constructor and
// members. It has to stay outside the unnamed namespace above: in there it would be a different
// type from the friend.
struct ContextBuilder {
    static core::Result<ApplicationContext> build(const ContextSources& sources) {
        ApplicationContext context;
        Config& config = context.config_;
        config.identity = identity_section(sources);
        config.windows = {main_window()};
        config.security = security_section();
        config.build = build_section();
        config.bundle = bundle_section();
        config.plugins.emplace("updater", updater_settings(sources));

        // Parsed before the braces: a return from inside them would skip the
        // destructors of the members already built.
        auto version = TRY(parse_semver(sources.version));
        context.package_info_ = {
            .name = kProductName,
            .version = std::move(version),
            .authors = "you",
            .description = "Quenda - desktop shell",
            .internal_name = "plotwright",
        };
        // This runs after the version is parsed, so when both inputs are bad the caller gets the
        // version's error.
        context.permissions_ = TRY(resolve_capability(sources.capability));
        return context;
    }
};

// The icon is a function-local static: the first caller draws it, and the language makes threads
// arriving at the same time wait for it. The reference does not depend on this context's lifetime.
const Icon& ApplicationContext::default_window_icon() const {
    // Every context has the same icon, drawn in code from constants.
    static const Icon icon = make_default_window_icon();
    return icon;
}

ContextSources compiled_sources() {
    return {build_settings::kVersion, build_settings::kUpdaterEndpoint, build_settings::kUpdaterPubkey,
            hub_capability()};
}

core::Result<ApplicationContext> build_application_context(const ContextSources& sources) {
    return ContextBuilder::build(sources);
}

core::Result<ApplicationContext> generated_context() { return build_application_context(compiled_sources()); }

// Shape and colour are worked out separately. Each pixel's alpha is the share of its 4 x 4 sample
// points that fall inside the rounded tile, while its colour is chosen once for the whole pixel,
// so the tile's edge is soft and the bars' edges are sharp.
Icon make_default_window_icon() {
    constexpr std::uint32_t kSize = 32;
    constexpr double kRadius = 7.0;
    constexpr int kSamples = 4;  // per axis: soft tile edges without a rasteriser
    constexpr Rgba kTile{0x1f, 0x7a, 0x8c, 0xff};
    constexpr Rgba kBar{0xff, 0xff, 0xff, 0xff};
    struct Bar {
        std::uint32_t x0, x1, top;
    };
    // The right edge and the baseline are exclusive: {8, 12, 17} fills columns 8 to 11 and rows 17
    // to 24, 8 pixels high, and the next two bars are 13 and 18 high. All three lie between 7 and
    // 25 on both axes, where the tile is fully opaque.
    constexpr Bar kBars[] = {{8, 12, 17}, {14, 18, 12}, {20, 24, 7}};
    constexpr std::uint32_t kBaseline = 25;

    // Inside the tile: the square with its corners rounded off.
    const auto inside_tile = [&](double x, double y) {
        // Clamping gives the nearest point of the inner square from 7 to 25, and the sample is
        // inside when that point is at most 7 away. At (0.125, 16) the distance is 6.875, inside;
        // at (0.125, 0.125) it is about 9.72, outside.
        const double cx = std::clamp(x, kRadius, kSize - kRadius);
        const double cy = std::clamp(y, kRadius, kSize - kRadius);
        return std::hypot(x - cx, y - cy) <= kRadius;
    };

    Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // The half step puts samples at the centres of the sub-cells, at offsets
                    // 0.125, 0.375, 0.625 and 0.875, so none lies on a pixel border.
                    covered += inside_tile(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
                }
            }
            // Pixels outside the tile keep its colour too and differ only in alpha: colour is not
            // multiplied by alpha.
            Rgba colour = kTile;
            for (const auto& bar : kBars) {
                if (x >= bar.x0 && x < bar.x1 && y >= bar.top && y < kBaseline) colour = kBar;
            }
            std::uint8_t* pixel = &icon.rgba[(y * kSize + x) * 4];
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
            // Multiplying before dividing keeps the integer result graded: 16 covered samples give
            // 255, 8 give 127 and none gives 0.
            pixel[3] = static_cast<std::uint8_t>(covered * 255 / (kSamples * kSamples));
        }
    }
    return icon;
}

std::optional<std::string> answer_app_query(const ApplicationContext& context, std::string_view command) {
    if (command == kAppNameCommand) return context.package_info().name;
    // The text is made from the parsed version, not taken from the identity section's string.
    if (command == kAppVersionCommand) return to_string(context.package_info().version);
    if (command == kAppIdentifierCommand) return context.config().identity.identifier;
    return std::nullopt;
}

// Each key is written by hand, so a field added to WindowConfig is missing from the record until
// it gets a line here.
core::Json window_json(const WindowConfig& w) {
    core::Json j = core::Json::object();
    j["label"] = w.label;
    j["create"] = w.create;
    j["url"] = w.url;
    j["title"] = w.title;
    j["width"] = w.width;
    j["height"] = w.height;
    j["minWidth"] = core::json_or_null(w.min_width);
    j["minHeight"] = core::json_or_null(w.min_height);
    j["maxWidth"] = core::json_or_null(w.max_width);
    j["maxHeight"] = core::json_or_null(w.max_height);
    j["x"] = core::json_or_null(w.x);
    j["y"] = core::json_or_null(w.y);
    j["center"] = w.center;
    j["resizable"] = w.resizable;
    j["maximizable"] = w.maximizable;
    j["minimizable"] = w.minimizable;
    j["closable"] = w.closable;
    j["fullscreen"] = w.fullscreen;
    j["maximized"] = w.maximized;
    j["focus"] = w.focus;
    j["focusable"] = w.focusable;
    j["visible"] = w.visible;
    j["decorations"] = w.decorations;
    j["shadow"] = w.shadow;
    j["transparent"] = w.transparent;
    j["titleBarStyle"] = title_bar_style_name(w.title_bar_style);
    j["hiddenTitle"] = w.hidden_title;
    j["acceptFirstMouse"] = w.accept_first_mouse;
    // Both branches are wrapped in core::Json because the conditional operator needs one common
    // type for the text and the null.
    j["theme"] = w.theme ? core::Json(*w.theme == WindowTheme::light ? "Light" : "Dark") : core::Json(nullptr);
    j["alwaysOnTop"] = w.always_on_top;
    j["alwaysOnBottom"] = w.always_on_bottom;
    j["visibleOnAllWorkspaces"] = w.visible_on_all_workspaces;
    j["contentProtected"] = w.content_protected;
    j["skipTaskbar"] = w.skip_taskbar;
    j["dragDropEnabled"] = w.drag_drop_enabled;
    j["zoomHotkeysEnabled"] = w.zoom_hotkeys_enabled;
    j["browserExtensionsEnabled"] = w.browser_extensions_enabled;
    j["useHttpsScheme"] = w.use_https_scheme;
    j["incognito"] = w.incognito;
    j["javascriptDisabled"] = w.javascript_disabled;
    j["disableInputAccessoryView"] = w.disable_input_accessory_view;
    j["allowLinkPreview"] = w.allow_link_preview;
    j["generalAutofillEnabled"] = w.general_autofill_enabled;
    j["scrollBarStyle"] = w.scroll_bar_style == ScrollBarStyle::standard ? "default" : "fluentOverlay";
    j["devtools"] = core::json_or_null(w.devtools);
    // The channels are written in the order red, green, blue, alpha, so opaque white becomes 255,
    // 255, 255, 255.
    j["backgroundColor"] = w.background_color
                               ? core::Json::array({w.background_color->r, w.background_color->g,
                                                    w.background_color->b, w.background_color->a})
                               : core::Json(nullptr);
    if (w.background_throttling) {
        // The enum's value is the index, so the names must follow the order in which
        // BackgroundThrottling declares them: suspend is 1 and picks the second. A new enumerator
        // needs its name here, or the lookup reads past the array.
        constexpr const char* kNames[] = {"disabled", "suspend", "throttle"};
        j["backgroundThrottling"] = kNames[static_cast<int>(*w.background_throttling)];
    } else {
        j["backgroundThrottling"] = nullptr;
    }
    j["preventOverflow"] = core::json_or_null(w.prevent_overflow);
    j["trafficLightPosition"] = w.traffic_light_position
                                    ? core::Json{{"x", w.traffic_light_position->x}, {"y", w.traffic_light_position->y}}
                                    : core::Json(nullptr);
    j["windowEffects"] = core::json_or_null(w.window_effects);
    j["userAgent"] = core::json_or_null(w.user_agent);
    j["windowClassname"] = core::json_or_null(w.window_classname);
    j["tabbingIdentifier"] = core::json_or_null(w.tabbing_identifier);
    j["additionalBrowserArgs"] = core::json_or_null(w.additional_browser_args);
    j["parent"] = core::json_or_null(w.parent);
    j["proxyUrl"] = core::json_or_null(w.proxy_url);
    j["dataDirectory"] = core::json_or_null(w.data_directory);
    j["dataStoreIdentifier"] = core::json_or_null(w.data_store_identifier);
    j["activityName"] = core::json_or_null(w.activity_name);
    j["createdByActivityName"] = core::json_or_null(w.created_by_activity_name);
    j["requestedBySceneIdentifier"] = core::json_or_null(w.requested_by_scene_identifier);
    return j;
}

}  // namespace app_config
