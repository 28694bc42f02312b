/*
 * Builds MenuItem values and refuses accelerators and icons that do not fit the rules. An
 * accelerator is split at its plus signs, each leading part is looked up as a modifier and the
 * last part as a key. The icon maker checks its pixels and then goes through the plain item maker,
 * so both treat accelerators alike. The functions share no state, and a refusal comes back as an
 * error that quotes the offending input.
 */
#include "platform/menu_entries.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace platform {
namespace {

enum class Modifier { cmd_or_ctrl, cmd, ctrl, alt, alt_gr, shift, super };

// Spellings of one modifier map to one value, which is what lets check_accelerator refuse
// "Ctrl+Control+A" as a repeat.
std::optional<Modifier> modifier_named(std::string_view word) {
    const std::string lower = core::ascii_lower(word);
    if (lower == "cmdorctrl" || lower == "commandorcontrol") return Modifier::cmd_or_ctrl;
    if (lower == "cmd" || lower == "command") return Modifier::cmd;
    if (lower == "ctrl" || lower == "control") return Modifier::ctrl;
    if (lower == "alt" || lower == "option") return Modifier::alt;
    if (lower == "altgr") return Modifier::alt_gr;
    if (lower == "shift") return Modifier::shift;
    if (lower == "super" || lower == "meta") return Modifier::super;
    return std::nullopt;
}

// Matches a prefix followed by a whole number from low to high, given text already in lower case.
// With prefix "f" and 1 to 24, "f12" passes; "f25" is out of range, "f1x" has a character left
// over, and "f05" has a leading zero. A bare "f" is turned away first, so digits is not empty when
// its front is read.
bool numbered(std::string_view lower, std::string_view prefix, int low, int high) {
    if (!lower.starts_with(prefix) || lower.size() == prefix.size()) return false;
    int n = 0;
    const auto digits = lower.substr(prefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return error == std::errc() && end == digits.data() + digits.size() && n >= low && n <= high &&
           digits.front() != '0';
}

bool key_named(std::string_view key) {
    // A single character is decided here, so "f" is a letter key and does not reach the F-key
    // test. Bytes from 0x80 up fail whether char is signed (negative, below blank) or unsigned
    // (above 0x7f).
    if (key.size() == 1) return key[0] > ' ' && key[0] < 0x7f && key[0] != '+';
    static constexpr std::array kNamed = {
        "plus",     "space",      "tab",       "enter",        "return",       "escape",     "esc",
        "backspace", "delete",    "insert",    "home",         "end",          "pageup",     "pagedown",
        "up",       "down",       "left",      "right",        "capslock",     "numlock",    "scrolllock",
        "printscreen", "numdec",  "numadd",    "numsub",       "nummult",      "numdiv",     "volumeup",
        "volumedown", "volumemute", "medianexttrack", "mediaprevioustrack", "mediastop", "mediaplaypause",
    };
    const std::string lower = core::ascii_lower(key);
    for (const std::string_view named : kNamed) {
        if (lower == named) return true;
    }
    // Tested apart because numbered refuses a number that starts with 0.
    if (lower == "num0") return true;
    return numbered(lower, "f", 1, 24) || numbered(lower, "num", 1, 9);
}

std::string_view standard_title(StandardEditItem which) {
    switch (which) {
        case StandardEditItem::cut: return "Cut";
        case StandardEditItem::copy: return "Copy";
        case StandardEditItem::paste: return "Paste";
        case StandardEditItem::select_all: return "Select All";
    }
    return "";
}

std::string_view standard_accelerator(StandardEditItem which) {
    switch (which) {
        case StandardEditItem::cut: return "CmdOrCtrl+X";
        case StandardEditItem::copy: return "CmdOrCtrl+C";
        case StandardEditItem::paste: return "CmdOrCtrl+V";
        case StandardEditItem::select_all: return "CmdOrCtrl+A";
    }
    return "";
}

}  // namespace

core::Status check_accelerator(std::string_view accelerator) {
    if (accelerator.empty()) return core::fail("empty accelerator");
    std::vector<std::string_view> parts;
    // "Ctrl+Shift+A" is cut at 4 and 10 into "Ctrl", "Shift" and "A". The last part is added
    // before the loop ends, so parts holds at least one entry and back() is valid. The parts are
    // views into the caller's text.
    for (std::size_t start = 0;;) {
        const auto plus = accelerator.find('+', start);
        parts.push_back(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    const std::string_view key = parts.back();
    // A trailing plus leaves an empty last part, so "Ctrl+" ends here. The plus key has to be
    // written by name, as in "Ctrl+Plus".
    if (key.empty()) return core::fail("accelerator \"{}\" has no key", accelerator);
    std::vector<Modifier> seen;
    // Stops before the last part, which is the key. An empty part in front, as in "+A" or
    // "Ctrl++A", is refused as an unknown modifier.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = modifier_named(parts[i]);
        if (!modifier) return core::fail("unknown modifier \"{}\" in accelerator \"{}\"", parts[i], accelerator);
        if (std::find(seen.begin(), seen.end(), *modifier) != seen.end()) {
            return core::fail("modifier \"{}\" repeated in accelerator \"{}\"", parts[i], accelerator);
        }
        seen.push_back(*modifier);
    }
    if (!key_named(key)) return core::fail("unknown key \"{}\" in accelerator \"{}\"", key, accelerator);
    return {};
}

core::Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                      const std::optional<std::string>& accelerator) {
    MenuItem item;
    if (accelerator) {
        TRY(check_accelerator(*accelerator));
        // Stored as the caller spelled it; the check does not rewrite case or aliases.
        item.accelerator = *accelerator;
    }
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled;
    return item;
}

core::Result<MenuItem> make_check_item(std::string id, std::string text, bool enabled, bool checked) {
    MenuItem item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled;
    item.checked = checked;
    return item;
}

core::Result<MenuItem> make_icon_menu_item(std::string id, std::string text, bool enabled, const MenuIconImage& icon,
                                           const std::optional<std::string>& accelerator) {
    // Without this test an empty buffer would match a 0 x 0 icon, since zero bytes would be
    // needed.
    if (icon.width == 0 || icon.height == 0) {
        return core::fail("an icon of {} x {} pixels has no pixels", icon.width, icon.height);
    }
    // The first factor is widened so the product is worked out in 64 bits. A 32 x 32 icon needs
    // 4096 bytes; 65536 x 65536 would wrap to 0 in 32 bits and let an empty buffer through.
    const std::uint64_t needed = std::uint64_t{icon.width} * icon.height * 4;
    if (icon.rgba.size() != needed) {
        return core::fail("{} bytes of RGBA pixels do not make an icon of {} x {} pixels ({} bytes)", icon.rgba.size(),
                          icon.width, icon.height, needed);
    }
    return make_menu_item(std::move(id), std::move(text), enabled, accelerator);
}

core::Result<MenuItem> make_separator() {
    MenuItem item;
    item.separator = true;
    return item;
}

// The item gets a title and an accelerator but no id; the other fields keep their MenuItem
// defaults.
core::Result<MenuItem> make_standard_edit_item(StandardEditItem which) {
    MenuItem item;
    item.text = std::string(standard_title(which));
    item.accelerator = std::string(standard_accelerator(which));
    return item;
}

// The entries are taken over as they are, in the order given; their checks belong to the makers
// that built them.
core::Result<MenuItem> make_submenu(std::string text, bool enabled, std::vector<MenuItem> entries) {
    MenuItem item;
    item.text = std::move(text);
    item.enabled = enabled;
    item.children = std::move(entries);
    return item;
}

}  // namespace platform
