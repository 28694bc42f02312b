#include "slide_templates/new_deck.h"

#include <string>

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/package.h"

namespace slide_templates {
namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kTemplateMainType =
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";
constexpr std::string_view kPresentationMainType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view kUnreadablePackageText = "This file is {}";
constexpr std::string_view kNoSlidesText =
    "This presentation has no slides. Add at least one slide, then add it again.";

}  // namespace

core::Result<Prepared> prepare_package(std::string_view bytes) {
    auto package = pptx_file::Package::read(bytes);
    if (!package.ok()) return core::fail(fmt::format(fmt::runtime(kUnreadablePackageText), package.error()));
    const auto slides = TRY(package->slides());
    if (slides.empty()) return core::fail(std::string(kNoSlidesText));
    const std::string content_types(TRY(package->part_str(kContentTypesPart)));
    if (content_types.find(kTemplateMainType) == std::string::npos) {
        return Prepared{std::string(bytes), slides.size()};
    }
    package->set_part(kContentTypesPart, core::replace_all(content_types, kTemplateMainType, kPresentationMainType));
    return Prepared{TRY(package->to_bytes()), slides.size()};
}

}  // namespace slide_templates
