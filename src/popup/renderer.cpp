/*
 * Opens hidden chart windows and changes how windows appear through opacity, mouse handling and
 * ordering. The label is registered before the native window is built, and the ordering step is
 * posted to run later.
 */
#include "popup/renderer.h"

#include "crypto/crypto.h"
#include "popup/chart_windows.h"
#include "popup/labels.h"
#include "popup/registry.h"

#include <utility>

namespace popup {

core::Result<std::string> create_background_chart(App app, Json boot_payload) {
    std::string label = std::string(kRendererLabelPrefix) + crypto::uuid_v4();
    // Read first, since registration moves the payload away.
    const platform::Size size = chart_window_size(boot_payload);
    TRY(register_chart_window(app.state, label, std::move(boot_payload)));

    platform::WindowOptions options;
    options.label = label;
    options.url = std::string(kChartPageUrl);
    options.title = std::string(kRendererTitle);
    options.size = size;
    options.visible = false;
    options.focus = false;
    if (auto built = app.shell.create_window(options); !built) {
        // The clean-up status is discarded so that the caller gets the creation error.
        static_cast<void>(cleanup_closed_window(app.state, label));
        return core::fail("failed to create the chart renderer: {}", built.error());
    }
    app.shell.post([shell = &app.shell, label] { order_renderer_on_screen(*shell, label); });
    return label;
}

void order_renderer_on_screen(platform::Shell& shell, const std::string& label) {
    // Ordering comes last: a window that could not be made transparent or click-through is not
    // brought on screen.
    if (!shell.set_opacity(label, 0.0)) return;
    if (!shell.set_ignores_mouse(label, true)) return;
    static_cast<void>(shell.order_back(label));
}

void unstage_on_screen(platform::Shell& shell, const std::string& label) {
    if (!shell.set_ignores_mouse(label, false)) return;
    static_cast<void>(shell.set_opacity(label, 1.0));
}

}  // namespace popup
