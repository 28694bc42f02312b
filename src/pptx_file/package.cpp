// The package's parts: lookups, replacement and fresh names.
#include "pptx_file/package.h"

#include "core/text.h"

#include <unordered_set>

namespace pptx_file {

PartBytes Package::part(std::string_view name) const {
    for (const Part& part : parts_) {
        if (part.name == name) return part.bytes;
    }
    return nullptr;
}

core::Result<std::string_view> Package::part_str(std::string_view name) const {
    for (const Part& part : parts_) {
        if (part.name != name) continue;
        if (!core::is_valid_utf8(*part.bytes)) return core::fail("{} is not UTF-8", name);
        return std::string_view(*part.bytes);
    }
    return core::fail("the package has no {}", name);
}

void Package::set_part(std::string_view name, std::string bytes) {
    set_part(name, std::make_shared<const std::string>(std::move(bytes)));
}

void Package::set_part(std::string_view name, PartBytes bytes) {
    if (!bytes) bytes = std::make_shared<const std::string>();
    for (Part& part : parts_) {
        if (part.name == name) {
            part.bytes = std::move(bytes);
            return;
        }
    }
    parts_.push_back(Part{std::string(name), std::move(bytes)});
}

std::string Package::unused_part_name(std::string_view prefix, std::string_view suffix) const {
    std::unordered_set<std::string> taken;
    taken.reserve(parts_.size());
    for (const Part& part : parts_) taken.insert(core::ascii_lower(part.name));
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}{}{}", prefix, n, suffix);
        if (!taken.contains(core::ascii_lower(candidate))) return candidate;
    }
}

}  // namespace pptx_file
