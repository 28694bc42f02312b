/*
 * Builds the menu bar from tables of Row values and later updates the state of some of its items.
 * Each submenu is a list of Rows that make_rows turns into platform items through a MenuMaker and
 * make_submenu wraps; setup_app_menu hands the finished bar to the shell and then creates handles
 * that name items by id. From then on sync_chart_commands and apply_menu_theme reach the items
 * through those handles, so the ids in the tables must match the constants the handles are made
 * from.
 */
#include "app_menu/app_menu.h"

#include "popup/labels.h"

#include <fmt/format.h>

namespace app_menu {
namespace {

using platform::MenuItem;
using Entries = std::vector<MenuItem>;

// One row of a submenu: an item of ours, a check item, a separator or one of
// the platform's editing items.
struct Row {
    // Decides which other fields make_rows reads: an item uses id, text, accelerator and enabled,
    // a check item the same without the accelerator, a standard row only the last field, and a
    // separator none.
    enum class Sort { item, check, separator, standard } sort = Sort::item;
    // The views own nothing, so the text must outlive the row. The tables use literals and
    // constants, and make_rows copies them into strings.
    std::string_view id;
    std::string_view text;
    std::optional<std::string_view> accelerator;
    bool enabled = true;
    // The value cut is only a filler in rows of another sort.
    platform::StandardEditItem standard = platform::StandardEditItem::cut;
};

// The braces fill Row by position, so reordering its fields means changing this line too.
Row item(std::string_view id, std::string_view text, std::optional<std::string_view> accelerator = std::nullopt,
         bool enabled = true) {
    return Row{Row::Sort::item, id, text, accelerator, enabled};
}
// The id must also be in kChartItemIds. Otherwise no handle is made for it and the item stays
// disabled.
Row chart_item(std::string_view id, std::string_view text, std::string_view accelerator) {
    // Nothing is focused at start-up; sync_chart_commands enables them later.
    return item(id, text, accelerator, false);
}
// The row carries no check mark: make_rows creates these items unchecked, and they stay so until
// apply_menu_theme runs.
Row check(std::string_view id, std::string_view text) {
    Row row;
    row.sort = Row::Sort::check;
    row.id = id;
    row.text = text;
    return row;
}
Row separator() {
    Row row;
    row.sort = Row::Sort::separator;
    return row;
}
Row standard(platform::StandardEditItem which) {
    Row row;
    row.sort = Row::Sort::standard;
    row.standard = which;
    return row;
}

// There is no default label, so a compiler that checks switches can point out a new enumerator.
// The return after the switch covers a value that matches no case.
std::string_view standard_failure(platform::StandardEditItem which) {
    switch (which) {
        case platform::StandardEditItem::cut: return kCutFailed;
        case platform::StandardEditItem::copy: return kCopyFailed;
        case platform::StandardEditItem::paste: return kPasteFailed;
        case platform::StandardEditItem::select_all: return kSelectAllFailed;
    }
    return kItemFailed;
}

// The format is picked at run time, so fmt cannot check it while compiling. It must hold no more
// than one placeholder, since a second would make fmt throw.
core::Error failed(std::string_view format, const std::string& why) {
    return core::fail(fmt::format(fmt::runtime(format), why));
}

// Keeps the order of the rows and stops at the first one that cannot be made, dropping the entries
// built so far.
core::Result<Entries> make_rows(MenuMaker& maker, std::initializer_list<Row> rows) {
    Entries entries;
    for (const Row& row : rows) {
        // Starts as a failure, so a row whose sort matches no case ends in an error instead of
        // adding an entry.
        core::Result<MenuItem> made = core::fail("");
        // Items and check items share this text; the other two sorts replace it below.
        std::string_view failure = kItemFailed;
        switch (row.sort) {
            case Row::Sort::item: {
                std::optional<std::string> accelerator;
                if (row.accelerator) accelerator = std::string(*row.accelerator);
                made = maker.item(std::string(row.id), std::string(row.text), row.enabled, accelerator);
                break;
            }
            case Row::Sort::check:
                made = maker.check_item(std::string(row.id), std::string(row.text), row.enabled, false);
                break;
            case Row::Sort::separator:
                made = maker.separator();
                failure = kSeparatorFailed;
                break;
            case Row::Sort::standard:
                made = maker.standard_item(row.standard);
                failure = standard_failure(row.standard);
                break;
        }
        if (!made) return failed(failure, made.error());
        entries.push_back(std::move(made).value());
    }
    return entries;
}

// Takes over the entries and always asks for an enabled submenu. The caller supplies the failure
// text, which is how each menu gets its own.
core::Result<MenuItem> make_submenu(MenuMaker& maker, std::string_view failure, std::string_view text,
                                    Entries entries) {
    auto made = maker.submenu(std::string(text), true, std::move(entries));
    if (!made) return failed(failure, made.error());
    return std::move(made).value();
}

}  // namespace

// ---------------------------------------------------------------- MenuMaker

core::Result<MenuItem> MenuMaker::item(std::string id, std::string text, bool enabled,
                                       const std::optional<std::string>& accelerator) {
    return platform::make_menu_item(std::move(id), std::move(text), enabled, accelerator);
}
core::Result<MenuItem> MenuMaker::check_item(std::string id, std::string text, bool enabled, bool checked) {
    return platform::make_check_item(std::move(id), std::move(text), enabled, checked);
}
core::Result<MenuItem> MenuMaker::separator() { return platform::make_separator(); }
core::Result<MenuItem> MenuMaker::standard_item(platform::StandardEditItem which) {
    return platform::make_standard_edit_item(which);
}
core::Result<MenuItem> MenuMaker::submenu(std::string text, bool enabled, Entries entries) {
    return platform::make_submenu(std::move(text), enabled, std::move(entries));
}
// By default the bar is simply the list of submenus, so this step reports no failure. It is
// separate so that a derived maker can refuse it.
core::Result<Entries> MenuMaker::menu_bar(Entries submenus) { return submenus; }
core::Status MenuMaker::set_app_menu(platform::Shell& shell, Entries bar) {
    shell.set_app_menu(std::move(bar));
    return {};
}

// ---------------------------------------------------------------- handles

core::Status MenuItemHandle::set_enabled(bool enabled) const {
    // The handle keeps no copy of the item's state; it passes the id and the one value to change,
    // with nullopt for the other. It holds a plain pointer, so the shell must outlive it.
    return shell_->set_menu_item_state(id_, enabled, std::nullopt);
}
core::Status MenuItemHandle::set_checked(bool checked) const {
    return shell_->set_menu_item_state(id_, std::nullopt, checked);
}

// ---------------------------------------------------------------- building

core::Result<Entries> build_app_menu(MenuMaker& maker) {
    using platform::StandardEditItem;
    // "Open…" and the Help items end in the ellipsis character; "Save As..." in three full stops.
    auto file_items = TRY(make_rows(maker, {
        item("hub_new_chat", "New Chat", "CmdOrCtrl+N"),
        item("hub_new_project", "New Project"),
        item("hub_open_file", "Open\u2026", "CmdOrCtrl+O"),
        separator(),
        chart_item("save_chart", "Save", "CmdOrCtrl+S"),
        chart_item("save_chart_as", "Save As...", "CmdOrCtrl+Shift+S"),
        separator(),
        item("close_window", "Close", "CmdOrCtrl+W"),
        separator(),
        item("quit_app", "Quit", "CmdOrCtrl+Q"),
    }));
    auto file = TRY(make_submenu(maker, kFileMenuFailed, "File", std::move(file_items)));

    // Undo and Redo have ids of our own, while the clipboard items and Select All are the
    // platform's and have none in this table.
    auto edit_items = TRY(make_rows(maker, {
        item("undo_action", "Undo", "CmdOrCtrl+Z"),
        item("redo_action", "Redo", "CmdOrCtrl+Shift+Z"),
        separator(),
        standard(StandardEditItem::cut),
        standard(StandardEditItem::copy),
        standard(StandardEditItem::paste),
        separator(),
        standard(StandardEditItem::select_all),
    }));
    auto edit = TRY(make_submenu(maker, kEditMenuFailed, "Edit", std::move(edit_items)));

    // Built before the rest of View because it becomes an entry there, so its failure is also
    // reported first.
    auto appearance_items = TRY(make_rows(maker, {
        check(kThemeSystem, "System"),
        check(kThemeLight, "Light"),
        check(kThemeDark, "Dark"),
    }));
    auto appearance = TRY(make_submenu(maker, kAppearanceFailed, "Appearance", std::move(appearance_items)));

    auto view_rest = TRY(make_rows(maker, {
        separator(),
        chart_item("zoom_in", "Zoom In", "CmdOrCtrl+="),
        chart_item("zoom_out", "Zoom Out", "CmdOrCtrl+-"),
        chart_item("zoom_reset", "Actual Size", "CmdOrCtrl+0"),
        separator(),
        chart_item("toggle_spreadsheet", "Toggle Spreadsheet", "CmdOrCtrl+D"),
    }));
    // A Row cannot describe a nested submenu, so Appearance goes in by hand and the six other
    // entries follow, seven in all.
    Entries view_items{std::move(appearance)};
    for (auto& entry : view_rest) view_items.push_back(std::move(entry));
    auto view = TRY(make_submenu(maker, kViewMenuFailed, "View", std::move(view_items)));

    auto help_items = TRY(make_rows(maker, {
        item("check_for_updates", "Check for Updates\u2026"),
        separator(),
        item("hub_docs", "Documentation"),
        item("install_cli_symlink", "Install Command-Line Tool\u2026"),
        item("run_mcp_doctor", "Check Agent Connection\u2026"),
    }));
    auto help = TRY(make_submenu(maker, kHelpMenuFailed, "Help", std::move(help_items)));

    // Only four menus are passed, as Appearance is already inside View.
    auto bar = maker.menu_bar(Entries{std::move(file), std::move(edit), std::move(view), std::move(help)});
    if (!bar) return failed(kBarFailed, bar.error());
    return std::move(bar).value();
}

core::Result<std::shared_ptr<AppMenuState>> setup_app_menu(platform::Shell& shell) {
    // The maker is needed only during the build. The returned state holds no reference to it, so
    // it can live on the stack.
    MenuMaker maker;
    return setup_app_menu(shell, maker);
}

core::Result<std::shared_ptr<AppMenuState>> setup_app_menu(platform::Shell& shell, MenuMaker& maker) {
    auto bar = TRY(build_app_menu(maker));
    // The bar is set before any handle is used, because the handles look to the shell for their
    // items. If this fails, no state is created.
    if (auto set = maker.set_app_menu(shell, std::move(bar)); !set) return failed(kSetFailed, set.error());
    std::vector<MenuItemHandle> chart_items;
    for (const auto id : kChartItemIds) chart_items.emplace_back(shell, std::string(id));
    auto state = std::make_shared<AppMenuState>(AppMenuState{
        std::move(chart_items),
        MenuItemHandle(shell, std::string(kThemeSystem)),
        MenuItemHandle(shell, std::string(kThemeLight)),
        MenuItemHandle(shell, std::string(kThemeDark)),
    });
    // Matches the chart items to the focus at this moment. The state does not watch the focus, so
    // each later change needs another call.
    sync_chart_commands(shell, state.get());
    return state;
}

// ---------------------------------------------------------------- keeping it current

void sync_chart_commands(platform::Shell& shell, const AppMenuState* state) {
    // Without a state there are no handles yet, so an early call does nothing.
    if (!state) return;
    const auto focused = shell.focused_window();
    // The focus is tested before it is dereferenced. With no focused window the result is false
    // and all the chart items are disabled.
    const bool enabled = focused && popup::is_hub_chart_window(*focused);
    for (const auto& item : state->chart_items) (void)item.set_enabled(enabled);
}

// The choice is a bare word such as "dark", not an item id: passing "theme_dark" would clear all
// three marks. Each call sets all three, so going from "light" to "dark" clears the one and checks
// the other.
void apply_menu_theme(const AppMenuState* state, std::string_view choice) {
    if (!state) return;
    (void)state->system_item.set_checked(choice == "system");
    (void)state->light_item.set_checked(choice == "light");
    (void)state->dark_item.set_checked(choice == "dark");
}

}  // namespace app_menu
