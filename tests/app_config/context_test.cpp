/*
 * Checks the generated application context section by section, from its window and identity to its
 * icon and permission table. The fixture gets one context through built(), keeps it for the whole
 * run and stops a test at once if that build failed. Tests then read it through context(), which
 * hands it out as const because they all share it. The last test works differently: it edits its
 * own copies of the sources and builds from those, to see which input is refused.
 */
#include "app_config/context.h"

#include "app_config/minisign.h"
#include "app_config/updater.h"
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using app_config::ApplicationContext;

// The static is built on the first call and later calls answer the same object. A failed build is
// kept as well, so every fixture test then reports it.
const core::Result<ApplicationContext>& built() {
    static const auto result = app_config::generated_context();
    return result;
}

class ApplicationContextTest : public testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test reaches context(), which
    // dereferences the result without a check of its own.
    void SetUp() override { ASSERT_TRUE(built().ok()) << built().error(); }
    static const ApplicationContext& context() { return *built(); }
};

TEST_F(ApplicationContextTest, configures_one_window_that_is_never_opened) {
    const auto& windows = context().config().windows;
    ASSERT_EQ(windows.size(), 1u);
    const auto& main = windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_FALSE(main.create);
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Quenda");
    EXPECT_EQ(main.width, 960);
    EXPECT_EQ(main.height, 540);
    EXPECT_EQ(main.min_width, 320);
    EXPECT_EQ(main.min_height, 240);
}

TEST_F(ApplicationContextTest, window_record_names_every_key_and_only_the_hubs_choices_differ_from_the_defaults) {
    const core::Json record = app_config::window_json(context().config().windows.front());
    // Sets compare without regard to order, and a missing key fails as surely as an unexpected
    // one. A field added to the record needs its key added here.
    const std::set<std::string> expected_keys = {
        "label", "create", "url", "title", "width", "height", "minWidth", "minHeight", "maxWidth", "maxHeight", "x",
        "y", "center", "resizable", "maximizable", "minimizable", "closable", "fullscreen", "maximized", "focus",
        "focusable", "visible", "decorations", "shadow", "transparent", "titleBarStyle", "hiddenTitle",
        "acceptFirstMouse", "theme", "alwaysOnTop", "alwaysOnBottom", "visibleOnAllWorkspaces", "contentProtected",
        "skipTaskbar", "dragDropEnabled", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme",
        "incognito", "javascriptDisabled", "disableInputAccessoryView", "allowLinkPreview", "generalAutofillEnabled",
        "scrollBarStyle", "devtools", "backgroundColor", "backgroundThrottling", "preventOverflow",
        "trafficLightPosition", "windowEffects", "userAgent", "windowClassname", "tabbingIdentifier",
        "additionalBrowserArgs", "parent", "proxyUrl", "dataDirectory", "dataStoreIdentifier", "activityName",
        "createdByActivityName", "requestedBySceneIdentifier"};
    std::set<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.insert(key);
    EXPECT_EQ(keys, expected_keys);

    // Against an entry that names nothing, only the Hub's own choices differ.
    const core::Json defaults = app_config::window_json(app_config::WindowConfig{});
    std::set<std::string> differing;
    for (const auto& [key, value] : record.items()) {
        if (defaults.at(key) != value) differing.insert(key);
    }
    // Label and url are not in this set because the record's values for them already equal the
    // defaults. Width is in it because 960 differs from 800, and height because 540 differs from
    // 600.
    EXPECT_EQ(differing, (std::set<std::string>{"create", "title", "width", "height", "minWidth", "minHeight"}));
    EXPECT_EQ(defaults.at("width"), 800);
    EXPECT_EQ(defaults.at("height"), 600);
    EXPECT_EQ(record.at("titleBarStyle"), "Visible");
    EXPECT_EQ(record.at("scrollBarStyle"), "default");
    // An option that is not set is written as null rather than left out, since at() would throw on
    // a missing key.
    EXPECT_TRUE(record.at("theme").is_null());
    EXPECT_TRUE(record.at("x").is_null());
}

TEST_F(ApplicationContextTest, app_plugin_answers_name_version_and_identifier) {
    struct Case {
        std::string_view command;
        std::optional<std::string> answer;
    };
    // The whole command has to match, prefix and letter case included, so a bare "name" and a
    // capital "Version" get no answer. No answer is an empty optional, not an empty text.
    const Case cases[] = {
        {"plugin:app|name", "Quenda"},
        {"plugin:app|version", "1.9.9"},
        {"plugin:app|identifier", "com.quenda.app"},
        {"plugin:app|bundle_type", std::nullopt},
        {"name", std::nullopt},
        {"plugin:app|Version", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_config::answer_app_query(context(), c.command), c.answer) << c.command;
}

TEST_F(ApplicationContextTest, identity_and_package_agree_with_the_rest_of_the_program) {
    const auto& identity = context().config().identity;
    // The identifier names the application-data folder and the credential
    // store's service: the paths module holds the same text separately.
    EXPECT_EQ(identity.identifier, paths::kAppIdentifier);
    EXPECT_EQ(identity.product_name, paths::kProductName);
    EXPECT_EQ(identity.main_binary_name, "quenda");
    EXPECT_EQ(identity.version, "1.9.9");
    EXPECT_FALSE(identity.schema.has_value());

    const auto& package = context().package_info();
    EXPECT_EQ(package.name, "Quenda");
    EXPECT_EQ(package.version, (app_config::SemVer{1, 9, 9, {}, ""}));
    EXPECT_EQ(package.authors, "you");
    EXPECT_EQ(package.description.size(), 22u);
    EXPECT_EQ(package.internal_name, "plotwright");
}

TEST_F(ApplicationContextTest, security_build_and_bundle_sections) {
    const auto& config = context().config();
    EXPECT_EQ(config.security.csp_directives_sent_as_written, std::vector<std::string>{"style-src"});
    EXPECT_FALSE(config.security.dev_content_security_policy.has_value());
    EXPECT_FALSE(config.security.freeze_prototype);
    EXPECT_FALSE(config.security.asset_protocol.enabled);
    EXPECT_TRUE(config.security.asset_protocol.allowed_paths.empty());
    EXPECT_EQ(config.security.pattern, app_config::SecurityPattern::brownfield);
    EXPECT_TRUE(config.security.capabilities.empty());
    EXPECT_TRUE(config.security.headers.empty());

    EXPECT_FALSE(config.app.global_api_object);
    EXPECT_FALSE(config.app.macos_private_api);
    EXPECT_FALSE(config.app.tray_icon.has_value());

    EXPECT_EQ(config.build.frontend_dist, "../dist-webapp");
    EXPECT_FALSE(config.build.dev_url.has_value());
    EXPECT_FALSE(config.build.remove_unused_commands);

    EXPECT_TRUE(config.bundle.active);
    EXPECT_EQ(config.bundle.targets, "all");
    // Order counts as well as content, since vectors compare element by element.
    EXPECT_EQ(config.bundle.icons,
              (std::vector<std::string>{"icons-quenda/32x32.png", "icons-quenda/128x128.png",
                                        "icons-quenda/128x128@2x.png", "icons-quenda/icon.icns",
                                        "icons-quenda/icon.ico"}));
    EXPECT_FALSE(config.bundle.create_updater_artifacts);
}

TEST_F(ApplicationContextTest, updater_settings_keep_dialog_and_still_read) {
    const auto& plugins = context().config().plugins;
    ASSERT_EQ(plugins.size(), 1u);
    const core::Json& updater = plugins.at("updater");
    // The raw JSON still holds dialog, and the same section is parsed into settings further down,
    // so the parser has to accept this key.
    EXPECT_EQ(updater.at("dialog"), false);
    EXPECT_EQ(updater.at("windows"), (core::Json{{"installMode", "passive"}}));

    const auto settings = app_config::updater_settings(context().config());
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_EQ(settings->endpoints.size(), 1u);
    // The expected ending is put together from the build's own target and architecture constants,
    // so it follows the platform the tests are built for.
    const auto url = app_config::feed_url(settings->endpoints.front());
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with(fmt::format("/downloads/quenda/latest-{}-{}.json", app_config::kUpdateTarget,
                                          app_config::kUpdateArch)))
        << url;
    EXPECT_EQ(settings->pubkey.size(), 152u);
    EXPECT_TRUE(app_config::decode_minisign_public_key(settings->pubkey).ok());
}

TEST_F(ApplicationContextTest, default_window_icon_is_a_32_pixel_tile_with_clear_corners) {
    const auto& icon = context().default_window_icon();
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // 32 * 32 pixels of 4 bytes each make 4096. The check is fatal because the lookups below index
    // the buffer without bounds checks.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Rows follow one another and alpha is the fourth byte of a pixel: (31, 31) reads (31 * 32 +
    // 31) * 4 + 3 = 4095, the last byte.
    const auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    // (1, 1) and (30, 30) lie one step in on the diagonal, so the cleared corners have to be more
    // than a single pixel deep.
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}, {30, 30}}) {
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{16, 16}, {0, 16}, {16, 0}, {31, 16}, {16, 31}}) {
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
    }
    // Drawn, not blank: the bars differ in colour from the tile.
    EXPECT_NE(icon.rgba[(20 * 32 + 15) * 4], icon.rgba[(20 * 32 + 4) * 4]);
    EXPECT_EQ(app_config::make_default_window_icon().rgba, icon.rgba);
}

TEST_F(ApplicationContextTest, carries_the_resolved_permission_table) {
    const auto& table = context().permissions();
    EXPECT_EQ(table.allowed.size(), 118u);
    EXPECT_TRUE(app_config::check_command(table, "plugin:app|version", "popover-control-panel-1", true).ok());
}

TEST_F(ApplicationContextTest, refuses_to_build_from_a_bad_version_or_window_pattern) {
    // This is a copy, so edits stay in this test. It is taken afresh before each case, so that a
    // case fails for its own change and not for one left over.
    auto sources = app_config::compiled_sources();
    sources.version = "1.9";
    const auto bad_version = app_config::build_application_context(sources);
    ASSERT_FALSE(bad_version.ok());
    EXPECT_EQ(bad_version.error(), "invalid semantic version \"1.9\": expected MAJOR.MINOR.PATCH");

    sources = app_config::compiled_sources();
    // The letters and the hyphen of "chart-" are accepted, so the error names '[', the first
    // character that is not.
    sources.capability.windows.push_back("chart-[0-9]");
    const auto bad_pattern = app_config::build_application_context(sources);
    ASSERT_FALSE(bad_pattern.ok());
    EXPECT_EQ(bad_pattern.error(),
              "window pattern \"chart-[0-9]\" is not valid: '[' is neither a label character nor \"*\"");

    sources = app_config::compiled_sources();
    // A pre-release version builds, and the query answers its whole text rather than just 2.0.0.
    sources.version = "2.0.0-rc.1";
    const auto other = app_config::build_application_context(sources);
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(app_config::answer_app_query(*other, "plugin:app|version"), "2.0.0-rc.1");
}

}  // namespace
