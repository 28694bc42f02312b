// Chart pictures of a whole package: listing them, reading their chart data
// from the tags and the image, and writing a new chart onto one of them.
#include "chart_png/chart_png.h"
#include "core/text.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "pptx_file/xml_reader.h"
#include "pptx_file/xml_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace pptx_file {
namespace {

// Relationship types are recognised by their last segment, as writers
// differ in the base they put before it.
bool is_tags_relationship(std::string_view type) {
    const std::size_t slash = type.rfind('/');
    return type.substr(slash == std::string_view::npos ? 0 : slash + 1) == "tags";
}

// Whether the text's root element is a tag list.
bool is_tag_list(std::string_view text) {
    XmlReader reader(text);
    for (;;) {
        const auto event = reader.next();
        if (!event.ok() || *event == XmlEvent::end) return false;
        if (*event != XmlEvent::start_tag && *event != XmlEvent::empty_tag) continue;
        const std::string_view name = reader.tag().name;
        const std::size_t colon = name.find(':');
        return name.substr(colon == std::string_view::npos ? 0 : colon + 1) == "tagLst";
    }
}

// Holds the first four bytes of the eight-byte PNG signature. The hex escape ends after 89 because
// P is no hex digit, so the literal is the byte 0x89 and then the three letters.
constexpr std::string_view kPngSignatureStart = "\x89PNG";

// The two lists travel together because a RawPic names its image and its tags part only by
// relationship id, which means nothing without the relationships of the same slide.
struct SlidePictures {
    std::vector<Rel> rels;
    std::vector<RawPic> pictures;
};

// The relationships and pictures of one slide; `missing_is_error` decides
// whether a slide part that is absent or not UTF-8 fails or lists nothing.
core::Result<std::optional<SlidePictures>> slide_pictures(const Package& package, const Slide& slide,
                                                          bool missing_is_error) {
    SlidePictures found;
    // The flag covers only the reading of the slide's text. An error from the relationships here,
    // or from parse_pictures below, is passed on in both modes.
    found.rels = TRY(package.rels(slide.part));
    auto text = package.part_str(slide.part);
    if (!text.ok()) {
        if (missing_is_error) return text.take_error();
        return std::optional<SlidePictures>{};
    }
    found.pictures = TRY(parse_pictures(*text));
    return std::optional<SlidePictures>{std::move(found)};
}

// Fills in what the tags part says and never fails the caller. Text that cannot be read leaves
// `info` as it was, and each tag counts on its own, so a picture can be marked and have a chart id
// while its payload is unreadable.
void read_tags(const Package& package, const std::string& tags_part, ChartInfo& info) {
    const auto text = package.part_str(tags_part);
    if (!text.ok()) return;
    const std::vector<Tag> tags = parse_tags(*text);
    // The first tag of a name wins, which is also the one merge_tags updates, so a chart written
    // by replace_chart is the one read back. The pointer leads into `tags` and is valid only while
    // that vector lives.
    const auto first = [&](std::string_view name) -> const std::string* {
        for (const auto& [tag_name, value] : tags) {
            if (core::iequals_ascii(tag_name, name)) return &value;
        }
        return nullptr;
    };
    if (first(kChartMarkerTag)) info.tagged = true;
    if (const std::string* id = first(kChartIdTag)) info.chart_id = *id;
    if (const std::string* payload = first(kChartPayloadTag)) {
        auto chart = decode_tag_payload(*payload);
        if (!chart.ok()) {
            // chart_data stays empty here, so read_png can still supply the chart from the image.
            // The error then stays beside the data.
            info.error = fmt::format("shape tags: {}", chart.error());
        } else {
            info.chart_data = std::move(chart).value();
            info.source = ChartSource::tags;
            info.from_tags = true;
        }
    }
}

// Must run after read_tags, because it fills chart_data only where the tags gave none. An image of
// another format, such as a JPEG, is left without an error, since it is simply not a chart
// picture.
void read_png(std::string_view png, ChartInfo& info) {
    if (!png.starts_with(kPngSignatureStart)) return;
    auto chart = chart_png::extract_chart_data_from_png_bytes(png);
    if (!chart.ok()) {
        // An error from the tags is kept in preference to the one from the image.
        if (!info.error) info.error = fmt::format("picture: {}", chart.error());
        return;
    }
    // A PNG that reads well but carries no chart data is an ordinary picture, not a failure.
    if (!chart->has_value()) return;
    // Set even when the tags already gave the chart: payload_status needs it to tell "tags+png"
    // from "tags".
    info.png_has_data = true;
    if (!info.chart_data) {
        info.chart_data = std::move(**chart);
        info.source = ChartSource::png;
    }
}

// The tags element that links a picture to its tags part. The relationship
// id attribute needs a prefix bound to the relationships namespace: the one
// the slide's root binds when there is one, else a declaration of its own,
// so a slide that binds that namespace to another prefix (or only on inner
// elements) still parses afterwards.
std::string tags_element(std::string_view pic_prefix, std::string_view rels_prefix_on_root, std::string_view id) {
    const std::string p = pic_prefix.empty() ? std::string() : fmt::format("{}:", pic_prefix);
    // With picture prefix "p", root prefix "r" and id "rId5" this gives a p:tags element whose
    // attribute is r:id="rId5".
    if (!rels_prefix_on_root.empty()) return fmt::format("<{}tags {}:id=\"{}\"/>", p, rels_prefix_on_root, id);
    // Declared on the element itself; a prefix other than the element's own,
    // which the declaration would otherwise take over.
    const std::string_view own = pic_prefix == "r" ? "rel" : "r";
    return fmt::format("<{}tags xmlns:{}=\"{}\" {}:id=\"{}\"/>", p, own, kRelationshipsNs, own, id);
}

// Where the tags element goes in the picture's nvPr, as the schema orders
// its children: into an existing custDataLst, else a new custDataLst before
// the extLst or at the end of nvPr.
core::Result<TextEdit> place_tags(const RawPic& pic, const std::string& tags) {
    const std::string p = pic.prefix.empty() ? std::string() : fmt::format("{}:", pic.prefix);
    const std::string cust_data = fmt::format("<{}custDataLst>{}</{}custDataLst>", p, tags, p);
    // The order of these tests matters. An existing custDataLst has to be found first, or the
    // picture would get a second one. Only this case inserts the bare tags element; the others
    // wrap it in a new list.
    if (pic.cust_data_close_at) return TextEdit{*pic.cust_data_close_at, *pic.cust_data_close_at, tags};
    // An empty-element tag has no inside to insert into, so the whole tag is replaced by an open
    // and close pair around the tags.
    if (pic.cust_data_empty_tag) return TextEdit{pic.cust_data_empty_tag->begin, pic.cust_data_empty_tag->end, cust_data};
    if (pic.nvpr_empty_tag) {
        return TextEdit{pic.nvpr_empty_tag->begin, pic.nvpr_empty_tag->end,
                        fmt::format("<{}nvPr>{}</{}nvPr>", p, cust_data, p)};
    }
    // Tested before the closing tag of nvPr, which is there as well when an extLst is. The other
    // way round, the new list would land behind the extLst and break the schema's order.
    if (pic.ext_lst_at) return TextEdit{*pic.ext_lst_at, *pic.ext_lst_at, cust_data};
    if (pic.nvpr_close_at) return TextEdit{*pic.nvpr_close_at, *pic.nvpr_close_at, cust_data};
    return core::fail("the picture has no p:nvPr to attach tags to");
}

}  // namespace

core::Result<std::vector<ChartInfo>> Package::charts() const {
    const std::vector<Slide> slides = TRY(this->slides());
    std::vector<Picture> pictures;
    // A slide part that the slide list names again is the same slide, with
    // the same pictures: it is scanned and its pictures listed once, under
    // its first listing, so a small deck naming one slide thousands of
    // times costs one scan and not one per listing.
    std::unordered_set<std::string_view> scanned;
    for (const Slide& slide : slides) {
        if (!scanned.insert(slide.part).second) continue;
        const auto found = TRY(slide_pictures(*this, slide, false));
        if (!found) continue;
        for (const RawPic& pic : found->pictures) pictures.push_back(picture_from(slide, found->rels, pic));
    }
    std::vector<ChartInfo> infos;
    infos.reserve(pictures.size());
    for (const Picture& picture : pictures) infos.push_back(chart_info(picture));
    return infos;
}

// Looks the slide up by its id and not its position, so a reference still leads to the same slide
// after slides are reordered. Unlike in charts(), a slide part that cannot be read is an error
// here, as the caller asked for that one slide.
core::Result<ChartInfo> Package::find_chart(std::uint32_t slide_id, std::uint32_t shape_id) const {
    const std::vector<Slide> slides = TRY(this->slides());
    const auto slide = std::find_if(slides.begin(), slides.end(), [&](const Slide& s) { return s.id == slide_id; });
    if (slide == slides.end()) {
        return core::fail("the presentation has no slide with id {} (it may have been deleted).", slide_id);
    }
    const auto found = TRY(slide_pictures(*this, *slide, true));
    for (const RawPic& pic : found->pictures) {
        if (pic.shape_id == shape_id) return chart_info(picture_from(*slide, found->rels, pic));
    }
    return core::fail("slide {} has no picture with shape id {}.", slide->index, shape_id);
}

// Reads the tags before the image, so the tags win when both hold a chart. Trouble with either
// copy ends up in info.error or as absent data, never as a failed call.
ChartInfo Package::chart_info(const Picture& picture) const {
    ChartInfo info;
    info.picture = picture;
    if (picture.tags_part && part(*picture.tags_part)) read_tags(*this, *picture.tags_part, info);
    if (picture.media) {
        if (const PartBytes png = part(*picture.media)) read_png(*png, info);
    }
    return info;
}

// Counts relationships, not pictures: two pictures of one slide that share a relationship id count
// once, and replace_chart checks for that case itself.
std::size_t Package::media_references(std::string_view media) const {
    constexpr std::string_view kRelsFolder = "_rels/";
    constexpr std::string_view kRelsSuffix = ".rels";
    std::size_t count = 0;
    for (const Part& candidate : parts()) {
        const std::string_view name = candidate.name;
        if (!name.ends_with(kRelsSuffix)) continue;
        const std::size_t folder = name.rfind(kRelsFolder);
        if (folder == std::string_view::npos) continue;
        // Rebuilds the name of the part that owns the relationships, which parse_rels takes along
        // with the text. For ppt/slides/_rels/slide1.xml.rels the folder is found at 11 and 32 -
        // 11 - 6 - 5 = 10 characters follow it, giving ppt/slides/slide1.xml. The package's own
        // _rels/.rels gives an empty source.
        const std::string source = fmt::format(
            "{}{}", name.substr(0, folder),
            name.substr(folder + kRelsFolder.size(), name.size() - folder - kRelsFolder.size() - kRelsSuffix.size()));
        const auto text = part_str(name);
        if (!text.ok()) continue;
        const auto rels = parse_rels(*text, source);
        if (!rels.ok()) continue;
        for (const Rel& rel : *rels) {
            // An external target is an address outside the package, so it cannot refer to a media
            // part even if the text is equal.
            if (!rel.external && rel.target == media) ++count;
        }
    }
    return count;
}

namespace {

core::Result<void> write_chart(Package& package, std::string_view slide_part, std::uint32_t shape_id, std::string png,
                               std::string_view payload, std::string_view chart_id) {
    // The slide's buffer stays alive (and unchanged) while parts are set below.
    const PartBytes slide_bytes = package.part(slide_part);
    const std::string_view text = TRY(package.part_str(slide_part));
    const std::vector<RawPic> pictures = TRY(parse_pictures(text));
    const auto pic = std::find_if(pictures.begin(), pictures.end(),
                                  [&](const RawPic& p) { return p.shape_id == shape_id; });
    if (pic == pictures.end()) return core::fail("{} has no picture with shape id {}", slide_part, shape_id);
    if (!pic->embed) return core::fail("the picture has no image reference (r:embed)");

    const std::string rels_part = rels_part_for(slide_part);
    const PartBytes rels_bytes = package.part(rels_part);
    if (!rels_bytes) return core::fail("{} has no relationships part", slide_part);
    if (!core::is_valid_utf8(*rels_bytes)) return core::fail("slide relationships are not UTF-8");
    std::string rels_text = *rels_bytes;
    const std::vector<Rel> rels = TRY(parse_rels(rels_text, slide_part));
    const auto image = std::find_if(rels.begin(), rels.end(),
                                    [&](const Rel& rel) { return rel.id == *pic->embed && !rel.external; });
    if (image == rels.end()) return core::fail("the picture's image relationship is missing");
    const std::string media = image->target;

    std::vector<TextEdit> edits;
    // A PNG that nothing else shows is overwritten; a shared or non-PNG image
    // stays for its other users, and this picture gets a PNG of its own.
    const auto same_image = std::count_if(pictures.begin(), pictures.end(),
                                          [&](const RawPic& p) { return p.embed == pic->embed; });
    if (package.media_references(media) < 2 && same_image < 2 && core::ascii_lower(media).ends_with(".png")) {
        package.set_part(media, std::move(png));
    } else {
        const std::string name = package.unused_part_name(kChartMediaPrefix, ".png");
        package.set_part(name, std::move(png));
        const std::string id = next_rel_id(rels);
        rels_text = TRY(add_rel(rels_text, id, kImageRelType, relative_target(slide_part, name)));
        if (!pic->blip_tag) return core::fail("the picture has no a:blip element");
        const ByteRange blip = *pic->blip_tag;
        auto blip_tag = replace_attr_value(text.substr(blip.begin, blip.end - blip.begin), id);
        if (!blip_tag) return core::fail("could not rewrite the picture's r:embed");
        edits.push_back({blip.begin, blip.end, std::move(*blip_tag)});
    }
    TRY(package.ensure_default_content_type("png", "image/png"));
    if (pic->src_rect_tag) edits.push_back({pic->src_rect_tag->begin, pic->src_rect_tag->end, ""});

    const std::vector<Tag> chart_tags{
        {std::string(kChartMarkerTag), "1"},
        {std::string(kChartPayloadTag), std::string(payload)},
        {std::string(kChartIdTag), std::string(chart_id)},
    };
    if (pic->tags_rid) {
        // A picture holds one tags element, so its link is followed, never
        // doubled; and only to a tags part: a deck whose link names another
        // part must not get that part overwritten with tags.
        const std::vector<Rel> current = TRY(parse_rels(rels_text, slide_part));
        const auto linked = std::find_if(current.begin(), current.end(),
                                         [&](const Rel& rel) { return rel.id == *pic->tags_rid; });
        if (linked == current.end() || linked->external || !is_tags_relationship(linked->rel_type)) {
            return core::fail("the picture's tags link {} does not lead to a tags part", *pic->tags_rid);
        }
        const std::string& tags_part = linked->target;
        const auto old_text = package.part_str(tags_part);
        if (package.part(tags_part) && !(old_text.ok() && is_tag_list(*old_text))) {
            return core::fail("the picture's tags link {} does not lead to a tags part", *pic->tags_rid);
        }
        const std::vector<Tag> old_tags = old_text.ok() ? parse_tags(*old_text) : std::vector<Tag>{};
        if (!package.part(tags_part)) TRY(package.ensure_override_content_type(tags_part, kTagsContentType));
        package.set_part(tags_part, tags_xml(merge_tags(old_tags, chart_tags)));
    } else {
        const std::string name = package.unused_part_name(kTagsPartPrefix, ".xml");
        package.set_part(name, tags_xml(chart_tags));
        TRY(package.ensure_override_content_type(name, kTagsContentType));
        const std::vector<Rel> current = TRY(parse_rels(rels_text, slide_part));
        const std::string id = next_rel_id(current);
        rels_text = TRY(add_rel(rels_text, id, kTagsRelType, relative_target(slide_part, name)));
        const std::string rels_prefix = root_prefix_for(text, kRelationshipsNs).value_or("");
        edits.push_back(TRY(place_tags(*pic, tags_element(pic->prefix, rels_prefix, id))));
    }

    package.set_part(rels_part, std::move(rels_text));
    package.set_part(slide_part, apply_edits(text, std::move(edits)));
    return {};
}

}  // namespace

core::Result<void> Package::replace_chart(std::string_view slide_part, std::uint32_t shape_id, std::string png,
                                          std::string_view payload, std::string_view chart_id) {
    // All or nothing: the work happens on a copy, which shares every buffer.
    Package edited = *this;
    TRY(write_chart(edited, slide_part, shape_id, std::move(png), payload, chart_id));
    *this = std::move(edited);
    return {};
}

}  // namespace pptx_file
