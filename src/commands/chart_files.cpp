#include "commands/chart_files.h"

#include "chart_png/chart_png.h"
#include "commands/recent_commands.h"
#include "commands/report_commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "paths/paths.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

namespace commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDataUrlMarker = "base64,";

std::string format_text(std::string_view pattern, std::string_view a) {
    return fmt::format(fmt::runtime(pattern), a);
}

// Texts from JSON are UTF-8, but a native caller may hand anything over;
// such text is left as it is rather than misread.
std::string_view trimmed(std::string_view text) {
    return core::is_valid_utf8(text) ? core::trim_unicode_whitespace(text) : text;
}

bool has_extension(const fs::path& path, std::string_view extension) {
    const std::string actual = path.extension().string();
    return actual.size() == extension.size() + 1 && core::iequals_ascii(std::string_view(actual).substr(1), extension);
}

core::Result<std::string> decode_png_text(std::string_view png_text) {
    std::string_view text = trimmed(png_text);
    if (const auto marker = text.find(kDataUrlMarker); marker != std::string_view::npos) {
        text.remove_prefix(marker + kDataUrlMarker.size());
    }
    auto bytes = crypto::base64_decode(text);
    if (!bytes) return core::fail(format_text(kInvalidPngBase64Text, bytes.error()));
    return std::move(bytes).value();
}

core::Status write_file(const fs::path& path, std::string_view bytes, std::string_view failure) {
    if (auto written = pptx_file::write_atomic(path, bytes); !written) {
        return core::fail(format_text(failure, written.error()));
    }
    return {};
}

// A path that is not there yet; the stamp is only as fine as a millisecond,
// so two exports within one would otherwise overwrite each other.
fs::path unused_path(const fs::path& folder, const std::string& stem, std::string_view extension) {
    fs::path candidate = folder / fmt::format("{}.{}", stem, extension);
    std::error_code ec;
    for (int n = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
        candidate = folder / fmt::format("{}-{}.{}", stem, n, extension);
    }
    return candidate;
}

core::Result<fs::path> export_destination(const std::optional<std::string>& given, std::string_view extension) {
    if (given) {
        const std::string_view path = trimmed(*given);
        if (!path.empty()) return fs::path(std::string(path));
    }
    return default_export_path_with_extension(extension);
}

platform::FileFilter chart_file_filter() { return {std::string(kChartFileFilterName), {"png"}}; }

}  // namespace

core::Result<fs::path> checked_destination(std::string_view path_text, std::string_view extension) {
    const std::string text(path_text);
    // The operating system reads a path only up to its first NUL, so
    // "/home/me/.profile\0.png" would pass every check below and then write
    // the profile.
    if (text.find('\0') != std::string::npos) return core::fail(format_text(kPathNulText, text));
    fs::path path(text);
    if (!path.is_absolute()) return core::fail(format_text(kPathNotAbsoluteText, text));
    if (path.extension().empty()) {
        path += fmt::format(".{}", extension);
    } else if (!has_extension(path, extension)) {
        return core::fail(fmt::format(fmt::runtime(kPathWrongExtensionText), text, extension));
    }
    const std::string shown = path.string();
    std::error_code ec;
    if (!fs::is_directory(path.parent_path(), ec)) return core::fail(format_text(kPathNoFolderText, shown));
    // write_atomic replaces a link rather than following it, but a link the
    // caller named is most likely meant to lead elsewhere, so it is refused
    // instead of silently cut.
    switch (fs::symlink_status(path, ec).type()) {
        case fs::file_type::not_found:
        case fs::file_type::regular: return path;
        case fs::file_type::symlink: return core::fail(format_text(kPathSymlinkText, shown));
        default: return core::fail(format_text(kPathNotRegularText, shown));
    }
}

core::Result<std::string> write_chart_png(std::string_view png_text, std::string_view path_text) {
    const std::string bytes = TRY(decode_png_text(png_text));
    // A picture that would lose its chart on the next open is not a chart
    // file; reading it is bounded in size and depth by the codec.
    auto chart_data = TRY(chart_png::extract_chart_data_from_png_bytes(bytes));
    if (!chart_data) return core::fail(std::string(kMissingChartDataText));
    const fs::path destination = TRY(checked_destination(path_text, "png"));
    TRY(write_file(destination, bytes, kWritePngFailedText));
    return destination.string();
}

std::optional<std::string> choose_save_path(platform::Shell& shell, bool save_as,
                                            const std::optional<std::string>& current_path,
                                            const std::string& parent_label) {
    if (!save_as && current_path) {
        const std::string_view path = trimmed(*current_path);
        if (!path.empty()) return std::string(path);
    }
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::save_file;
    dialog.filters = {chart_file_filter()};
    dialog.file_name = std::string(kSuggestedChartFileName);
    if (!parent_label.empty()) dialog.parent_label = parent_label;
    auto chosen = shell.show_file_dialog(dialog);
    if (chosen.empty()) return std::nullopt;
    return chosen.front().string();
}

core::Result<fs::path> default_export_path_with_extension(std::string_view extension) {
    const fs::path folder = TRY(paths::plotwright_dir()) / kExportsFolderName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return core::fail(format_text(kCreateExportDirFailedText, ec.message()));
    const auto stem = fmt::format("chart-export-{}", core::file_stamp_utc(std::chrono::system_clock::now()));
    return unused_path(folder, stem, extension);
}

namespace {

Outcome save_from_window(Call& call, bool save_as) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    const auto current = save_as ? std::nullopt : call.args.optional_text("filePath");
    const auto chosen = choose_save_path(*call.app.shell, save_as, current, call.window_label);
    if (!chosen) return Answer{};
    std::string written = TRY(write_chart_png(call.args.text("pngBase64"), *chosen));
    TRY(resolve_pending_mcp_save(*state, call.window_label, written));
    remember_saved_file(call, written);
    return Json(std::move(written));
}

}  // namespace

Outcome save_chart(Call& call) { return save_from_window(call, false); }

Outcome save_chart_as(Call& call) { return save_from_window(call, true); }

Outcome export_chart_png(Call& call) {
    const fs::path destination = TRY(export_destination(call.args.optional_text("filePath"), "png"));
    return Json(TRY(write_chart_png(call.args.text("pngBase64"), destination.string())));
}

Outcome export_chart_svg(Call& call) {
    const fs::path given = TRY(export_destination(call.args.optional_text("filePath"), "svg"));
    const fs::path destination = TRY(checked_destination(given.string(), "svg"));
    TRY(write_file(destination, call.args.text("svgData"), kWriteSvgFailedText));
    return Json(destination.string());
}

Outcome open_chart_file(Call& call) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::open_file;
    dialog.filters = {chart_file_filter()};
    if (!call.window_label.empty()) dialog.parent_label = call.window_label;
    const auto picked = call.app.shell->show_file_dialog(dialog);
    if (picked.empty()) return Answer{};
    auto chart_data = TRY(chart_png::extract_chart_data_from_png_path(picked.front()));
    // A picture without a chart is answered like a cancel: the page has
    // nothing to load either way.
    if (!chart_data) return Answer{};
    return Json{{"chartData", std::move(*chart_data)}, {"filePath", picked.front().string()}};
}

}  // namespace commands
