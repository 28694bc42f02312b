// The front-end commands of popovers, as operations on the application handle.
#include "popover/popover.h"

#include "core/log.h"
#include "popup/labels.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace popover {

namespace {

// Step 3 of an opening: each table locked and released in turn.
void record_opening(popup::AppState& state, const std::string& label, const PopoverAnchor& anchor,
                    const Json& payload, bool persistent) {
    // The label is the key in all three tables, so opening the same popover again replaces its
    // earlier anchor and payload.
    state.popover_anchors.try_with([&](auto& anchors) { anchors[label] = anchor; });
    state.popover_payloads.try_with([&](auto& payloads) { payloads[label] = payload; });
    state.persistent_popovers.try_with([&](auto& labels) {
        if (persistent) {
            labels.insert(label);
        } else {
            // Needed when a label that was opened as persistent is now opened as transient;
            // otherwise the old mark would stay.
            labels.erase(label);
        }
    });
}

// Returns a copy, so callers can use it after the table is released. Empty when the label has no
// entry.
std::optional<PopoverAnchor> anchor_of(popup::AppState& state, const std::string& label) {
    std::optional<PopoverAnchor> anchor;
    state.popover_anchors.try_with([&](auto& anchors) {
        if (const auto found = anchors.find(label); found != anchors.end()) anchor = found->second;
    });
    return anchor;
}

// Persistent popovers and the hub window keep the size they were made with;
// their page's first report only reveals them.
core::Status reveal_persistent(popup::App app, const std::string& label) {
    // The quiet path shows the window without taking the focus, and a window that is already gone
    // still counts as success. The normal path below reports a failure to show or focus.
    if (take_quiet_reveal(label)) {
        if (app.shell.has_window(label)) show_window_without_activating(app.shell, label);
        return {};
    }
    if (auto shown = app.shell.show(label); !shown) return core::fail(fmt::runtime(kShowPanelFailedText), shown.error());
    if (auto focused = app.shell.set_focus(label); !focused) {
        return core::fail(fmt::runtime(kFocusPanelFailedText), focused.error());
    }
    return {};
}

}  // namespace

// Prepares the window, records the opening and sends the payload. A transient or newly made
// popover isn't shown here: that happens in resize_popover, once its page reports a size. Only a
// persistent window that already existed is shown and focused at once.
core::Result<std::string> open_popover(popup::App app, const std::string& caller, const OpenPopoverRequest& request) {
    const PopoverWindowOptions options = request.persistent
                                             ? persistent_options(request.title, request.width, request.height)
                                             : transient_options();
    const EnsuredWindow ensured = TRY(ensure_window(app, request.kind, options));
    const std::string& label = ensured.label;
    const PopoverAnchor anchor{caller, request.x, request.y};
    // Done before the payload is emitted, so a page that answers the event with popover_payload or
    // resize_popover looks up this opening and not the previous one.
    record_opening(app.state, label, anchor, request.payload, request.persistent);

    // A persistent window is placed only when it is made; opening it again leaves it where it is.
    // If no position can be worked out, the opening goes on without one.
    if (request.persistent && ensured.created) {
        if (auto placed = position_for(app.shell, anchor, options.width, options.height)) {
            (void)app.shell.set_position(label, placed->position);
        }
    }
    if (!app.shell.has_window(label)) {
        core::log_line(kTag, "window vanished before payload delivery: {}", label);
    } else {
        // Application-wide, as the pages expect: the popover's page and any
        // other listener see the same payload.
        app.shell.emit(kPayloadEvent, request.payload);
        if (request.persistent && !ensured.created) {
            (void)app.shell.show(label);
            (void)app.shell.set_focus(label);
        }
    }
    core::log_line(kTag, "open kind={} persistent={} at ({:.0f},{:.0f}) -> {}", request.kind, request.persistent,
                   request.x, request.y, label);
    return label;
}

core::Status prewarm_popover(popup::App app, std::string_view kind) {
    TRY(ensure_window(app, kind, transient_options()));
    return {};
}

// Works in two directions. A popover that calls this hides itself and reports a failure; another
// window hides the popovers anchored to it, where a failed hide is ignored so that the rest are
// still tried.
core::Status close_popover(popup::App app, const std::string& caller) {
    if (popup::is_popover_window(caller)) {
        if (auto hidden = app.shell.hide(caller); !hidden) return core::fail(fmt::runtime(kHideFailedText), hidden.error());
        return {};
    }
    for (const auto& label : popovers_anchored_to(app.state, caller)) {
        if (app.shell.has_window(label)) (void)app.shell.hide(label);
    }
    return {};
}

// Returns a copy of the last recorded payload and leaves the entry in place, so a page that
// reloads gets it again. A caller without an entry gets JSON null.
Json popover_payload(popup::AppState& state, const std::string& caller) {
    Json payload = nullptr;
    state.popover_payloads.try_with([&](auto& payloads) {
        if (const auto found = payloads.find(caller); found != payloads.end()) payload = found->second;
    });
    return payload;
}

void popover_action(popup::App app, const std::string& caller, const Json& action, bool keep_open) {
    // The parent serves only as a condition: the event names no target window. If the anchor or
    // the parent window is gone, the action is dropped, but the popover is still hidden unless
    // keep_open is set.
    if (const auto anchor = anchor_of(app.state, caller); anchor && app.shell.has_window(anchor->parent)) {
        app.shell.emit(kActionEvent, action);
    }
    if (!keep_open) (void)app.shell.hide(caller);
}

// Called with the size a popover's page has measured. For a transient popover the order is
// position, size, rounding, show, focus, so the window appears already in its final place; a
// failed step returns before the later ones.
core::Status resize_popover(popup::App app, const std::string& caller, double width, double height) {
    // Persistent popovers leave here, so the reported width and height have no effect on them.
    if (is_persistent(app.state, caller)) return reveal_persistent(app, caller);

    const auto anchor = anchor_of(app.state, caller);
    if (!anchor) return core::fail(fmt::runtime(kNoAnchorText), caller);
    // A page that measured nothing still gets a window the shell can show.
    const Placement placed = TRY(position_for(app.shell, *anchor, std::max(width, 1.0), std::max(height, 1.0)));
    if (auto moved = app.shell.set_position(caller, placed.position); !moved) {
        return core::fail(fmt::runtime(kPositionFailedText), moved.error());
    }
    if (auto sized = app.shell.set_size(caller, placed.size); !sized) {
        return core::fail(fmt::runtime(kSizeFailedText), sized.error());
    }
    // Only windows without decorations get the rounding; if the window's details can't be read, it
    // is skipped and the popover is still shown.
    if (const auto info = app.shell.window_info(caller); info && !info->options.decorations) {
        apply_menu_popover_rounding_on_main(app.shell, caller);
    }
    if (auto shown = app.shell.show(caller); !shown) return core::fail(fmt::runtime(kShowFailedText), shown.error());
    if (auto focused = app.shell.set_focus(caller); !focused) {
        return core::fail(fmt::runtime(kFocusFailedText), focused.error());
    }
    return {};
}

}  // namespace popover
