#include "mcp/tool_results.h"

#include "core/text.h"
#include "crypto/crypto.h"
#include "mcp/reply_lines.h"
#include "paths/paths.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>

namespace mcp::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kThumbnailKeys[] = {"thumbnail_png: ", "image_png: "};
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Results are built member by member: a brace list copies what it holds,
// and a picture is some hundred kilobytes of base64.
core::Json text_item(std::string text) {
    core::Json item = core::Json::object();
    item["text"] = std::move(text);
    item["type"] = "text";
    return item;
}

core::Json image_item(std::string base64_png) {
    core::Json item = core::Json::object();
    core::reserve_members(item, 3);
    item["data"] = std::move(base64_png);
    item["mimeType"] = "image/png";
    item["type"] = "image";
    return item;
}

core::Json tool_result(core::Json content, bool is_error) {
    core::Json result = core::Json::object();
    core::reserve_members(result, 2);
    result["content"] = std::move(content);
    result["isError"] = is_error;
    return result;
}

core::Json items(core::Json first, core::Json second) {
    core::Json list = core::Json::array();
    list.push_back(std::move(first));
    list.push_back(std::move(second));
    return list;
}

// The folders whose pictures the Hub writes itself, links resolved. A folder
// that does not exist (or cannot be made private) holds nothing to attach.
std::vector<fs::path> own_picture_folders() {
    std::vector<fs::path> folders;
    for (auto folder : {paths::plotwright_dir(), paths::app_data_dir(), paths::private_temp_dir()}) {
        if (!folder.ok()) continue;
        std::error_code ec;
        fs::path resolved = fs::canonical(*folder, ec);
        if (!ec) folders.push_back(std::move(resolved));
    }
    return folders;
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
    auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return in_folder == folder.end() && in_path != path.end();
}

// Reads at most `limit` + 1 bytes, so an oversized file is told apart
// without reading all of it.
std::optional<std::string> read_up_to(int fd, std::uint64_t limit) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::optional<std::string> read_own_png(const fs::path& name, const std::vector<fs::path>& folders) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(name, ec);
    if (ec) return std::nullopt;
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return strictly_inside(resolved, folder); })) {
        return std::nullopt;
    }
    // The resolved name has no link left; O_NOFOLLOW refuses one swapped in
    // since, and O_NONBLOCK keeps a FIFO from stalling the open.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxThumbnailBytes) {
        bytes = read_up_to(fd, kMaxThumbnailBytes);
    }
    ::close(fd);
    if (!bytes || bytes->size() > kMaxThumbnailBytes || !bytes->starts_with(kPngSignature)) return std::nullopt;
    return bytes;
}

const std::string* non_empty_text(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return nullptr;
    return &value->get_ref<const std::string&>();
}

std::size_t leading_blanks_end(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80 && !std::isspace(byte)) break;
        ++at;
    }
    return at;
}

}  // namespace

core::Json text_result(std::string text, bool is_error) {
    core::Json content = core::Json::array();
    content.push_back(text_item(std::move(text)));
    return tool_result(std::move(content), is_error);
}

core::Json image_result(std::string base64_png, std::string text) {
    return tool_result(items(image_item(std::move(base64_png)), text_item(std::move(text))), false);
}

std::string with_duration(std::string text, std::uint64_t elapsed_ms) {
    // Only what follows the leading white space decides, and replies run to
    // megabytes: the text is read up to its first ASCII character that is no
    // blank (white space beyond ASCII is all multi-byte).
    const std::string_view head(text.data(), std::min(text.size(), leading_blanks_end(text) + 1));
    const std::string_view start = reply_lines::trim(head);
    if (start.starts_with('{')) {
        auto parsed = core::parse_json(text);
        if (!parsed.ok() || !parsed->is_object()) return text;
        (*parsed)["duration_ms"] = elapsed_ms;
        // Written again, it keeps the breaks inside strings escaped.
        return reply_lines::pretty_json_lines(*parsed);
    }
    // A JSON list stays valid JSON: it is left as it is rather than given a
    // line that would break it. Other texts that open with "[" are words
    // ("[list_charts] argument ..."), and get the line like any text.
    if (start.starts_with('[') && core::parse_json(text).ok()) return text;
    fmt::format_to(std::back_inserter(text), "\nduration_ms: {}", elapsed_ms);
    return text;
}

core::Json with_thumbnails(std::string_view text) {
    core::Json content = core::Json::array({text_item(std::string(text))});
    std::optional<std::vector<fs::path>> folders;
    for (const std::string_view raw_line : reply_lines::split(text)) {
        const std::string_view line = reply_lines::trim(raw_line);
        for (const std::string_view key : kThumbnailKeys) {
            if (!line.starts_with(key)) continue;
            const std::string_view name = line.substr(key.size());
            if (!folders) folders = own_picture_folders();
            if (auto png = read_own_png(fs::path(reply_lines::trim(name)), *folders)) {
                content.push_back(text_item(fmt::format("thumbnail {}:", name)));
                content.push_back(image_item(crypto::base64_encode(*png)));
            }
        }
    }
    return tool_result(std::move(content), false);
}

core::Json editor_reply_content(core::Json reply) {
    const core::Json* ok = core::json_member(&reply, "ok");
    const bool is_error = !(ok && ok->is_boolean() && ok->get<bool>());
    std::string lines;
    auto add_line = [&lines](std::string_view line) {
        if (!lines.empty()) lines += '\n';
        lines += line;
    };
    if (!is_error) {
        if (const std::string* text = non_empty_text(reply, "text")) add_line(*text);
    } else {
        const std::string* error = non_empty_text(reply, "error");
        add_line(error ? std::string_view(*error) : "Failed.");
    }
    for (const std::string_view key : {"file_path", "kind", "status"}) {
        if (const std::string* value = non_empty_text(reply, key)) add_line(fmt::format("{}: {}", key, *value));
    }
    core::Json content = core::Json::array();
    // Moved, not copied: a picture is some hundred kilobytes of base64.
    const auto image = reply.is_object() ? reply.find("image_png") : reply.end();
    if (image != reply.end() && image->is_string()) {
        content.push_back(image_item(std::move(image->get_ref<std::string&>())));
    }
    content.push_back(text_item(std::move(lines)));
    return tool_result(std::move(content), is_error);
}

bool written_slides_to_show(std::string_view text, bool wanted) {
    if (!wanted) return false;
    const auto lines = reply_lines::split(text);
    const bool names_a_deck = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
        return line.starts_with("presentation_url: ");
    });
    const bool written = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
        return reply_lines::trim(line) == "status: written";
    });
    return names_a_deck && written && !changed_slide_numbers(text).empty();
}

std::vector<std::uint64_t> changed_slide_numbers(std::string_view text) {
    constexpr std::string_view kKey = "slides_changed: [";
    std::vector<std::uint64_t> numbers;
    const auto lines = reply_lines::split(text);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](std::string_view l) { return l.starts_with(kKey); });
    if (line == lines.end()) return numbers;
    std::string_view list = line->substr(kKey.size());
    while (list.ends_with(']')) list.remove_suffix(1);
    while (true) {
        const auto comma = list.find(',');
        if (auto number = core::parse_unsigned_decimal(reply_lines::trim(list.substr(0, comma)))) {
            numbers.push_back(*number);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return numbers;
}

}  // namespace mcp::tools
