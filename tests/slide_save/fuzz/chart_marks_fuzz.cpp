// charts_with_data on any bytes: it never crashes, hangs or unpacks past the
// package's limits, and whenever the whole package reads and lists its
// pictures, it finds exactly the charts with data that listing finds.
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "slide_save/slide_save.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto found = slide_save::charts_with_data(bytes);
    if (!found.ok() && found.error().empty()) fault("refused without a message", "");

    const auto whole = pptx_file::Package::read(bytes);
    if (!whole.ok()) return 0;  // unreadable media it never unpacks may be all that is wrong
    const auto listed = whole->charts();
    if (!listed.ok()) {
        if (found.ok() || found.error() != listed.error()) fault("a listing failure read otherwise", listed.error());
        return 0;
    }
    if (!found.ok()) fault("a deck the package lists was refused", found.error());
    std::size_t next = 0;
    for (const pptx_file::ChartInfo& info : *listed) {
        if (!info.from_tags && !info.png_has_data) continue;
        if (next >= found->size()) fault("a chart with data was missed", info.picture.name);
        const slide_save::ChartMark& mark = (*found)[next++];
        if (mark.slide_id != info.picture.slide_id || mark.shape_id != info.picture.shape_id ||
            mark.slide_position != info.picture.slide_index || mark.name != info.picture.name) {
            fault("a chart was found otherwise than listed", info.picture.name);
        }
    }
    if (next != found->size()) fault("a chart without data was found", "");
    return 0;
}
