// Small decks of pictures for the probe and chart-session tests: a
// slides_v1.Presentation reply built member by member, its pictures served
// by the fake at content addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/fake_google.h"

namespace gslides_head_test {

// A picture element 2 x 1 inches at (1 in, 1 in), its bytes at `content_url`.
inline core::Json picture_json(std::string_view object_id, std::string_view content_url, std::string_view title = {}) {
    core::Json element = {
        {"objectId", object_id},
        {"size",
         {{"width", {{"magnitude", 1828800}, {"unit", "EMU"}}}, {"height", {{"magnitude", 914400}, {"unit", "EMU"}}}}},
        {"transform", {{"scaleX", 1}, {"scaleY", 1}, {"translateX", 914400}, {"translateY", 914400}, {"unit", "EMU"}}},
        {"image", {{"contentUrl", content_url}}}};
    if (!title.empty()) element["title"] = title;
    return element;
}

// A rectangle, for a picture replaced by a shape of the same id.
inline core::Json shape_json(std::string_view object_id) {
    return {
        {"objectId", object_id},
        {"size",
         {{"width", {{"magnitude", 914400}, {"unit", "EMU"}}}, {"height", {{"magnitude", 914400}, {"unit", "EMU"}}}}},
        {"transform", {{"scaleX", 1}, {"scaleY", 1}, {"translateX", 0}, {"translateY", 0}, {"unit", "EMU"}}},
        {"shape", {{"shapeType", "RECTANGLE"}}}};
}

inline core::Json group_json(std::string_view object_id, std::vector<core::Json> children) {
    return {{"objectId", object_id},
            {"transform", {{"scaleX", 1}, {"scaleY", 1}, {"translateX", 0}, {"translateY", 0}, {"unit", "EMU"}}},
            {"elementGroup", {{"children", std::move(children)}}}};
}

inline core::Json slide_json(std::string_view object_id, std::vector<core::Json> elements) {
    return {{"objectId", object_id}, {"pageElements", std::move(elements)}};
}

inline core::Json deck_json(std::string_view presentation_id, std::vector<core::Json> slides) {
    return {
        {"presentationId", presentation_id},
        {"title", "Pictures"},
        {"revisionId", "rev-pictures-1"},
        {"pageSize",
         {{"width", {{"magnitude", 9144000}, {"unit", "EMU"}}}, {"height", {{"magnitude", 5143500}, {"unit", "EMU"}}}}},
        {"slides", std::move(slides)},
        {"layouts", core::Json::array()},
        {"masters", core::Json::array()}};
}

// The first bytes of a JPEG file: no PNG signature.
inline std::string jpeg_bytes() {
    return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
}

}  // namespace gslides_head_test
